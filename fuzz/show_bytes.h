// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Byte-exact rendering of texts for the harnesses' failure reports.
#ifndef VELTO_FUZZ_SHOW_BYTES_H
#define VELTO_FUZZ_SHOW_BYTES_H

#include <cstdio>
#include <string>
#include <string_view>

// Quotes s with control bytes, quotes, backslashes and bytes above 127
// escaped, so that a report shows exactly which bytes differ.
inline std::string show(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out + "\"";
}

// As above, with NULL for a null pointer.
inline std::string show(const char *s) {
    return s == nullptr ? "NULL" : show(std::string_view(s));
}

#endif
