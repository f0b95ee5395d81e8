// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The failure handler of the C++ library's own checks.
//
// With _GLIBCXX_ASSERTIONS (Fedora's, Arch's and Alpine's default flags), an
// index past the end of a std::string_view calls std::__glibcxx_assert_fail,
// which libstdc++.so defines: the library, linked by the C driver against
// GLib and libc alone, would then need libstdc++ at run time, and
// -Wl,--no-undefined refuses the link.  The checks stay on: this file gives
// the library a definition of its own, hidden, so that no program sees it
// (it is not in velto.map either; in a program linked against the static
// archive it becomes a local symbol).  It reports the failure as GLib's
// g_assert does, naming the file, line, function and condition, and aborts.
// Undefining the macro instead would have kept the build simple, but would
// silently drop checks that a distribution's policy asks for; the handler
// costs one small function in builds that have the checks and nothing in
// builds that do not (it is compiled only when _GLIBCXX_ASSERTIONS is set).
//
// The declaration comes before every header: libstdc++ declares the function
// with default visibility, and a later declaration may not narrow it.
namespace std {
[[noreturn, gnu::visibility("hidden")]] void __glibcxx_assert_fail(const char *file, int line,
                                                                   const char *function,
                                                                   const char *condition) noexcept;
} // namespace std

#include <glib.h>

#include <cstddef> // c++config.h: _GLIBCXX_ASSERTIONS, also as set by _GLIBCXX_DEBUG
#include <stdlib.h>

#if defined(_GLIBCXX_ASSERTIONS)
void std::__glibcxx_assert_fail(const char *file, int line, const char *function,
                                const char *condition) noexcept {
    // "velto:ERROR:FILE:LINE:FUNCTION: assertion failed: (CONDITION)" on
    // standard error, as from g_assert.  GLib returns from it only when a
    // GLib test asked for non-fatal assertions; this check is fatal anyway.
    g_assertion_message_expr("velto", file, line, function, condition);
    // libc's abort(), not g_abort(): that came with GLib 2.50, and the
    // library builds against 2.34.
    abort();
}
#endif
