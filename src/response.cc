// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The header block that begins a CGI response (RFC 3875, section 6.2).
//
// The block is measured, allocated once at its final size and filled.  The
// values are a few dozen bytes, so plain loops measure and copy them as fast
// as the string functions would, and the library imports no string function
// for this: each import costs every process that calls it a symbol lookup.
#include "internal.h"

namespace {

constexpr char kContentType[] = "Content-Type: ";
constexpr char kContentLength[] = "Content-Length: ";
constexpr char kCacheControl[] = "Cache-Control: ";
constexpr char kLineEnd[] = "\r\n";

// Enough for the largest guint, 4294967295.
constexpr gsize kMaxDigits = 10;

// A CR or LF inside a value would end its line early and let the rest of the
// text pass as further header lines or as the start of the body.  Returns
// false for such a value; otherwise stores its length.
bool measure_line_value(const gchar *value, gsize *length) {
    const gchar *end = value;
    for (; *end != '\0'; end++) {
        if (*end == '\r' || *end == '\n')
            return false;
    }
    *length = static_cast<gsize>(end - value);
    return true;
}

// Writes the decimal digits of n so that they end at end; returns the first.
char *format_decimal(guint n, char *end) {
    char *digit = end;
    do {
        *--digit = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return digit;
}

// Copies the NUL-terminated text to out; returns the end of the copy.
char *append(char *out, const char *text) {
    while (*text != '\0')
        *out++ = *text++;
    return out;
}

} // namespace

gchar *velto_create_response_header(const gchar *content_type, const gchar *cache_control,
                                    guint content_length) {
    if (content_type == nullptr)
        return nullptr;

    gsize type_length = 0;
    gsize cache_length = 0;
    if (!measure_line_value(content_type, &type_length))
        return nullptr;
    if (cache_control != nullptr && !measure_line_value(cache_control, &cache_length))
        return nullptr;

    char digits[kMaxDigits + 1];
    digits[kMaxDigits] = '\0';
    const char *length_text = format_decimal(content_length, digits + kMaxDigits);

    gsize size = sizeof kContentType - 1 + type_length + 2 * (sizeof kLineEnd - 1);
    if (content_length != 0)
        size += sizeof kContentLength - 1 + static_cast<gsize>(digits + kMaxDigits - length_text) +
                sizeof kLineEnd - 1;
    if (cache_control != nullptr)
        size += sizeof kCacheControl - 1 + cache_length + sizeof kLineEnd - 1;

    auto *block = static_cast<gchar *>(g_malloc(size + 1));
    char *out = append(block, kContentType);
    out = append(out, content_type);
    out = append(out, kLineEnd);
    if (content_length != 0) {
        out = append(out, kContentLength);
        out = append(out, length_text);
        out = append(out, kLineEnd);
    }
    if (cache_control != nullptr) {
        out = append(out, kCacheControl);
        out = append(out, cache_control);
        out = append(out, kLineEnd);
    }
    out = append(out, kLineEnd);
    *out = '\0';
    return block;
}
