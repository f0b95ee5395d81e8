// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The error domain is GLib's quark of "velto" in a program that made other
// quarks before its first call into the library.  A program of its own: in
// every other test program the library's quark happens to be the process's
// first, so a domain that is assumed rather than asked of GLib would pass
// there.  Nothing here may call the library before the test does.
#include <gtest/gtest.h>

#include "velto.h"

namespace {

TEST(ErrorDomain, IsVeltoWhenOtherQuarksCameFirst) {
    for (const char *name : {"my-app-error-quark", "my-app-io-error-quark", "g-option-context"})
        g_quark_from_static_string(name);
    ASSERT_EQ(g_quark_try_string("velto"), 0u) << "this process made the quark too early";

    VeltoHeader header = {};
    GError *error = nullptr;
    EXPECT_FALSE(velto_parse_header("a; b", &header, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(g_quark_to_string(error->domain), "velto");
    EXPECT_TRUE(g_error_matches(error, VELTO_ERROR, VELTO_ERROR_MALFORMED_PARAM));
    g_clear_error(&error);

    // The second error takes the cached domain.
    EXPECT_FALSE(velto_parse_header(nullptr, &header, &error));
    EXPECT_TRUE(g_error_matches(error, VELTO_ERROR, VELTO_ERROR_INVALID_STRING));
    g_clear_error(&error);
}

} // namespace
