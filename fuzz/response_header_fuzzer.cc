// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Fuzzer for velto_create_response_header.
//
// Input layout: byte 0 holds flags (bit 0: a cache-control text is given,
// bit 1: the content type is NULL), bytes 1 to 4 the content length (little
// endian), and the rest the content type, then a NUL byte, then the
// cache-control text (up to the next NUL).  Missing bytes count as zero.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <glib.h>

#include "show_bytes.h"
#include "velto.h"

namespace {

std::string show_opt(const std::optional<std::string> &s) {
    return s ? show(*s) : "NULL";
}

[[noreturn]] void fail(const std::optional<std::string> &type,
                       const std::optional<std::string> &cache, guint length, const char *what,
                       const std::string &expected, const std::string &actual) {
    std::fprintf(stderr,
                 "\n*** velto_create_response_header(%s, %s, %u): %s\n"
                 "expected: %s\n"
                 "actual:   %s\n",
                 show_opt(type).c_str(), show_opt(cache).c_str(), length, what, expected.c_str(),
                 actual.c_str());
    std::abort();
}

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// The block as the composer must build it, or nullopt where it must refuse:
// no content type, or a CR or LF in a value (which would end its line early).
std::optional<std::string> expected_block(const std::optional<std::string> &type,
                                          const std::optional<std::string> &cache, guint length) {
    if (!type || has_line_break(*type) || (cache && has_line_break(*cache)))
        return std::nullopt;
    std::string block = "Content-Type: " + *type + "\r\n";
    if (length != 0)
        block += "Content-Length: " + std::to_string(length) + "\r\n";
    if (cache)
        block += "Cache-Control: " + *cache + "\r\n";
    return block + "\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t head[5] = {0, 0, 0, 0, 0};
    std::memcpy(head, data, size < 5 ? size : 5);
    const std::string_view rest =
        size > 5 ? std::string_view(reinterpret_cast<const char *>(data) + 5, size - 5)
                 : std::string_view();

    const bool cache_given = (head[0] & 1) != 0;
    const bool type_null = (head[0] & 2) != 0;
    const guint length = static_cast<guint>(head[1]) | static_cast<guint>(head[2]) << 8 |
                         static_cast<guint>(head[3]) << 16 | static_cast<guint>(head[4]) << 24;

    const std::size_t nul = rest.find('\0');
    std::optional<std::string> type;
    if (!type_null)
        type = std::string(rest.substr(0, nul));
    std::optional<std::string> cache;
    if (cache_given) {
        std::string_view after = nul == std::string_view::npos ? "" : rest.substr(nul + 1);
        cache = std::string(after.substr(0, after.find('\0')));
    }

    gchar *block = velto_create_response_header(type ? type->c_str() : nullptr,
                                                cache ? cache->c_str() : nullptr, length);
    const std::optional<std::string> expected = expected_block(type, cache, length);

    if (!expected) {
        if (block != nullptr)
            fail(type, cache, length, "refused input", "NULL", show(block));
        return 0;
    }
    if (block == nullptr)
        fail(type, cache, length, "block", show(*expected), "NULL");
    const std::string actual(block);
    g_free(block);
    if (actual != *expected)
        fail(type, cache, length, "block", show(*expected), show(actual));

    // The shape, independently of the expected text: lines ended by CR LF,
    // none carrying a CR or LF of its own, the last one empty, and each of
    // the others a known header.
    std::size_t start = 0;
    std::size_t lines = 0;
    for (;;) {
        const std::size_t end = actual.find("\r\n", start);
        if (end == std::string::npos) {
            if (start != actual.size())
                fail(type, cache, length, "block ends in CR LF", "CR LF", show(actual));
            break;
        }
        const std::string_view line = std::string_view(actual).substr(start, end - start);
        if (has_line_break(line))
            fail(type, cache, length, "no CR or LF inside a line", "none", show(line));
        const bool last = end + 2 == actual.size();
        if (last != line.empty())
            fail(type, cache, length, "only the last line is empty", "header lines then \"\"",
                 show(actual));
        if (!last && line.rfind("Content-Type: ", 0) != 0 &&
            line.rfind("Content-Length: ", 0) != 0 && line.rfind("Cache-Control: ", 0) != 0)
            fail(type, cache, length, "known header line", "Content-Type/Length or Cache-Control",
                 show(line));
        lines++;
        start = end + 2;
    }
    const std::size_t want = 2 + (length != 0 ? 1 : 0) + (cache ? 1 : 0);
    if (lines != want)
        fail(type, cache, length, "line count", std::to_string(want), std::to_string(lines));
    return 0;
}
