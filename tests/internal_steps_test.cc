// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The parser's internal steps, which the public operations never call with
// bad pointers: their guards warn the way GLib's own checks do.
//
// The steps have internal linkage, so this program compiles the parser's
// translation unit into itself instead of linking the shared library.
#include "../src/error.cc"
#include "../src/parser.cc"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Guards : public ::testing::Test {
  protected:
    void SetUp() override {
        handler_ = g_log_set_handler(nullptr, G_LOG_LEVEL_CRITICAL, capture, &messages_);
    }
    void TearDown() override { g_log_remove_handler(nullptr, handler_); }

    static void capture(const gchar *domain, GLogLevelFlags, const gchar *message, gpointer data) {
        EXPECT_EQ(domain, nullptr);
        static_cast<std::vector<std::string> *>(data)->push_back(message);
    }

    std::vector<std::string> messages_;
    guint handler_ = 0;
};

TEST_F(Guards, FieldValueStepNamesItselfPlainly) {
    EXPECT_EQ(parse_header_field_value(nullptr, 0), nullptr);
    EXPECT_EQ(messages_, std::vector<std::string>{
                             "parse_header_field_value: assertion 'field_string != NULL' failed"});
}

TEST_F(Guards, ParamStepNamesItselfPlainlyAndSetsNoError) {
    VeltoHeader out = {};
    GError *error = nullptr;
    EXPECT_FALSE(split_header_params(nullptr, 0, &out, &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(out.param_names, nullptr);
    EXPECT_EQ(messages_,
              std::vector<std::string>{"split_header_params: assertion 'params != NULL' failed"});
}

TEST_F(Guards, DoNotFireOnSoundInput) {
    gchar *value = parse_header_field_value("Content-Type: a", 15);
    EXPECT_STREQ(value, "a");
    g_free(value);
    EXPECT_TRUE(messages_.empty());
}

TEST(Unquote, TrimsThenStripsOnePair) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"  \"a b\"  ", "a b"}, {"\" a \"", " a "},     {"\"\"", ""},   {"\"", "\""},
        {"\"\"\"", "\""},       {"a\"", "a\""},         {"'a'", "'a'"}, {" \t\r\n\f", ""},
        {"\va\v", "\va\v"},     {"\"\"x\"\"", "\"x\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unquote_header_param(c.in), c.out) << '[' << c.in << ']';
}

} // namespace
