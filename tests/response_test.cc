// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// velto_create_response_header: the exact bytes of the block.
#include "test_support.h"

namespace {

using velto_test::Guard;
using velto_test::GuardedText;
using velto_test::kBothGuards;
using velto_test::to_string;

struct BlockCase {
    const char *content_type;
    const char *cache_control;
    guint content_length;
    const char *expected; // NULL when the composer must refuse
};

const BlockCase kBlockCases[] = {
    {"text/html", nullptr, 0, "Content-Type: text/html\r\n\r\n"},
    {"application/json", "no-cache", 42,
     "Content-Type: application/json\r\nContent-Length: 42\r\nCache-Control: no-cache\r\n\r\n"},
    {"text/plain", "max-age=60", 0,
     "Content-Type: text/plain\r\nCache-Control: max-age=60\r\n\r\n"},
    {"text/plain", nullptr, 7, "Content-Type: text/plain\r\nContent-Length: 7\r\n\r\n"},
    {"text/html", "", 0, "Content-Type: text/html\r\nCache-Control: \r\n\r\n"},
    {"", nullptr, 0, "Content-Type: \r\n\r\n"},
    {"a", nullptr, 4294967295u, "Content-Type: a\r\nContent-Length: 4294967295\r\n\r\n"},
    {"a", nullptr, 1000000000u, "Content-Type: a\r\nContent-Length: 1000000000\r\n\r\n"},
    {"a", nullptr, 10, "Content-Type: a\r\nContent-Length: 10\r\n\r\n"},
    {"a", nullptr, 1, "Content-Type: a\r\nContent-Length: 1\r\n\r\n"},
    // The three values in every order of length, so that a block sized with
    // one value's length in place of another's is too short for some row.
    {"text/html", "private, max-age=0, must-revalidate", 0,
     "Content-Type: text/html\r\nCache-Control: private, max-age=0, must-revalidate\r\n\r\n"},
    {"text/html", "private, max-age=0, must-revalidate", 7,
     "Content-Type: text/html\r\nContent-Length: 7\r\n"
     "Cache-Control: private, max-age=0, must-revalidate\r\n\r\n"},
    {"a", "no-store", 4294967295u,
     "Content-Type: a\r\nContent-Length: 4294967295\r\nCache-Control: no-store\r\n\r\n"},
    {"a", "max-age=31536000, immutable", 1234567890u,
     "Content-Type: a\r\nContent-Length: 1234567890\r\n"
     "Cache-Control: max-age=31536000, immutable\r\n\r\n"},
    {"text/css", "no-cache", 12345678u,
     "Content-Type: text/css\r\nContent-Length: 12345678\r\nCache-Control: no-cache\r\n\r\n"},
    {"application/octet-stream", "a", 1000000000u,
     "Content-Type: application/octet-stream\r\nContent-Length: 1000000000\r\n"
     "Cache-Control: a\r\n\r\n"},
    {"image/png", "", 4294967295u,
     "Content-Type: image/png\r\nContent-Length: 4294967295\r\nCache-Control: \r\n\r\n"},
    // Values go in byte for byte: not trimmed, quoted or escaped.
    {" text/html; charset=\"utf-8\" ", "\tprivate\xff", 3,
     "Content-Type:  text/html; charset=\"utf-8\" \r\nContent-Length: 3\r\n"
     "Cache-Control: \tprivate\xff\r\n\r\n"},
    {nullptr, nullptr, 0, nullptr},
    {nullptr, "no-cache", 42, nullptr},
    // A line break in a value would let the caller's input add headers or
    // start the body.
    {"text/html\r\nSet-Cookie: id=1", nullptr, 0, nullptr},
    {"text/html\nX: y", nullptr, 5, nullptr},
    {"text/html\r", nullptr, 0, nullptr},
    {"text/html", "no-cache\r\n\r\n<script>", 0, nullptr},
    {"text/html", "\n", 0, nullptr},
    {"text/html", "a\rb", 9, nullptr},
};

class Block : public ::testing::TestWithParam<BlockCase> {};

void PrintTo(const BlockCase &c, std::ostream *out) {
    *out << "type=" << (c.content_type ? c.content_type : "(null)")
         << " cache=" << (c.cache_control ? c.cache_control : "(null)")
         << " length=" << c.content_length;
}

// Each text lies against an unreadable page, after it and then before it, so
// that a read past either end faults; the two texts in each combination.
TEST_P(Block, HasExactlyTheseBytes) {
    const BlockCase &c = GetParam();
    auto check = [&c](const char *type, const char *cache) {
        gchar *block = velto_create_response_header(type, cache, c.content_length);
        if (c.expected == nullptr) {
            EXPECT_EQ(block, nullptr);
            return;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(block), std::string(c.expected));
        g_free(block);
    };
    if (c.content_type == nullptr) {
        check(nullptr, c.cache_control);
        return;
    }
    for (Guard type_guard : kBothGuards) {
        const GuardedText type(c.content_type, type_guard);
        if (c.cache_control == nullptr) {
            SCOPED_TRACE(std::string("type: ") + to_string(type_guard));
            check(type.get(), nullptr);
            continue;
        }
        for (Guard cache_guard : kBothGuards) {
            SCOPED_TRACE(std::string("type: ") + to_string(type_guard) +
                         ", cache: " + to_string(cache_guard));
            const GuardedText cache(c.cache_control, cache_guard);
            check(type.get(), cache.get());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Block, ::testing::ValuesIn(kBlockCases));

} // namespace
