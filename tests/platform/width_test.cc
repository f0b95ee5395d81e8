// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// What changes between a 64-bit host and a 32-bit target: the width of
// gulong and pointers, and so the layout of the public record.  The compiler
// checks the layout for the machine it builds for; the test checks that the
// library writes the fields where this program reads them.  (The range of the
// content length, a gulong, is in the CONTENT_LENGTH table of
// environment_test.cc, which states the answers for both widths.)
#include <gtest/gtest.h>

#include <cstddef>

#include "velto.h"

namespace {

constexpr bool kIs64Bit = sizeof(void *) == 8;

static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "only 32- and 64-bit machines");
static_assert(sizeof(gulong) == sizeof(void *));
static_assert(GLIB_SIZEOF_LONG == sizeof(void *));
static_assert(GLIB_SIZEOF_VOID_P == sizeof(void *));
static_assert(sizeof(guint) == 4);
static_assert(static_cast<guint64>(G_MAXULONG) == (kIs64Bit ? G_MAXUINT64 : G_MAXUINT32));

// Callers declare the record and read its fields, so the offsets are ABI:
// four pointer-sized slots, n_params padded to a pointer on 64-bit machines.
constexpr std::size_t kSlot = kIs64Bit ? 8 : 4;
static_assert(offsetof(VeltoHeader, value) == 0 * kSlot);
static_assert(offsetof(VeltoHeader, n_params) == 1 * kSlot);
static_assert(offsetof(VeltoHeader, param_names) == 2 * kSlot);
static_assert(offsetof(VeltoHeader, param_values) == 3 * kSlot);
static_assert(sizeof(VeltoHeader) == 4 * kSlot);
static_assert(alignof(VeltoHeader) == kSlot);

// The library writes through the same layout: a parse fills each field where
// this program reads it.
TEST(HeaderRecordLayout, LibraryFillsTheFieldsWhereCallersReadThem) {
    VeltoHeader header = {};
    GError *error = nullptr;
    ASSERT_TRUE(velto_parse_header("text/plain; charset=utf-8; format=flowed", &header, &error));
    EXPECT_STREQ(header.value, "text/plain");
    ASSERT_EQ(header.n_params, 2u);
    EXPECT_STREQ(header.param_names[0], "charset");
    EXPECT_STREQ(header.param_names[1], "format");
    EXPECT_EQ(header.param_names[2], nullptr);
    EXPECT_STREQ(header.param_values[0], "utf-8");
    EXPECT_STREQ(header.param_values[1], "flowed");
    EXPECT_EQ(header.param_values[2], nullptr);
    velto_release_header(&header);
    g_clear_error(&error);
}

} // namespace
