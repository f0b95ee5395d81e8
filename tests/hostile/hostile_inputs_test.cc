// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Inputs a hostile or broken client can send: megabyte values, a hundred
// thousand parameters, every byte value, long runs of the bytes the parser
// treats specially, and a composed block of a megabyte (absurd body lengths
// are in the CONTENT_LENGTH table of environment_test.cc).
// Each must give exactly the documented result or error and leave nothing
// behind (the sanitizer and valgrind runs of this program check the latter).
#include "test_support.h"

#include <cstring>
#include <ostream>
#include <string>

using velto_test::expect_error;
using velto_test::params_of;
using velto_test::ScopedEnv;

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kRun = 100000;

const std::string kMalformedParam = "Header parameter is incorrectly formatted: ";

std::string repeat(const std::string &piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++)
        out += piece;
    return out;
}

// A record filled by an earlier parse; a failed parse must leave every field
// as it is, down to the pointers.
class FilledRecord {
  public:
    FilledRecord() {
        EXPECT_TRUE(velto_parse_header("kept/value; k=v", &header_, nullptr));
        before_ = header_;
    }
    ~FilledRecord() { velto_release_header(&header_); }
    VeltoHeader *get() { return &header_; }
    void expect_untouched() const {
        EXPECT_EQ(header_.value, before_.value);
        EXPECT_EQ(header_.n_params, before_.n_params);
        EXPECT_EQ(header_.param_names, before_.param_names);
        EXPECT_EQ(header_.param_values, before_.param_values);
        EXPECT_STREQ(header_.value, "kept/value");
        EXPECT_STREQ(velto_get_header_param_value(&header_, "k"), "v");
    }

  private:
    VeltoHeader header_ = {};
    VeltoHeader before_ = {};
};

// Parses text, expecting success; the caller releases the record.
VeltoHeader parse_ok(const std::string &text) {
    VeltoHeader header = {};
    GError *error = nullptr;
    EXPECT_TRUE(velto_parse_header(text.c_str(), &header, &error))
        << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    EXPECT_NE(header.value, nullptr);
    return header;
}

// Parses text into a filled record, expecting this failure and the record
// untouched.
void expect_parse_error(const std::string &text, int code, const std::string &message) {
    FilledRecord record;
    GError *error = nullptr;
    EXPECT_FALSE(velto_parse_header(text.c_str(), record.get(), &error));
    expect_error(error, code, message);
    record.expect_untouched();
}

// --- megabyte values ------------------------------------------------------

TEST(MegabyteHeader, ParameterValueOfOneMebibyte) {
    const std::string value(kMiB, 'a');
    VeltoHeader header = parse_ok("text/plain; x=" + value);
    EXPECT_STREQ(header.value, "text/plain");
    ASSERT_EQ(header.n_params, 1u);
    EXPECT_STREQ(header.param_names[0], "x");
    EXPECT_EQ(std::string(header.param_values[0]), value);
    EXPECT_EQ(velto_get_header_param_value(&header, "X"), header.param_values[0]);
    velto_release_header(&header);
}

TEST(MegabyteHeader, MainValueOfOneMebibyteWithLineEnd) {
    std::string value(kMiB, 'v');
    value[0] = 'x';
    value[kMiB - 1] = 'y';
    VeltoHeader header = parse_ok(value + "\r\n");
    EXPECT_EQ(std::string(header.value), value);
    params_of(header);
    velto_release_header(&header);
}

TEST(MegabyteHeader, MebibyteOfWhiteSpaceAroundFieldAndValue) {
    const std::string spaces = repeat(" \t\n\f\r", kMiB / 5);
    VeltoHeader header = parse_ok("Content-Type:" + spaces + "text/html" + spaces + ";" + spaces +
                                  "charset" + spaces + "=" + spaces + "utf-8" + spaces + "\r\n");
    EXPECT_STREQ(header.value, "text/html");
    EXPECT_EQ(params_of(header), (velto_test::Params{{"charset", "utf-8"}}));
    velto_release_header(&header);
}

TEST(MegabyteHeader, NameOfOneMebibyteIsFoundInAnyCase) {
    const std::string name(kMiB, 'n');
    VeltoHeader header = parse_ok("a; " + name + "=v");
    EXPECT_STREQ(velto_get_header_param_value(&header, std::string(kMiB, 'N').c_str()), "v");
    std::string almost(kMiB, 'n');
    almost[kMiB - 1] = 'm';
    EXPECT_EQ(velto_get_header_param_value(&header, almost.c_str()), nullptr);
    velto_release_header(&header);
}

TEST(MegabyteHeader, MalformedMebibyteParameterIsQuotedWhole) {
    const std::string segment = " " + std::string(kMiB, 'x');
    expect_parse_error("a;" + segment, VELTO_ERROR_MALFORMED_PARAM, kMalformedParam + segment);
}

// --- a hundred thousand parameters ------------------------------------------

std::string numbered_params(size_t count) {
    std::string text = "multipart/mixed";
    for (size_t i = 0; i < count; i++)
        text += "; p" + std::to_string(i) + "=v" + std::to_string(i);
    return text;
}

void expect_numbered_params(const VeltoHeader &header, size_t count) {
    ASSERT_EQ(header.n_params, count);
    ASSERT_NE(header.param_names, nullptr);
    ASSERT_NE(header.param_values, nullptr);
    EXPECT_EQ(header.param_names[count], nullptr);
    EXPECT_EQ(header.param_values[count], nullptr);
    for (size_t i : {size_t{0}, size_t{1}, count / 2, count - 2, count - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(header.param_names[i]), "p" + std::to_string(i));
        EXPECT_EQ(std::string(header.param_values[i]), "v" + std::to_string(i));
    }
    const std::string last = "P" + std::to_string(count - 1);
    EXPECT_EQ(velto_get_header_param_value(&header, last.c_str()), header.param_values[count - 1]);
    EXPECT_EQ(velto_get_header_param_value(&header, ("p" + std::to_string(count)).c_str()),
              nullptr);
}

TEST(ManyParameters, HundredThousandKeptInOrder) {
    VeltoHeader header = parse_ok(numbered_params(kRun));
    EXPECT_STREQ(header.value, "multipart/mixed");
    expect_numbered_params(header, kRun);
    velto_release_header(&header);
    EXPECT_EQ(header.n_params, 0u);
    EXPECT_EQ(header.param_names, nullptr);
    EXPECT_EQ(header.param_values, nullptr);
}

TEST(ManyParameters, RepeatedNameFindsTheFirst) {
    std::string text = "a";
    for (size_t i = 0; i < kRun; i++)
        text += i % 2 == 0 ? "; k=" + std::to_string(i) : "; K=" + std::to_string(i);
    VeltoHeader header = parse_ok(text);
    ASSERT_EQ(header.n_params, kRun);
    EXPECT_STREQ(velto_get_header_param_value(&header, "K"), "0");
    EXPECT_STREQ(header.param_names[kRun - 1], "K");
    EXPECT_EQ(std::string(header.param_values[kRun - 1]), std::to_string(kRun - 1));
    velto_release_header(&header);
}

TEST(ManyParameters, OneMalformedAtTheEndFailsThemAll) {
    expect_parse_error(numbered_params(kRun) + "; broken", VELTO_ERROR_MALFORMED_PARAM,
                       kMalformedParam + " broken");
}

TEST(ManyParameters, ThroughTheContentTypeVariable) {
    const ScopedEnv env("CONTENT_TYPE", numbered_params(kRun) + "\r\n");
    VeltoHeader header = {};
    GError *error = nullptr;
    ASSERT_TRUE(velto_get_content_type(&header, &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_STREQ(header.value, "multipart/mixed");
    expect_numbered_params(header, kRun);
    velto_release_header(&header);
}

// --- every byte value ---------------------------------------------------------

// The bytes g_strchug and g_strchomp remove; nothing else is white space.
bool is_white(unsigned char b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r';
}

std::string byte_text(unsigned char b) {
    return std::string(1, static_cast<char>(b));
}

// A byte inside a name and inside a value: only ";" and "=" mean anything
// there.
TEST(EveryByte, InsideNameAndValue) {
    for (unsigned b = 1; b <= 255; b++) {
        SCOPED_TRACE(testing::Message() << "byte " << b);
        const std::string c = byte_text(static_cast<unsigned char>(b));
        const std::string text = "m; n" + c + "n=v" + c + "v";
        if (b == ';') {
            expect_parse_error(text, VELTO_ERROR_MALFORMED_PARAM, kMalformedParam + " n");
            continue;
        }
        VeltoHeader header = parse_ok(text);
        EXPECT_STREQ(header.value, "m");
        if (b == '=')
            EXPECT_EQ(params_of(header), (velto_test::Params{{"n", "n=v=v"}}));
        else
            EXPECT_EQ(params_of(header), (velto_test::Params{{"n" + c + "n", "v" + c + "v"}}));
        velto_release_header(&header);
    }
}

// A byte on both sides of a name and of a value: white space is trimmed, one
// pair of double quotes comes off, ";" cuts and "=" splits at its first
// occurrence; every other byte, vertical tab and bytes above 127 included,
// stays.
TEST(EveryByte, AroundNameAndValue) {
    for (unsigned b = 1; b <= 255; b++) {
        SCOPED_TRACE(testing::Message() << "byte " << b);
        const std::string c = byte_text(static_cast<unsigned char>(b));
        const std::string text = "m; " + c + "n" + c + "=" + c + "v" + c;
        if (b == ';') {
            expect_parse_error(text, VELTO_ERROR_MALFORMED_PARAM, kMalformedParam + " ");
            continue;
        }
        VeltoHeader header = parse_ok(text);
        EXPECT_STREQ(header.value, "m");
        velto_test::Params expected;
        if (is_white(static_cast<unsigned char>(b)) || b == '"')
            expected = {{"n", "v"}};
        else if (b == '=')
            expected = {{"", "n===v="}};
        else
            expected = {{c + "n" + c, c + "v" + c}};
        EXPECT_EQ(params_of(header), expected);
        if (!expected[0].first.empty()) {
            EXPECT_STREQ(velto_get_header_param_value(&header, expected[0].first.c_str()),
                         expected[0].second.c_str());
        }
        velto_release_header(&header);
    }
}

// A byte on both sides of the main value: trimmed when white space, the
// first ":" drops what precedes it, ";" cuts; quotes are not stripped here.
TEST(EveryByte, AroundMainValue) {
    for (unsigned b = 1; b <= 255; b++) {
        SCOPED_TRACE(testing::Message() << "byte " << b);
        const std::string c = byte_text(static_cast<unsigned char>(b));
        const std::string text = c + "m" + c + "; k=v";
        if (b == ';') {
            expect_parse_error(text, VELTO_ERROR_MALFORMED_PARAM, kMalformedParam + "m");
            continue;
        }
        VeltoHeader header = parse_ok(text);
        std::string expected = c + "m" + c;
        if (is_white(static_cast<unsigned char>(b)))
            expected = "m";
        else if (b == ':')
            expected = "m:";
        EXPECT_EQ(std::string(header.value), expected);
        EXPECT_EQ(params_of(header), (velto_test::Params{{"k", "v"}}));
        velto_release_header(&header);
    }
}

TEST(EveryByte, AllBytesInOneValue) {
    // Every byte but ";" and "=", which would cut or split, and the white
    // space at the ends, which would be trimmed.
    std::string all;
    for (unsigned b = 1; b <= 255; b++)
        if (b != ';' && b != '=')
            all += static_cast<char>(b);
    const std::string inner = "x" + all + "x";
    VeltoHeader header = parse_ok("m; " + inner + "=" + inner);
    EXPECT_EQ(params_of(header), (velto_test::Params{{inner, inner}}));
    EXPECT_STREQ(velto_get_header_param_value(&header, inner.c_str()), inner.c_str());
    velto_release_header(&header);
}

// --- long runs of the special bytes -----------------------------------------

struct RunCase {
    const char *description;
    std::string input;
    std::string value;
    velto_test::Params params;
};

// GoogleTest would otherwise print the case as raw bytes, padding included.
void PrintTo(const RunCase &c, std::ostream *os) {
    *os << c.description;
}

class LongRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(LongRuns, Parse) {
    const RunCase &c = GetParam();
    VeltoHeader header = parse_ok(c.input);
    EXPECT_EQ(std::string(header.value), c.value);
    EXPECT_EQ(params_of(header), c.params);
    velto_release_header(&header);
}

const std::string kQuotes(kRun, '"');
const std::string kEquals(kRun, '=');

INSTANTIATE_TEST_SUITE_P(
    Hostile, LongRuns,
    ::testing::Values(
        RunCase{"equals signs as the main value", kEquals, kEquals, {}},
        RunCase{"equals signs as a parameter: empty name",
                "a; " + kEquals,
                "a",
                {{"", std::string(kRun - 1, '=')}}},
        RunCase{"equals signs after a name",
                "a; b" + kEquals,
                "a",
                {{"b", std::string(kRun - 1, '=')}}},
        RunCase{"quotes as the main value stay", kQuotes, kQuotes, {}},
        RunCase{"even run of quotes loses one pair",
                "a; " + kQuotes + "=" + kQuotes,
                "a",
                {{std::string(kRun - 2, '"'), std::string(kRun - 2, '"')}}},
        RunCase{"odd run of quotes loses one pair",
                "a; q=" + kQuotes + "\"",
                "a",
                {{"q", std::string(kRun - 1, '"')}}},
        RunCase{"CR LF pairs: one dropped, the rest trimmed", repeat("\r\n", kRun), "", {}},
        RunCase{"CR run", std::string(kRun, '\r'), "", {}},
        RunCase{"LF run", std::string(kRun, '\n'), "", {}},
        RunCase{"LF CR pairs", repeat("\n\r", kRun), "", {}},
        RunCase{
            "CR LF pairs after a parameter", "a; b=c" + repeat("\r\n", kRun), "a", {{"b", "c"}}},
        RunCase{"CR LF pairs around every piece",
                repeat("\r\n", kRun) + "a" + repeat("\r\n", kRun) + ";" + repeat("\r\n", kRun) +
                    "b" + repeat("\r\n", kRun) + "=" + repeat("\r\n", kRun) + "c",
                "a",
                {{"b", "c"}}},
        RunCase{"colons: the first ends the field name",
                std::string(kRun, ':'),
                std::string(kRun - 1, ':'),
                {}}),
    [](const auto &info) {
        std::string name;
        for (const char *p = info.param.description; *p != '\0'; p++)
            name += g_ascii_isalnum(*p) ? *p : '_';
        return name;
    });

TEST(LongRunErrors, Semicolons) {
    // The first parameter segment is empty, so the message ends in the colon
    // and its space.
    expect_parse_error(std::string(kRun, ';'), VELTO_ERROR_MALFORMED_PARAM, kMalformedParam);
    expect_parse_error("text/plain" + std::string(kRun, ';'), VELTO_ERROR_MALFORMED_PARAM,
                       kMalformedParam);
    expect_parse_error("a; b=c" + std::string(kRun, ';'), VELTO_ERROR_MALFORMED_PARAM,
                       kMalformedParam);
}

TEST(LongRunErrors, LineEnds) {
    expect_parse_error("\r\n", VELTO_ERROR_MALFORMED_HEADER,
                       "Header is incorrectly formatted or empty: \r\n");
    // The segment after ";" is quoted untrimmed, less the one CR LF dropped
    // from the end.
    expect_parse_error("a;" + repeat("\r\n", kRun), VELTO_ERROR_MALFORMED_PARAM,
                       kMalformedParam + repeat("\r\n", kRun - 1));
}

// Inside a closed quote a run of ";" is one value; an unclosed quote holds
// nothing, so the run is a run of empty segments.
TEST(LongRunErrors, SemicolonsInsideQuotes) {
    const std::string run(kRun, ';');
    VeltoHeader header = parse_ok("a; b=\"" + run + "\"; c=d");
    EXPECT_EQ(params_of(header), (velto_test::Params{{"b", run}, {"c", "d"}}));
    velto_release_header(&header);
    expect_parse_error("a; b=\"" + run, VELTO_ERROR_MALFORMED_PARAM, kMalformedParam);
}

// --- composed block ---------------------------------------------------------

TEST(HostileResponse, MebibyteContentTypeExactBytes) {
    std::string type(kMiB, 't');
    type[0] = 'a';
    type[kMiB - 1] = 'z';
    gchar *block = velto_create_response_header(type.c_str(), nullptr, 0);
    ASSERT_NE(block, nullptr);
    const std::string expected = "Content-Type: " + type + "\r\n\r\n";
    EXPECT_EQ(std::strlen(block), kMiB + 18);
    EXPECT_EQ(std::string(block), expected);
    g_free(block);
}

TEST(HostileResponse, MebibyteOfEveryLineAtOnce) {
    const std::string type(kMiB, 't');
    const std::string cache(kMiB, 'c');
    gchar *block = velto_create_response_header(type.c_str(), cache.c_str(), G_MAXUINT);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block), "Content-Type: " + type + "\r\nContent-Length: 4294967295\r\n" +
                                      "Cache-Control: " + cache + "\r\n\r\n");
    g_free(block);
}

TEST(HostileResponse, EveryByteButLineEndsPassesThrough) {
    std::string all;
    for (unsigned b = 1; b <= 255; b++)
        if (b != '\r' && b != '\n')
            all += static_cast<char>(b);
    gchar *block = velto_create_response_header(all.c_str(), all.c_str(), 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block), "Content-Type: " + all + "\r\nContent-Length: 1\r\n" +
                                      "Cache-Control: " + all + "\r\n\r\n");
    g_free(block);
}

TEST(HostileResponse, LineEndAnywhereInAMebibyteIsRefused) {
    const std::string plain(kMiB, 'x');
    for (size_t at : {size_t{0}, kMiB / 2, kMiB - 1}) {
        for (char line_end : {'\r', '\n'}) {
            SCOPED_TRACE(testing::Message() << "offset " << at << " byte " << int{line_end});
            std::string bad = plain;
            bad[at] = line_end;
            EXPECT_EQ(velto_create_response_header(bad.c_str(), nullptr, 42), nullptr);
            EXPECT_EQ(velto_create_response_header(plain.c_str(), bad.c_str(), 42), nullptr);
            EXPECT_EQ(velto_create_response_header(bad.c_str(), bad.c_str(), 0), nullptr);
        }
    }
}

} // namespace
