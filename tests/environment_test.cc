// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The readers of REQUEST_METHOD, CONTENT_LENGTH and CONTENT_TYPE.
#include "test_support.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <utility>

using velto_test::expect_error;
using velto_test::Params;
using velto_test::params_of;
using velto_test::ScopedEnv;

namespace {

using Value = std::optional<std::string>;

TEST(RequestMethod, ReturnsANewCopy) {
    for (const char *method : {"POST", "GET", "get", "", "M-SEARCH "}) {
        ScopedEnv env("REQUEST_METHOD", method);
        GError *error = nullptr;
        gchar *result = velto_get_request_method(&error);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(error, nullptr);
        EXPECT_STREQ(result, method);
        EXPECT_NE(result, std::getenv("REQUEST_METHOD"));
        g_free(result);
    }
}

TEST(RequestMethod, UnsetIsAnError) {
    ScopedEnv env("REQUEST_METHOD", std::nullopt);
    GError *error = nullptr;
    EXPECT_EQ(velto_get_request_method(&error), nullptr);
    expect_error(error, VELTO_ERROR_NO_REQUEST_METHOD, "Request method not set");
    EXPECT_EQ(velto_get_request_method(nullptr), nullptr);
}

TEST(RequestMethod, ReadsAtTheMomentOfTheCall) {
    ScopedEnv env("REQUEST_METHOD", "GET");
    gchar *first = velto_get_request_method(nullptr);
    setenv("REQUEST_METHOD", "PUT", 1);
    gchar *second = velto_get_request_method(nullptr);
    EXPECT_STREQ(first, "GET");
    EXPECT_STREQ(second, "PUT");
    g_free(first);
    g_free(second);
}

// The outcome of velto_get_content_length on one machine: a length, or the
// error code with, for code 8, the errno whose strerror() text the message
// names.
struct Outcome {
    guint64 length; // 0 when the call fails
    int code;       // 0 on success
    int cause;      // EINVAL or ERANGE for code 8
};

constexpr Outcome Length(guint64 length) {
    return {length, 0, 0};
}
constexpr Outcome Unset() {
    return {0, VELTO_ERROR_NO_CONTENT_LENGTH, 0};
}
constexpr Outcome Invalid(int cause) {
    return {0, VELTO_ERROR_INVALID_CONTENT_LENGTH, cause};
}

constexpr bool kIs64Bit = sizeof(gulong) == 8;
static_assert(sizeof(gulong) == 4 || sizeof(gulong) == 8, "only 32- and 64-bit gulong");

// Each case gives the answer for a 32-bit and for a 64-bit gulong (one answer
// when they agree), and the machine that runs it checks its own.
struct LengthCase {
    LengthCase(Value text, Outcome both) : LengthCase(std::move(text), both, both) {}
    LengthCase(Value text, Outcome on_32_bit, Outcome on_64_bit)
        : text(std::move(text)), on_32_bit(on_32_bit), on_64_bit(on_64_bit) {}
    Value text;
    Outcome on_32_bit;
    Outcome on_64_bit;
};

constexpr size_t kMiB = size_t{1} << 20;

const LengthCase kLengthCases[] = {
    {"42", Length(42)},
    {" 42", Length(42)},
    // strtoul's white space, vertical tab included, then the digits.
    {"\t\n\v\f\r 42", Length(42)},
    {"+42", Length(42)},
    {"42abc", Length(42)},
    {"4 2", Length(4)},
    {"00042", Length(42)},
    {std::string(38, '0') + "42", Length(42)},
    {std::string(kMiB, '0') + "7", Length(7)},
    {std::string(kMiB, ' ') + "7", Length(7)},
    {"1", Length(1)},
    {std::nullopt, Unset()},
    {"", Unset()},
    {"0", Invalid(EINVAL)},
    {"000", Invalid(EINVAL)},
    {std::string(40, '0'), Invalid(EINVAL)},
    {"abc", Invalid(EINVAL)},
    {" ", Invalid(EINVAL)},
    {" \t\n", Invalid(EINVAL)},
    {"+", Invalid(EINVAL)},
    {"+-42", Invalid(EINVAL)},
    {"++42", Invalid(EINVAL)},
    // Negative lengths are refused rather than wrapped to huge ones.
    {"-1", Invalid(EINVAL)},
    {"-2", Invalid(EINVAL)},
    {"-42", Invalid(EINVAL)},
    {"--42", Invalid(EINVAL)},
    {" \t-42", Invalid(EINVAL)},
    {"\v-42", Invalid(EINVAL)},
    {"-0", Invalid(EINVAL)},
    {"-99999999999999999999999", Invalid(EINVAL)},
    {"-" + std::string(40, '9'), Invalid(EINVAL)},
    {"99999999999999999999999", Invalid(ERANGE)},
    {"1234567890123456789012345678901234567890", Invalid(ERANGE)},
    {std::string(kMiB, '9'), Invalid(ERANGE)},
    // The boundaries of both widths.  strtoul returns the largest value both
    // for exactly that value (errno untouched) and on overflow (ERANGE);
    // either is refused, and the message says which.
    {"4294967294", Length(4294967294u)},
    {"4294967295", Invalid(EINVAL), Length(4294967295u)},
    {" +4294967295", Invalid(EINVAL), Length(4294967295u)},
    {"4294967296", Invalid(ERANGE), Length(4294967296u)},
    {"4294967296abc", Invalid(ERANGE), Length(4294967296u)},
    {"99999999999", Invalid(ERANGE), Length(99999999999u)},
    {"18446744073709551614", Invalid(ERANGE), Length(18446744073709551614u)},
    {"18446744073709551615", Invalid(ERANGE), Invalid(EINVAL)},
    {"18446744073709551616", Invalid(ERANGE), Invalid(ERANGE)},
    {"000000000000000000000004294967296", Invalid(ERANGE), Length(4294967296u)},
};

class ContentLength : public ::testing::TestWithParam<LengthCase> {};

// Names the case by the start of its text (some are a mebibyte long).
void PrintTo(const LengthCase &c, std::ostream *out) {
    if (!c.text) {
        *out << "CONTENT_LENGTH unset";
        return;
    }
    *out << "CONTENT_LENGTH=\"" << c.text->substr(0, 40) << '"';
    if (c.text->size() > 40)
        *out << " (" << c.text->size() << " bytes)";
}

TEST_P(ContentLength, ConvertsOrFails) {
    const LengthCase &c = GetParam();
    const Outcome &expected = kIs64Bit ? c.on_64_bit : c.on_32_bit;
    ScopedEnv env("CONTENT_LENGTH", c.text);
    // An earlier failure leaves errno set: it must not show through in the
    // message, so the reader has to clear it before converting.
    errno = ERANGE;
    GError *error = nullptr;
    const gulong length = velto_get_content_length(&error);
    EXPECT_EQ(static_cast<guint64>(length), expected.length);
    if (expected.code == 0) {
        EXPECT_EQ(error, nullptr) << error->message;
        return;
    }
    expect_error(error, expected.code,
                 expected.code == VELTO_ERROR_NO_CONTENT_LENGTH
                     ? "Content-Length is not set"
                     : std::string("Unable to parse Content-Length: ") +
                           std::strerror(expected.cause));
    EXPECT_EQ(velto_get_content_length(nullptr), 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, ContentLength, ::testing::ValuesIn(kLengthCases));

class ContentType : public ::testing::Test {
  protected:
    void TearDown() override { velto_release_header(&header_); }
    VeltoHeader header_ = {};
};

TEST_F(ContentType, ParsesTheVariable) {
    ScopedEnv env("CONTENT_TYPE", "multipart/form-data; boundary=AaB03x");
    GError *error = nullptr;
    ASSERT_TRUE(velto_get_content_type(&header_, &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_STREQ(header_.value, "multipart/form-data");
    EXPECT_EQ(params_of(header_), (Params{{"boundary", "AaB03x"}}));
    EXPECT_STREQ(velto_get_header_param_value(&header_, "Boundary"), "AaB03x");
    // The record owns copies: the environment can change under it.
    setenv("CONTENT_TYPE", "text/plain", 1);
    EXPECT_STREQ(header_.value, "multipart/form-data");
}

TEST_F(ContentType, NullRecordComesBeforeTheEnvironment) {
    for (Value value : {Value(std::nullopt), Value(""), Value("text/html")}) {
        ScopedEnv env("CONTENT_TYPE", value);
        GError *error = nullptr;
        EXPECT_FALSE(velto_get_content_type(nullptr, &error));
        expect_error(error, VELTO_ERROR_NULL_HEADER, "Null http header struct is not allowed");
        EXPECT_FALSE(velto_get_content_type(nullptr, nullptr));
    }
}

TEST_F(ContentType, FailuresLeaveTheRecordAlone) {
    const struct {
        Value text;
        int code;
        std::string message;
    } cases[] = {
        {std::nullopt, VELTO_ERROR_NO_CONTENT_TYPE, "Content-Type header is not set"},
        {"", VELTO_ERROR_NO_CONTENT_TYPE, "Content-Type header is not set"},
        // The parser's own errors come through unchanged.
        {"text/plain;", VELTO_ERROR_MALFORMED_PARAM, "Header parameter is incorrectly formatted: "},
        {"\r\n", VELTO_ERROR_MALFORMED_HEADER, "Header is incorrectly formatted or empty: \r\n"},
    };
    ASSERT_TRUE(velto_parse_header("text/html; charset=utf-8", &header_, nullptr));
    const VeltoHeader before = header_;
    for (const auto &c : cases) {
        ScopedEnv env("CONTENT_TYPE", c.text);
        GError *error = nullptr;
        EXPECT_FALSE(velto_get_content_type(&header_, &error));
        expect_error(error, c.code, c.message);
        EXPECT_FALSE(velto_get_content_type(&header_, nullptr));
        // Field by field: the fixture's record lives on the heap, and its
        // padding bytes are never written, so memcmp would read undefined
        // bytes (valgrind says so of a clang build).
        EXPECT_EQ(header_.value, before.value);
        EXPECT_EQ(header_.n_params, before.n_params);
        EXPECT_EQ(header_.param_names, before.param_names);
        EXPECT_EQ(header_.param_values, before.param_values);
        EXPECT_STREQ(header_.value, "text/html");
    }
}

} // namespace
