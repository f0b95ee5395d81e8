// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// A failed check of the C++ library, compiled in with _GLIBCXX_ASSERTIONS and
// linked with the library's own handler (src/assertions.cc), aborts with
// GLib's report of a failed assertion.  libstdc++'s handler would print
// "...: Assertion '...' failed." instead, and the pattern would not match.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#if !defined(_GLIBCXX_ASSERTIONS)
#error "this test is compiled with -D_GLIBCXX_ASSERTIONS"
#endif

namespace {

// The index comes from outside, so the compiler cannot fold the check away.
// noinline keeps the planted access out of the death test's own frame.
[[gnu::noinline]] char byte_at(std::string_view text, std::size_t index) {
    return text[index];
}

volatile std::size_t past_end = 3;

TEST(AssertionHandler, InBoundsIndexPasses) {
    EXPECT_EQ(byte_at("abc", 2), 'c');
}

TEST(AssertionHandler, IndexPastTheEndAbortsWithGLibReport) {
    // The view ends inside a longer text, so the byte after it is readable
    // and only the assertion can catch the read.
    static const char text[] = "abcdef";
    EXPECT_EXIT(byte_at(std::string_view(text, 3), past_end), testing::KilledBySignal(SIGABRT),
                "velto:ERROR:[^\n]*string_view:[0-9]+:[^\n]*operator\\[\\][^\n]*: "
                "assertion failed: \\(__pos < this->_M_len\\)");
}

TEST(AssertionHandler, FrontOfAnEmptyViewAbortsWithGLibReport) {
    EXPECT_EXIT(
        {
            std::string_view empty(static_cast<const char *>("x"), past_end - 3);
            std::printf("%c\n", empty.front());
        },
        testing::KilledBySignal(SIGABRT),
        "velto:ERROR:[^\n]*string_view:[0-9]+:[^\n]*front[^\n]*: "
        "assertion failed: \\(this->_M_len > 0\\)");
}

} // namespace
