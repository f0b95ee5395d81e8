// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The readers of REQUEST_METHOD, CONTENT_LENGTH and CONTENT_TYPE.
#include "test_support.h"

#include <cerrno>
#include <cstring>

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

struct LengthCase {
    Value text;
    gulong length;  // expected result when error_code is 0
    int error_code; // 0 for success
    int cause;      // errno whose strerror the code 8 message names
};

std::string invalid_length_message(int cause) {
    return std::string("Unable to parse Content-Length: ") + std::strerror(cause);
}

// Cases whose answer does not depend on the width of gulong.
const LengthCase kLengthCases[] = {
    {"42", 42, 0, 0},
    {" 42", 42, 0, 0},
    {"\t\n\v\f\r 42", 42, 0, 0},
    {"+42", 42, 0, 0},
    {"42abc", 42, 0, 0},
    {"4 2", 4, 0, 0},
    {"00042", 42, 0, 0},
    {"1", 1, 0, 0},
    {"4294967294", 4294967294UL, 0, 0},
    {std::nullopt, 0, VELTO_ERROR_NO_CONTENT_LENGTH, 0},
    {"", 0, VELTO_ERROR_NO_CONTENT_LENGTH, 0},
    {"0", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {"000", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {"abc", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {" ", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {"+", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {"+-42", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    // Negative lengths are refused rather than wrapped to huge ones.
    {"-1", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {"-2", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {" \t-42", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {"-0", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {"-99999999999999999999999", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, EINVAL},
    {"99999999999999999999999", 0, VELTO_ERROR_INVALID_CONTENT_LENGTH, ERANGE},
};

class ContentLength : public ::testing::TestWithParam<LengthCase> {};

void PrintTo(const LengthCase &c, std::ostream *out) {
    *out << "CONTENT_LENGTH=" << (c.text ? '"' + *c.text + '"' : std::string("(unset)"));
}

TEST_P(ContentLength, ConvertsOrFails) {
    const LengthCase &c = GetParam();
    ScopedEnv env("CONTENT_LENGTH", c.text);
    // An unrelated earlier failure must not show through in the message.
    errno = ENOENT;
    GError *error = nullptr;
    const gulong length = velto_get_content_length(&error);
    if (c.error_code == 0) {
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(error, nullptr);
        return;
    }
    EXPECT_EQ(length, 0u);
    expect_error(error, c.error_code,
                 c.error_code == VELTO_ERROR_NO_CONTENT_LENGTH ? "Content-Length is not set"
                                                               : invalid_length_message(c.cause));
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
        EXPECT_EQ(std::memcmp(&before, &header_, sizeof header_), 0);
        EXPECT_STREQ(header_.value, "text/html");
    }
}

} // namespace
