// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Time and instructions per parse, for libvelto and its peers.
//
//   velto_bench [benchmark flags] [--corpus=FILE]
//       Google Benchmark over every value and implementation.
//   valgrind --tool=callgrind --collect-atstart=no velto_bench --callgrind=IMPL
//       [--iterations=N] [--corpus=FILE]
//       Runs IMPL on each value N times (fewer for the long scaling values)
//       with collection on, and dumps one profile per value whose description
//       reads "IMPL|LABEL|ITERATIONS"; the instructions of a dump divided by
//       its iterations are the cost of one parse and release.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"
#include "impls.h"

namespace {

std::string flag_value(int argc, char **argv, const char *name, const char *fallback) {
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            return argv[i] + length + 1;
    }
    return fallback;
}

// Every value must parse: a rejected value would measure an error path.
void check_parses(const bench::Impl &impl, const bench::Value &value) {
    if (!impl.parse(value.text.c_str())) {
        std::fprintf(stderr, "%s rejects %s; fix the corpus\n", impl.name, value.label.c_str());
        std::exit(1);
    }
}

int run_callgrind(const bench::Impl &impl, const std::vector<bench::Value> &corpus,
                  long iterations) {
    impl.init();
    for (const bench::Value &value : corpus) {
        // Long values get fewer iterations; the count is deterministic anyway.
        const long n =
            value.scaling ? std::max(4L, iterations * 4 / long(value.params + 4)) : iterations;
        const char *text = value.text.c_str();
        check_parses(impl, value); // warm: lazy binding, first-use tables
        CALLGRIND_TOGGLE_COLLECT;
        for (long i = 0; i < n; i++)
            impl.parse(text);
        CALLGRIND_TOGGLE_COLLECT;
        const std::string label =
            std::string(impl.name) + "|" + value.label + "|" + std::to_string(n);
        CALLGRIND_DUMP_STATS_AT(label.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const auto corpus = bench::load_corpus(flag_value(argc, argv, "--corpus", VELTO_BENCH_CORPUS));

    const std::string callgrind = flag_value(argc, argv, "--callgrind", "");
    if (!callgrind.empty()) {
        const bench::Impl *impl = bench::find_impl(callgrind.c_str());
        if (impl == nullptr) {
            std::fprintf(stderr, "unknown implementation %s\n", callgrind.c_str());
            return 2;
        }
        if (!RUNNING_ON_VALGRIND)
            std::fprintf(stderr, "warning: not running under callgrind; nothing is counted\n");
        return run_callgrind(*impl, corpus,
                             std::atol(flag_value(argc, argv, "--iterations", "1000").c_str()));
    }

    unsigned count = 0;
    const bench::Impl *impls = bench::impls(&count);
    for (unsigned k = 0; k < count; k++) {
        const bench::Impl &impl = impls[k];
        impl.init();
        for (const bench::Value &value : corpus) {
            check_parses(impl, value);
            benchmark::RegisterBenchmark((std::string(impl.name) + "/" + value.label).c_str(),
                                         [&impl, &value](benchmark::State &state) {
                                             const char *text = value.text.c_str();
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(impl.parse(text));
                                         });
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
