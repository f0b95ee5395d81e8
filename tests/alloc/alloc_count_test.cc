// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// A parse allocates exactly what the record keeps: the main value, and with
// n > 0 parameters the two arrays and one string per name and per value
// (1 + 2 + 2n).  A failed parse allocates nothing but its GError, the
// composer one block, and the environment readers their copy of the variable.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "malloc_counter.h"
#include "test_support.h"
#include "velto.h"

namespace {

using velto_test::ScopedEnv;

// The std::function is built before counting starts and destroyed after it stops, so storage for a
// lambda's captures stays out of the figures. Arming zeroes the counters, so one counts_of() must
// not run inside another: the inner call would wipe the outer's counts and leave counting off.
// Whatever work does on other threads meanwhile is counted too.
MallocCounts counts_of(const std::function<void()> &work) {
    malloc_counter_arm();
    work();
    return malloc_counter_disarm();
}

::testing::AssertionResult counts_are(const MallocCounts &counts, long allocations, long frees) {
    if (counts.allocations == allocations && counts.frees == frees)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << counts.allocations << " allocations and " << counts.frees << " frees, expected "
           << allocations << " and " << frees;
}

// n parameters of the same shape after a main value.
std::string with_params(unsigned n, const char *last = "") {
    // with_params(2) gives application/x-many; p0="v0"; p1="v1". The text in last is appended as
    // it stands, so a caller that wants one more parameter there supplies its own semicolon.
    std::string text = "application/x-many";
    for (unsigned i = 0; i < n; i++)
        text += "; p" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    return text + last;
}

// SetUp runs before each test of the fixture, and both a skip and a failed ASSERT in it keep the
// test body from running. So no figure is compared unless counting has just been shown to work.
class AllocCount : public ::testing::Test {
  protected:
    void SetUp() override {
        // This comes before the check of a known allocation because under a sanitizer arming does
        // nothing: the check would read 0 and 0 and fail where a skip is meant.
        if (const char *reason = malloc_counter_unavailable())
            GTEST_SKIP() << reason;
        // Every other figure rests on this: a known allocation is seen.
        ASSERT_TRUE(counts_are(counts_of([] { g_free(g_malloc(16)); }), 1, 1))
            << "the counting malloc is not the one GLib calls";
        // The library looks its error domain up on its first failure, and
        // GLib sets up its error allocator on the first error; neither is a
        // cost of the calls measured here.
        for (int i = 0; i < 3; i++) {
            VeltoHeader header = {};
            GError *error = nullptr;
            // The parameter b has no "=", so the parse fails and raises the error. g_clear_error()
            // puts error back to NULL, which g_set_error() needs before it can store another.
            velto_parse_header("a; b", &header, &error);
            g_clear_error(&error);
            g_set_error(&error, VELTO_ERROR, 1, "%s", "warm");
            g_clear_error(&error);
        }
    }
};

TEST_F(AllocCount, CountsWhatGLibAllocatesAndFrees) {
    EXPECT_TRUE(counts_are(counts_of([] { g_free(g_malloc0(24)); }), 1, 1));
    // A realloc to a nonzero size counts as one allocation even if the block moves, and the old
    // block is not counted as a free. Hence malloc plus realloc make 2, and the g_free makes the
    // single free.
    EXPECT_TRUE(counts_are(counts_of([] { g_free(g_realloc(g_malloc(8), 4096)); }), 2, 1));
    gchar *copy = nullptr;
    EXPECT_TRUE(counts_are(counts_of([&] { copy = g_strdup("x"); }), 1, 0));
    // The copy was made in an earlier count, and each count starts from zero, so here the free
    // stands alone.
    EXPECT_TRUE(counts_are(counts_of([&] { g_free(copy); }), 0, 1));
    EXPECT_TRUE(counts_are(counts_of([] {}), 0, 0));
}

struct ParseCase {
    std::string text;
    guint params;
};

TEST_F(AllocCount, SuccessfulParseAllocatesTheRecordAndNothingElse) {
    // Empty parts still cost their strings: "a; =c; d=" has an empty name and an empty value, yet
    // counts as two full parameters. A lone space or CR parses too, and its record is the main
    // value's one block.
    const std::vector<ParseCase> cases = {
        {"text/html", 0},
        {"Content-Type:", 0},
        {" ", 0},
        {"\r", 0},
        {"text/html\r\n\r\n", 0},
        {"text/html; charset=utf-8", 1},
        {"Content-Type: text/html; charset=UTF-8\r\n", 1},
        {"multipart/form-data; boundary=\"----WebKitFormBoundary7MA4YWxkTrZu0gW\"", 1},
        {"a; b=c=d", 1},
        {"a; =c; d=", 2},
        {"text/plain; charset=utf-8; format=flowed; delsp=yes", 3},
        {"a;b=1;c=2;d=3;e=4;f=5", 5},
        {with_params(64), 64},
        {with_params(1024), 1024},
    };
    for (const ParseCase &c : cases) {
        // The text is cut because the one with 1024 parameters would swamp a failure message.
        SCOPED_TRACE(c.text.substr(0, 60));
        VeltoHeader header = {};
        gboolean ok = FALSE;
        const MallocCounts parse =
            counts_of([&] { ok = velto_parse_header(c.text.c_str(), &header, nullptr); });
        ASSERT_TRUE(ok);
        ASSERT_EQ(header.n_params, c.params);
        // One parameter gives 1 + 2 + 2 = 5 and 1024 give 1 + 2 + 2048 = 2051. Without parameters
        // neither array is allocated, which leaves 1.
        const long record = 1 + (c.params > 0 ? 2 + 2 * static_cast<long>(c.params) : 0);
        // No working copy, vector or second copy: nothing is freed either.
        EXPECT_TRUE(counts_are(parse, record, 0));

        // No parameter here is called "none", so the lookup compares against every name before it
        // gives up. The expectation runs inside the count, so a pass also relies on a passing
        // EXPECT_EQ allocating nothing.
        EXPECT_TRUE(counts_are(
            counts_of([&] { EXPECT_EQ(velto_get_header_param_value(&header, "none"), nullptr); }),
            0, 0));
        // Release must free as many blocks as the parse allocated. With no parameters the array
        // pointers are NULL and add no frees.
        EXPECT_TRUE(counts_are(counts_of([&] { velto_release_header(&header); }), 0, record));
    }
}

struct FailCase {
    const char *label;
    std::optional<std::string> text; // nullopt: a NULL text
    bool null_record;
};

// The rows with good parameters before the bad one matter most: a parser that stored each
// parameter as it went would have allocated about two thousand strings by the time it reached ";
// last".
std::vector<FailCase> fail_cases() {
    return {
        {"NULL record", std::string("text/html"), true},
        {"NULL text", std::nullopt, false},
        {"empty text", std::string(""), false},
        {"CR LF alone", std::string("\r\n"), false},
        {"empty parameter", std::string("text/html;"), false},
        {"parameter without =", std::string("a; b"), false},
        {"bad parameter after a good one", std::string("a; b=c; d"), false},
        {"bad parameter after 1000 good ones", with_params(1000, "; last"), false},
    };
}

TEST_F(AllocCount, FailedParseWithoutErrorLocationAllocatesNothing) {
    for (const FailCase &c : fail_cases()) {
        SCOPED_TRACE(c.label);
        VeltoHeader header = {};
        // Both start values are the opposite or the absence of a result: ok is TRUE so that FALSE
        // must come from the call, and value is NULL so that anything stored by a failed parse
        // shows.
        gboolean ok = TRUE;
        const MallocCounts counts = counts_of([&] {
            ok = velto_parse_header(c.text ? c.text->c_str() : nullptr,
                                    c.null_record ? nullptr : &header, nullptr);
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(counts_are(counts, 0, 0));
        EXPECT_EQ(header.value, nullptr);
    }
}

// GLib's own cost of raising and clearing this error, with the message set
// as a literal or formatted: the library may spend exactly that, no more.
::testing::AssertionResult costs_only_the_error(const MallocCounts &spent, GQuark domain, int code,
                                                const std::string &message) {
    // GLib's cost is measured here, not written down as a number, so the test does not depend on
    // how many blocks GLib uses for an error.
    const MallocCounts literal = counts_of([&] {
        GError *error = nullptr;
        g_set_error_literal(&error, domain, code, message.c_str());
        g_clear_error(&error);
    });
    const MallocCounts formatted = counts_of([&] {
        GError *error = nullptr;
        // The message goes through "%s" so that a percent sign in it is not taken as a format.
        g_set_error(&error, domain, code, "%s", message.c_str());
        g_clear_error(&error);
    });
    // Both figures must match the same reference; allocations equal to one and frees equal to the
    // other do not pass.
    const auto same = [&](const MallocCounts &reference) {
        return spent.allocations == reference.allocations && spent.frees == reference.frees;
    };
    if (same(literal) || same(formatted))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "raising and clearing cost " << spent.allocations << " allocations and "
           << spent.frees << " frees; g_set_error_literal costs " << literal.allocations << " and "
           << literal.frees << ", g_set_error " << formatted.allocations << " and "
           << formatted.frees;
}

TEST_F(AllocCount, FailedParseAllocatesOnlyItsError) {
    for (const FailCase &c : fail_cases()) {
        SCOPED_TRACE(c.label);
        VeltoHeader header = {};
        GError *error = nullptr;
        const MallocCounts parse = counts_of([&] {
            velto_parse_header(c.text ? c.text->c_str() : nullptr,
                               c.null_record ? nullptr : &header, &error);
        });
        ASSERT_NE(error, nullptr);
        // Domain, code and message are copied out before the clear, which frees the error. The
        // string copy falls between the two counts and so is in neither.
        const GQuark domain = error->domain;
        const int code = error->code;
        const std::string message = error->message;
        const MallocCounts clear = counts_of([&] { g_clear_error(&error); });
        // Raising and clearing were counted apart, so their sum is what compares with the
        // references, which do both in one count. Any extra block the parser used would show in
        // the sum.
        const MallocCounts spent = {parse.allocations + clear.allocations,
                                    parse.frees + clear.frees};
        EXPECT_TRUE(costs_only_the_error(spent, domain, code, message));
        EXPECT_EQ(header.value, nullptr);
    }
}

TEST_F(AllocCount, ComposerAllocatesTheBlockOnly) {
    // A value of 320 characters shows that length does not add a second block. The string must
    // outlive cases, which keeps a bare pointer into it.
    const std::string long_type = "application/x-long; " + std::string(300, 'x');
    struct Case {
        const char *content_type;
        const char *cache_control;
        guint length;
        bool composed;
    };
    // For application/json, no-cache and 42 the block is 34 + 20 + 25 = 79 characters plus the
    // NUL. A length of 0 drops its line, the largest guint fills all ten digits, and an empty
    // cache_control still gets a line. The last two rows are refused before the block is
    // allocated.
    const Case cases[] = {
        {"text/html", nullptr, 0, true},
        {"application/json", "no-cache", 42, true},
        {"text/plain", "", 4294967295u, true},
        {long_type.c_str(), "private, max-age=0, must-revalidate", 1, true},
        {nullptr, "no-cache", 42, false},
        {"text/html\r\nX-Injected: 1", nullptr, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content_type != nullptr ? c.content_type : "(null)");
        gchar *block = nullptr;
        const MallocCounts counts = counts_of([&] {
            block = velto_create_response_header(c.content_type, c.cache_control, c.length);
        });
        EXPECT_EQ(block != nullptr, c.composed);
        EXPECT_TRUE(counts_are(counts, c.composed ? 1 : 0, 0));
        g_free(block);
    }
}

TEST_F(AllocCount, RequestMethodAllocatesItsResult) {
    {
        // The braces end this ScopedEnv before the next one for the same variable is made, so the
        // two do not overlap.
        ScopedEnv method("REQUEST_METHOD", std::string("POST"));
        gchar *result = nullptr;
        // One allocation and no free means the result is handed over to the caller, who releases
        // it with g_free().
        EXPECT_TRUE(
            counts_are(counts_of([&] { result = velto_get_request_method(nullptr); }), 1, 0));
        EXPECT_STREQ(result, "POST");
        g_free(result);
    }
    ScopedEnv unset("REQUEST_METHOD", std::nullopt);
    EXPECT_TRUE(
        counts_are(counts_of([] { EXPECT_EQ(velto_get_request_method(nullptr), nullptr); }), 0, 0));
}

TEST_F(AllocCount, ContentLengthFreesItsCopy) {
    // "abc" is no number, yet the cost must be the same: the copy is freed on that path as well.
    // The returned values are not checked here.
    for (const char *value : {"42", " +4096", "0", "abc"}) {
        SCOPED_TRACE(value);
        ScopedEnv length("CONTENT_LENGTH", std::string(value));
        EXPECT_TRUE(counts_are(counts_of([] { velto_get_content_length(nullptr); }), 1, 1));
    }
    ScopedEnv unset("CONTENT_LENGTH", std::nullopt);
    EXPECT_TRUE(counts_are(counts_of([] { velto_get_content_length(nullptr); }), 0, 0));
}

TEST_F(AllocCount, ContentTypeAllocatesItsCopyAndTheRecord) {
    struct Case {
        const char *value;
        guint params;
    };
    for (const Case &c : {Case{"text/html", 0}, Case{"multipart/form-data; boundary=AaB03x", 1},
                          Case{"text/plain; charset=utf-8; format=flowed", 2}}) {
        SCOPED_TRACE(c.value);
        ScopedEnv type("CONTENT_TYPE", std::string(c.value));
        VeltoHeader header = {};
        gboolean ok = FALSE;
        const MallocCounts counts =
            counts_of([&] { ok = velto_get_content_type(&header, nullptr); });
        ASSERT_TRUE(ok);
        const long record = 1 + (c.params > 0 ? 2 + 2 * static_cast<long>(c.params) : 0);
        // The extra 1 on each side is the copy of the variable, freed before the call returns.
        // With one parameter the record takes 5, so the figures are 6 and 1.
        EXPECT_TRUE(counts_are(counts, 1 + record, 1));
        velto_release_header(&header);
    }
    {
        // The trailing semicolon makes the parse fail, so just the copy is allocated and freed,
        // and no record is left to release.
        ScopedEnv type("CONTENT_TYPE", std::string("text/plain;"));
        VeltoHeader header = {};
        EXPECT_TRUE(counts_are(counts_of([&] { velto_get_content_type(&header, nullptr); }), 1, 1));
    }
    ScopedEnv unset("CONTENT_TYPE", std::nullopt);
    VeltoHeader header = {};
    EXPECT_TRUE(counts_are(counts_of([&] { velto_get_content_type(&header, nullptr); }), 0, 0));
}

} // namespace
