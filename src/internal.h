// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Declarations shared by the library's own translation units.  Nothing here
// is exported: the build hides every symbol that the version script does not
// name, and these carry hidden visibility as well.
#ifndef VELTO_INTERNAL_H
#define VELTO_INTERNAL_H

#include <string_view>

// The operations declared in the public header are the library's exports;
// everything else stays hidden (and the linker's version script agrees).
#pragma GCC visibility push(default)
#include "velto.h"
#pragma GCC visibility pop

// The error domain.  Obtained from GLib on first use and cached.
G_GNUC_INTERNAL GQuark velto_error_quark() noexcept;

// Raised by both the parser and velto_get_content_type.
constexpr gchar kNullHeaderMessage[] = "Null http header struct is not allowed";

// Set *error (when error is not NULL) in the library's domain.
G_GNUC_INTERNAL void velto_set_error(GError **error, VeltoError code,
                                     const gchar *message) noexcept;

// As velto_set_error, with message prefix followed by the bytes of text.
// The text need not be NUL-terminated.
G_GNUC_INTERNAL void velto_set_error_quoting(GError **error, VeltoError code, const gchar *prefix,
                                             std::string_view text) noexcept;

// Copies n bytes from one buffer to another that does not overlap it, as
// memcpy would, without importing memcpy (see parser.cc).
G_GNUC_INTERNAL void velto_copy_bytes(char *to, const char *from, gsize n) noexcept;

// A new NUL-terminated copy of the view.
G_GNUC_INTERNAL gchar *velto_copy_view(std::string_view text) noexcept;

// Shared by velto_parse_header and velto_get_content_type, so that the latter
// does not call back through the exported (interposable) symbol.  Kept out of
// line: velto_parse_header is then a jump here, not a second copy.
G_GNUC_INTERNAL __attribute__((noinline)) gboolean
velto_parse_header_text(const gchar *header_string, VeltoHeader *header, GError **error) noexcept;

// GLib's g_return_val_if_fail names the function with G_STRFUNC, which in C++
// is the whole signature.  A precondition warning from this library names the
// plain function name, as GLib's own C code would.  The condition is quoted
// as written, so guards spell it with NULL, as GLib's C code does.
#define VELTO_RETURN_VAL_IF_FAIL(expr, val)                                                        \
    do {                                                                                           \
        if (G_LIKELY(expr)) {                                                                      \
        } else {                                                                                   \
            g_return_if_fail_warning(nullptr, __func__, #expr);                                    \
            return (val);                                                                          \
        }                                                                                          \
    } while (0)

#endif
