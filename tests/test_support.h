// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Helpers shared by the unit tests.
#ifndef VELTO_TEST_SUPPORT_H
#define VELTO_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "velto.h"

namespace velto_test {

using Params = std::vector<std::pair<std::string, std::string>>;

// The parameters of a filled record, in order, read through n_params and
// checked against the NULL terminators the record promises.
inline Params params_of(const VeltoHeader &header) {
    Params params;
    for (guint i = 0; i < header.n_params; i++)
        params.emplace_back(header.param_names[i], header.param_values[i]);
    if (header.n_params > 0) {
        EXPECT_EQ(header.param_names[header.n_params], nullptr);
        EXPECT_EQ(header.param_values[header.n_params], nullptr);
    } else {
        EXPECT_EQ(header.param_names, nullptr);
        EXPECT_EQ(header.param_values, nullptr);
    }
    return params;
}

// Checks that error holds exactly one error of the library's domain with
// this code and message, then frees it.
inline void expect_error(GError *&error, int code, const std::string &message) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, g_quark_from_string("velto"));
    EXPECT_EQ(error->domain, VELTO_ERROR);
    EXPECT_EQ(error->code, code);
    EXPECT_EQ(std::string(error->message), message);
    g_clear_error(&error);
}

// Sets (or, with nullopt, unsets) an environment variable for the lifetime
// of the object and restores its earlier state afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Where GuardedText puts its copy: ending, terminator included, right before
// a page that may not be read, or starting right after one.
enum class Guard { kAfterText, kBeforeText };

// Both placements, for tests that check a text at either edge.
inline constexpr Guard kBothGuards[] = {Guard::kAfterText, Guard::kBeforeText};

inline const char *to_string(Guard guard) {
    return guard == Guard::kAfterText ? "unreadable page after the text"
                                      : "unreadable page before the text";
}

// A copy of a text with an unreadable page on one side: a read past its end
// or before its first byte faults at once, with or without a sanitizer, on
// any machine.
class GuardedText {
  public:
    explicit GuardedText(const std::string &text, Guard guard = Guard::kAfterText) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t needed = text.size() + 1;
        // An unreadable page at each end of the mapping, the text against one.
        size_ = (needed + page - 1) / page * page + 2 * page;
        void *map =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(map, MAP_FAILED);
        base_ = static_cast<char *>(map);
        EXPECT_EQ(mprotect(base_, page, PROT_NONE), 0);
        EXPECT_EQ(mprotect(base_ + size_ - page, page, PROT_NONE), 0);
        text_ = guard == Guard::kAfterText ? base_ + size_ - page - needed : base_ + page;
        std::memcpy(text_, text.c_str(), needed);
    }
    ~GuardedText() { munmap(base_, size_); }
    GuardedText(const GuardedText &) = delete;
    GuardedText &operator=(const GuardedText &) = delete;

    const char *get() const { return text_; }

  private:
    char *base_ = nullptr;
    char *text_ = nullptr;
    size_t size_ = 0;
};

} // namespace velto_test

#endif
