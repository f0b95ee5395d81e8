// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// velto_create_response_header: the exact bytes of the block.
#include "test_support.h"

namespace {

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

TEST_P(Block, HasExactlyTheseBytes) {
    const BlockCase &c = GetParam();
    gchar *block = velto_create_response_header(c.content_type, c.cache_control, c.content_length);
    if (c.expected == nullptr) {
        EXPECT_EQ(block, nullptr);
        return;
    }
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block), std::string(c.expected));
    g_free(block);
}

// The same, with both texts at the very end of readable memory.
TEST_P(Block, ReadsNothingPastTheTexts) {
    const BlockCase &c = GetParam();
    if (c.content_type == nullptr)
        GTEST_SKIP() << "no text to place";
    const velto_test::GuardedText type(c.content_type);
    std::optional<velto_test::GuardedText> cache;
    if (c.cache_control != nullptr)
        cache.emplace(c.cache_control);
    gchar *block =
        velto_create_response_header(type.get(), cache ? cache->get() : nullptr, c.content_length);
    EXPECT_EQ(block == nullptr, c.expected == nullptr);
    if (block != nullptr) {
        EXPECT_EQ(std::string(block), std::string(c.expected));
    }
    g_free(block);
}

INSTANTIATE_TEST_SUITE_P(Cases, Block, ::testing::ValuesIn(kBlockCases));

} // namespace
