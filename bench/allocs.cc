// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Allocations per parse, for libvelto and its peers: each implementation
// parses each value once after a warm-up call, under the counting malloc of
// tests/alloc/malloc_counter.c.  Prints "impl<TAB>label<TAB>allocations<TAB>frees".
//
// GLib before 2.76 serves GObject instances and GErrors from its slice
// allocator, which takes memory from malloc only now and then; the program
// runs itself again with G_SLICE=always-malloc so that every one is counted.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"
#include "impls.h"
#include "malloc_counter.h"

int main(int argc, char **argv) {
    const char *slice = std::getenv("G_SLICE");
    if (slice == nullptr || std::strstr(slice, "always-malloc") == nullptr) {
        setenv("G_SLICE", "always-malloc", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv /proc/self/exe");
        return 1;
    }
    if (const char *reason = malloc_counter_unavailable()) {
        std::fprintf(stderr, "%s\n", reason);
        return 1;
    }
    const auto corpus = bench::load_corpus(argc > 1 ? argv[1] : VELTO_BENCH_CORPUS);

    unsigned count = 0;
    const bench::Impl *impls = bench::impls(&count);
    for (unsigned k = 0; k < count; k++) {
        const bench::Impl &impl = impls[k];
        impl.init();
        for (const bench::Value &value : corpus) {
            const char *text = value.text.c_str();
            impl.parse(text);
            malloc_counter_arm();
            const bool ok = impl.parse(text);
            const MallocCounts counts = malloc_counter_disarm();
            if (!ok) {
                std::fprintf(stderr, "%s rejects %s\n", impl.name, value.label.c_str());
                return 1;
            }
            std::printf("%s\t%s\t%ld\t%ld\n", impl.name, value.label.c_str(), counts.allocations,
                        counts.frees);
        }
    }
    return 0;
}
