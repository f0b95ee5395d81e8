// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Parameter lookup and release of a VeltoHeader.
#include "test_support.h"

namespace {

// Checks, through the library's own parser, what lookup returns and what release leaves in a
// record. Tests built on the fixture get a fresh record, parsed from the same text before the test
// body and released after it. The other tests make their records locally, by parsing or by hand,
// and free the memory themselves.
class Lookup : public ::testing::Test {
  protected:
    void SetUp() override {
        // Parameters keep text order: charset is at index 0, Name at 1, NAME at 2 and the empty
        // name at 3. A failed parse here skips the test body, but TearDown still runs.
        ASSERT_TRUE(velto_parse_header("text/html; charset=utf-8; Name=first; NAME=second; =empty",
                                       &header_, nullptr));
    }
    void TearDown() override { velto_release_header(&header_); }
    VeltoHeader header_ = {};
};

TEST_F(Lookup, IgnoresAsciiCase) {
    for (const char *name : {"charset", "CHARSET", "ChArSeT"})
        EXPECT_STREQ(velto_get_header_param_value(&header_, name), "utf-8") << name;
}

TEST_F(Lookup, FindsTheFirstOfDuplicates) {
    EXPECT_STREQ(velto_get_header_param_value(&header_, "name"), "first");
}

TEST_F(Lookup, LendsTheRecordsOwnString) {
    // Compares pointers, not text, so an equal copy would fail. The result therefore lives only as
    // long as the record does.
    EXPECT_EQ(velto_get_header_param_value(&header_, "name"), header_.param_values[1]);
}

TEST_F(Lookup, YieldsNullForMissingOrUnusableNames) {
    EXPECT_EQ(velto_get_header_param_value(&header_, "boundary"), nullptr);
    // A prefix is no match, and the name asked for is not trimmed: the trailing space on the next
    // line makes it a different name.
    EXPECT_EQ(velto_get_header_param_value(&header_, "charse"), nullptr);
    EXPECT_EQ(velto_get_header_param_value(&header_, "charset "), nullptr);
    // The parameter stored under the empty name is never found.
    EXPECT_EQ(velto_get_header_param_value(&header_, ""), nullptr);
    EXPECT_EQ(velto_get_header_param_value(&header_, nullptr), nullptr);
    EXPECT_EQ(velto_get_header_param_value(nullptr, "charset"), nullptr);
}

TEST(LookupWithoutParams, YieldsNull) {
    VeltoHeader header = {};
    // Both arrays are NULL in a zeroed record, so the count of 0 has to end the scan before either
    // is read.
    EXPECT_EQ(velto_get_header_param_value(&header, "charset"), nullptr);
    ASSERT_TRUE(velto_parse_header("text/html", &header, nullptr));
    EXPECT_EQ(velto_get_header_param_value(&header, "charset"), nullptr);
    velto_release_header(&header);
}

// The count bounds the scan, not the terminators: entries past n_params are
// not parameters of the record.
TEST(LookupWithoutParams, StopsAtTheCount) {
    gchar *names[] = {g_strdup("a"), g_strdup("b"), nullptr};
    gchar *values[] = {g_strdup("1"), g_strdup("2"), nullptr};
    // The record borrows arrays that live on the stack, so it must not go to velto_release_header;
    // the four strings are freed singly below.
    VeltoHeader header = {nullptr, 1, names, values};
    EXPECT_STREQ(velto_get_header_param_value(&header, "a"), "1");
    EXPECT_EQ(velto_get_header_param_value(&header, "b"), nullptr);
    header.n_params = 0;
    EXPECT_EQ(velto_get_header_param_value(&header, "a"), nullptr);
    for (gchar *s : {names[0], names[1], values[0], values[1]})
        g_free(s);
}

void expect_empty(const VeltoHeader &header) {
    EXPECT_EQ(header.value, nullptr);
    EXPECT_EQ(header.n_params, 0u);
    EXPECT_EQ(header.param_names, nullptr);
    EXPECT_EQ(header.param_values, nullptr);
}

TEST(Release, EmptiesTheRecordAndIsIdempotent) {
    VeltoHeader header = {};
    ASSERT_TRUE(velto_parse_header("a; b=c; d=e", &header, nullptr));
    velto_release_header(&header);
    expect_empty(header);
    // The second call finds only NULL pointers and a zero count, so nothing is freed twice.
    velto_release_header(&header);
    expect_empty(header);
}

TEST(Release, AcceptsNullAndEmptyRecords) {
    velto_release_header(nullptr);
    VeltoHeader header = {};
    velto_release_header(&header);
    expect_empty(header);
}

TEST(Release, FreesWhatGlibAllocated) {
    // A record filled by hand from GLib's allocator is released the same way.
    const gchar *const names[] = {"x", nullptr};
    const gchar *const values[] = {"y", nullptr};
    // g_strdupv copies the array as well as its strings, giving the record heap memory that it
    // owns outright.
    VeltoHeader header = {g_strdup("v"), 1, g_strdupv(const_cast<gchar **>(names)),
                          g_strdupv(const_cast<gchar **>(values))};
    velto_release_header(&header);
    expect_empty(header);
}

TEST(Release, ARecordCanBeRefilled) {
    VeltoHeader header = {};
    ASSERT_TRUE(velto_parse_header("a; b=c", &header, nullptr));
    velto_release_header(&header);
    ASSERT_TRUE(velto_parse_header("d", &header, nullptr));
    EXPECT_STREQ(header.value, "d");
    EXPECT_EQ(header.n_params, 0u);
    // The name b belongs to the first parse; finding it now would mean that old parameters
    // outlived the refill.
    EXPECT_EQ(velto_get_header_param_value(&header, "b"), nullptr);
    velto_release_header(&header);
}

} // namespace
