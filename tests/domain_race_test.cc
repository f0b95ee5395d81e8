// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Several threads failing at once, on the library's first use of its error
// domain, all see the same domain.  Each round runs in a fresh child process
// so that the domain really is looked up for the first time.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "velto.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20;

// Returns 0 when every thread saw the domain of "velto", else 1.
int race_once() {
    std::latch start(kThreads);
    std::vector<GQuark> seen(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
        threads.emplace_back([&, i] {
            VeltoHeader header = {};
            GError *error = nullptr;
            start.arrive_and_wait();
            // Alternate between operations so that different paths race.
            if (i % 2 == 0)
                velto_parse_header(nullptr, &header, &error);
            else
                velto_get_content_type(nullptr, &error);
            if (error != nullptr) {
                seen[i] = error->domain;
                g_error_free(error);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    const GQuark expected = g_quark_from_string("velto");
    for (GQuark quark : seen) {
        if (quark == 0 || quark != expected)
            return 1;
    }
    return 0;
}

TEST(ErrorDomain, ConcurrentFirstUseAgrees) {
    for (int round = 0; round < kRounds; round++) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0)
            _exit(race_once());
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "round " << round;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
}

} // namespace
