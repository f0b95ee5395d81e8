// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The header block that begins a CGI response (RFC 3875, section 6.2).
//
// The block is measured, allocated once at its final size and filled.  The
// values are a few dozen bytes, so a plain loop measures them as fast as the
// string functions would, and the copies move words (velto_copy_bytes, the
// fixed texts as fixed-size moves): the library imports no string function
// for this, since each import costs every process that calls it a symbol
// lookup.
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

// Copies n bytes of text to out; returns the end of the copy.
char *append(char *out, const char *text, gsize n) {
    velto_copy_bytes(out, text, n);
    return out + n;
}

// Copies one of the fixed texts above, without its NUL; the size is known
// here, so the copy compiles to a few moves.
template <gsize kSize> char *append(char *out, const char (&text)[kSize]) {
    __builtin_memcpy(out, text, kSize - 1);
    return out + kSize - 1;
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
    const auto length_digits = static_cast<gsize>(digits + kMaxDigits - length_text);

    gsize size = sizeof kContentType - 1 + type_length + 2 * (sizeof kLineEnd - 1);
    if (content_length != 0)
        size += sizeof kContentLength - 1 + length_digits + sizeof kLineEnd - 1;
    if (cache_control != nullptr)
        size += sizeof kCacheControl - 1 + cache_length + sizeof kLineEnd - 1;

    auto *block = static_cast<gchar *>(g_malloc(size + 1));
    char *out = append(block, kContentType);
    out = append(out, content_type, type_length);
    out = append(out, kLineEnd);
    if (content_length != 0) {
        out = append(out, kContentLength);
        out = append(out, length_text, length_digits);
        out = append(out, kLineEnd);
    }
    if (cache_control != nullptr) {
        out = append(out, kCacheControl);
        out = append(out, cache_control, cache_length);
        out = append(out, kLineEnd);
    }
    out = append(out, kLineEnd);
    *out = '\0';
    return block;
}
