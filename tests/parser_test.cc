// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// velto_parse_header: what records come out of which texts, and how the
// parser fails.
#include "test_support.h"

#include <cstring>

using velto_test::expect_error;
using velto_test::Guard;
using velto_test::GuardedText;
using velto_test::kBothGuards;
using velto_test::Params;
using velto_test::params_of;
using velto_test::to_string;

namespace {

// One text that must parse, with the record expected from it. For "a; b=c=d" the row holds the
// value "a" and the single pair b and "c=d", since the split is at the first "=".
struct ParseCase {
    const char *description;
    // Built from a literal, so it ends at the first NUL and a row cannot hold one inside. A \x
    // escape takes in every hex digit that follows it, so a byte written before a letter from a to
    // f needs the literal split in two.
    std::string input;
    // An empty main value is written "" here, and the record must then hold an empty string, not
    // NULL.
    std::string value;
    // The pairs in the order of the text, {} for none. Names that repeat are listed each time: "a;
    // x=1; X=2; y=3; x=4" has four entries.
    Params params;
};

// Where a ";" cuts depends on whether a quote opened right after the "=" and its white space. In
// a; b="x; c="y" the quote opens after "b=" and closes before the y, so the ";" between them does
// not cut; the segment runs to the end, and its outer pair of quotes comes off to leave x; c="y.
// In the last row a vertical tab stands before the quote, which therefore opens nothing, and the
// ";" cuts the text into two parameters.
const ParseCase kParseCases[] = {
    {"main value alone", "text/html", "text/html", {}},
    {"field name and a final CR LF",
     "Content-Type: text/html; charset=UTF-8\r\n",
     "text/html",
     {{"charset", "UTF-8"}}},
    {"quoted boundary loses its quotes",
     "multipart/form-data; boundary=\"----WebKitFormBoundary7MA4YWxkTrZu0gW\"",
     "multipart/form-data",
     {{"boundary", "----WebKitFormBoundary7MA4YWxkTrZu0gW"}}},
    {"spaces inside quotes stay, spaces outside go",
     "a; b =  \"  c d  \"  ",
     "a",
     {{"b", "  c d  "}}},
    {"both sides of everything trimmed", " a ; b = c ", "a", {{"b", "c"}}},
    {"tabs, form feeds and line ends are white space",
     "\t\f text/plain\t;\tcharset\n=\r utf-8\t",
     "text/plain",
     {{"charset", "utf-8"}}},
    {"the first colon ends the field name", "x: y: z", "y: z", {}},
    {"a colon with no field name before it", "urn:a", "a", {}},
    {"field name alone gives an empty value", "Content-Type:", "", {}},
    {"a colon in a parameter is kept", "a; url=http://h:80/p", "a", {{"url", "http://h:80/p"}}},
    {"only the first = splits", "a; b=c=d", "a", {{"b", "c=d"}}},
    {"empty value", "a; b=", "a", {{"b", ""}}},
    {"empty name", "a; =c", "a", {{"", "c"}}},
    {"empty main value before parameters", "; a=b", "", {{"a", "b"}}},
    {"names repeat, order kept, nothing merged",
     "a; x=1; X=2; y=3; x=4",
     "a",
     {{"x", "1"}, {"X", "2"}, {"y", "3"}, {"x", "4"}}},
    {"names lose quotes too", "a; \"b\"=c", "a", {{"b", "c"}}},
    {"only one pair of quotes comes off", "a; b=\"\"c\"\"", "a", {{"b", "\"c\""}}},
    {"a lone quote stays", "a; b=\"", "a", {{"b", "\""}}},
    {"two quotes leave the empty string", "a; b=\"\"", "a", {{"b", ""}}},
    {"a quote at one end only stays", "a; b=\"c", "a", {{"b", "\"c"}}},
    {"single quotes are not stripped", "a; b='c'", "a", {{"b", "'c'"}}},
    {"backslashes are not special", "a; b=\"c\\\"", "a", {{"b", "c\\"}}},
    {"the main value is not unquoted", "\"text/html\"", "\"text/html\"", {}},
    {"vertical tab is not white space", "\va\v; b=\vc ", "\va\v", {{"b", "\vc"}}},
    {"bytes above 127 are kept as they are",
     "\xa0t\xc3\xa9xt\xa0; n\xff=\x85v\x85",
     "\xa0t\xc3\xa9xt\xa0",
     {{"n\xff", "\x85v\x85"}}},
    {"lone CR", "\r", "", {}},
    {"lone LF", "\n", "", {}},
    {"lone space", " ", "", {}},
    {"LF CR is not a line end pair", "\n\r", "", {}},
    {"second CR LF is trimmed as white space", "text/html\r\n\r\n", "text/html", {}},
    {"CR LF in the middle is white space", "a\r\n; b=c\r\n", "a", {{"b", "c"}}},
    {"lone CR at the end is trimmed", "a; b=c\r", "a", {{"b", "c"}}},
    // A ";" inside a quoted value is part of the value (RFC 9110 5.6.4): the
    // segment runs on to the closing quote and then to the next ";".
    {"quoted ';' in a file name",
     "form-data; name=\"file\"; filename=\"semi;colon.txt\"",
     "form-data",
     {{"name", "file"}, {"filename", "semi;colon.txt"}}},
    {"quoted '; b=c' adds no parameter",
     "form-data; name=\"f\"; filename=\"a; b=c.txt\"",
     "form-data",
     {{"name", "f"}, {"filename", "a; b=c.txt"}}},
    {"a field name cannot smuggle in a filename",
     "form-data; name=\"x; filename=evil.exe\"",
     "form-data",
     {{"name", "x; filename=evil.exe"}}},
    {"quoted value that starts with ';'",
     "text/html;charset=\";charset=GBK\"",
     "text/html",
     {{"charset", ";charset=GBK"}}},
    {"white space before the opening quote", "a; b= \t\"x;y\"", "a", {{"b", "x;y"}}},
    {"line-end bytes before the opening quote", "a; b=\r\n\f\"x;y\"", "a", {{"b", "x;y"}}},
    {"text after the closing quote runs to the next ';'",
     "a; b=\"x;y\" z; c=d",
     "a",
     {{"b", "\"x;y\" z"}, {"c", "d"}}},
    {"several quoted ';' and plain parameters",
     "a; p=\";\"; q=r; s=\";;\"",
     "a",
     {{"p", ";"}, {"q", "r"}, {"s", ";;"}}},
    {"backslash before a quote does not escape it",
     "a; b=\"x\\\"; c=\"y\"",
     "a",
     {{"b", "x\\"}, {"c", "y"}}},
    {"quotes close at the next quote wherever it is",
     "a; b=\"x; c=\"y\"",
     "a",
     {{"b", "x; c=\"y"}}},
    {"the final CR LF is dropped before the quote is sought",
     "a; b=\"x;y\"\r\n",
     "a",
     {{"b", "x;y"}}},
    {"the main value ignores quotes", "\"a; b=c\"", "\"a", {{"b", "c\""}}},
    {"an empty quoted value, then another parameter",
     "form-data; name=\"\"; filename=\"x.txt\"",
     "form-data",
     {{"name", ""}, {"filename", "x.txt"}}},
    {"a vertical tab before a quote: the ';' still cuts",
     "a; b=\v\"x;y\"=z",
     "a",
     {{"b", "\v\"x"}, {"y\"", "z"}}},
};

// Empty, as it only ties the row type to TEST_P; GetParam() then hands each test its row.
class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// GoogleTest would otherwise dump the case's bytes, padding included.
void PrintTo(const ParseCase &c, std::ostream *out) {
    *out << c.description;
}

// Each text lies against an unreadable page, after it and then before it, so
// that a read past either end faults; with and without an error location.
TEST_P(ParseTable, FillsTheRecord) {
    const ParseCase &c = GetParam();
    // Two placements, each parsed with and without an error location, make four parses of every
    // row.
    for (Guard guard : kBothGuards) {
        // Both placements parse the same bytes, so a failure message needs this to tell which one
        // it came from.
        SCOPED_TRACE(to_string(guard));
        const GuardedText text(c.input, guard);
        for (bool with_error : {true, false}) {
            // Zeroed anew for each parse, so that no result of the previous round can satisfy the
            // checks below.
            VeltoHeader header = {};
            GError *error = nullptr;
            // An assertion, not an expectation, because the checks below read a filled record. The
            // message is evaluated only on failure, and even then error may be NULL, as it is
            // whenever no location was passed.
            ASSERT_TRUE(velto_parse_header(text.get(), &header, with_error ? &error : nullptr))
                << (error != nullptr ? error->message : "");
            EXPECT_EQ(error, nullptr);
            // Must stop the test here: building a std::string from a NULL pointer in the next
            // check is undefined.
            ASSERT_NE(header.value, nullptr);
            EXPECT_EQ(std::string(header.value), c.value);
            EXPECT_EQ(header.n_params, c.params.size());
            EXPECT_EQ(params_of(header), c.params);
            // Belongs inside the inner loop, as each round fills a record of its own.
            velto_release_header(&header);
        }
    }
}

// Tests are named by row index from 0 (case0, case1), because the descriptions hold spaces and
// punctuation that GoogleTest does not accept in a test name. A row put in the middle renumbers
// those after it, so new rows at the end keep old names stable.
INSTANTIATE_TEST_SUITE_P(Values, ParseTable, ::testing::ValuesIn(kParseCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(Parse, LeavesTheInputUnchanged) {
    // A writable array, so that a parser that cut the text in place would show up as a difference
    // in the comparison. The text has outer white space, a field name, quotes and a final CR LF,
    // each of which the parser has to take off.
    char text[] = " Content-Type: a ; b = \"c\" \r\n";
    const std::string before = text;
    VeltoHeader header = {};
    ASSERT_TRUE(velto_parse_header(text, &header, nullptr));
    // Compares up to the first NUL in text, so a NUL written over a separator makes text shorter
    // and fails the check as well.
    EXPECT_EQ(before, text);
    // The record holds copies, not pointers into the caller's text.
    EXPECT_FALSE(header.value >= text && header.value < text + sizeof text);
    velto_release_header(&header);
}

// One text that must be refused, with the error it must give.
struct FailCase {
    const char *description;
    // A plain pointer where ParseCase has a std::string, which could not stand for NULL.
    const char *input; // NULL for a NULL text
    int code;
    // Compared whole, with the offending bytes at its end. A bad parameter is shown as cut, with
    // its white space but without the text's final CR LF; a text that is nothing but CR LF is
    // shown complete.
    std::string message;
};

// A segment without "=" is what fails most often here, and quotes decide where it starts. In a;
// b="x;y with a final CR LF, the CR LF goes first and the quote never closes, so the ";" cuts:
// b="x has its "=", y has none and is the one reported. In ;b="";" the main value is empty, the
// quotes close at once, and the second ";" leaves a lone quote as the bad segment.
const FailCase kFailCases[] = {
    {"NULL text", nullptr, VELTO_ERROR_INVALID_STRING, "Null header string is not allowed"},
    {"empty text", "", VELTO_ERROR_INVALID_STRING, "Header string length must be larger than zero"},
    {"only CR LF, quoted as passed", "\r\n", VELTO_ERROR_MALFORMED_HEADER,
     "Header is incorrectly formatted or empty: \r\n"},
    {"trailing semicolon: empty segment", "text/html;", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted: "},
    {"parameter without =, quoted untrimmed", "a; b", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted:  b"},
    {"leading space kept in the message", "text/html; charset", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted:  charset"},
    {"one bad parameter fails sound ones", "a; b=c; d; e=f", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted:  d"},
    {"the first bad segment is named", "a; x; y", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted:  x"},
    {"empty segment between parameters", "a; b=c;; d=e", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted: "},
    {"an unclosed quote cuts at the next ';'", "a; b=\"c;d", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted: d"},
    {"a quote inside a value does not open it", "a; b=x\"y;z\"", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted: z\""},
    {"quotes in the main value do not hold a ';'", "\"a;b\"", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted: b\""},
    {"a quoted name does not hold a ';'", "a; \"b;c\"=d", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted:  \"b"},
    {"a bad segment after a quoted ';' is quoted", "a; b=\"x;y\"; z", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted:  z"},
    {"an unclosed quote before the final CR LF", "a; b=\"x;y\r\n", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted: y"},
    {"final CR LF dropped before quoting", "a; b\r\n", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted:  b"},
    {"only one CR LF dropped", "a; b\r\n\r\n", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted:  b\r\n"},
    {"bytes quoted verbatim", "a;\t\xff \"", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted: \t\xff \""},
    {"an empty quoted value closes before the ';'", ";b=\"\";\"", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted: \""},
    {"a vertical tab before a quote opens nothing", ";b=\v\";\"", VELTO_ERROR_MALFORMED_PARAM,
     "Header parameter is incorrectly formatted: \""},
};

// Two tests use this fixture, so every row runs once against an empty record and once against a
// filled one.
class FailTable : public ::testing::TestWithParam<FailCase> {};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailCase.
void PrintTo(const FailCase &c, std::ostream *out) {
    *out << c.description;
}

// A text lies against an unreadable page, after it and then before it, so
// that a read past either end faults.  A NULL text has no bytes to place.
TEST_P(FailTable, ReportsTheError) {
    const FailCase &c = GetParam();
    // Shared by the NULL text and the guarded ones, so both get the same checks.
    auto check = [&c](const char *input) {
        VeltoHeader header = {};
        GError *error = nullptr;
        EXPECT_FALSE(velto_parse_header(input, &header, &error));
        expect_error(error, c.code, c.message);
        // The record started out zeroed and must still be so, even when sound parameters came
        // before the bad one. In "a; b=c; d; e=f" the pair b=c precedes the bad segment, yet no
        // value, count or array may appear.
        EXPECT_EQ(header.value, nullptr);
        EXPECT_EQ(header.n_params, 0u);
        EXPECT_EQ(header.param_names, nullptr);
        EXPECT_EQ(header.param_values, nullptr);
    };
    if (c.input == nullptr) {
        check(nullptr);
        return;
    }
    for (Guard guard : kBothGuards) {
        SCOPED_TRACE(to_string(guard));
        const GuardedText text(c.input, guard);
        check(text.get());
    }
}

// A record that holds an earlier result keeps it, pointers and all, whether
// or not the caller asked for the error.
TEST_P(FailTable, LeavesAFilledRecordAlone) {
    const FailCase &c = GetParam();
    VeltoHeader header = {};
    // Two parameters, so that the value, the count and both arrays all have something to lose.
    ASSERT_TRUE(velto_parse_header("text/plain; charset=utf-8; format=flowed", &header, nullptr));
    // A shallow copy: it shares its pointers with header, so only header may be released.
    const VeltoHeader before = header;
    // The same record goes through both failing calls; the second starts from whatever the first
    // left.
    for (bool with_error : {true, false}) {
        GError *error = nullptr;
        EXPECT_FALSE(velto_parse_header(c.input, &header, with_error ? &error : nullptr));
        if (with_error)
            expect_error(error, c.code, c.message);
        // Equal bytes show that the pointers and the count are the same ones. The two checks after
        // it read through those pointers, to show that the strings behind them have not changed
        // either.
        EXPECT_EQ(std::memcmp(&before, &header, sizeof header), 0);
        EXPECT_STREQ(header.value, "text/plain");
        // The parentheses around Params keep the macro from taking the commas inside the braces as
        // argument separators.
        EXPECT_EQ(params_of(header), (Params{{"charset", "utf-8"}, {"format", "flowed"}}));
    }
    velto_release_header(&header);
}

// Named by index as for ParseTable, so a row keeps its number in both tests of the fixture.
INSTANTIATE_TEST_SUITE_P(Inputs, FailTable, ::testing::ValuesIn(kFailCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// Apart from "text/html", these texts would each fail for a reason of their own; "\r\n", for one,
// gives VELTO_ERROR_MALFORMED_HEADER with a record. Getting the same NULL_HEADER error for all of
// them shows which check comes first.
TEST(Parse, NullRecordIsTestedFirst) {
    // The cast gives the list a single element type; a bare nullptr next to string literals would
    // leave it undeducible.
    for (const char *text : {static_cast<const char *>(nullptr), "", "\r\n", "a; b", "text/html"}) {
        GError *error = nullptr;
        EXPECT_FALSE(velto_parse_header(text, nullptr, &error));
        expect_error(error, VELTO_ERROR_NULL_HEADER, "Null http header struct is not allowed");
        // Without an error location the call must still return false, and not write through the
        // NULL.
        EXPECT_FALSE(velto_parse_header(text, nullptr, nullptr));
    }
}

TEST(Parse, SuccessLeavesTheErrorUntouched) {
    VeltoHeader header = {};
    GError *error = nullptr;
    ASSERT_TRUE(velto_parse_header("a; b=c", &header, &error));
    EXPECT_EQ(error, nullptr);
    velto_release_header(&header);
}

// Real Content-Type values as browsers and tools send them.
TEST(Parse, ValuesFromTheWire) {
    // Each row parses input and then looks up one parameter by name.
    const struct {
        const char *input;
        const char *value;
        // Often spelt in another case than in the text: BOUNDARY must find boundary, and DelSp
        // must find delsp behind two other parameters.
        const char *name;
        // NULL where the text has no such parameter. EXPECT_STREQ takes two NULLs as equal but
        // NULL and "" as different, so an absent parameter cannot pass for an empty one.
        const char *expected;
    } cases[] = {
        {"multipart/form-data; boundary=----WebKitFormBoundaryePkpFF7tjBAqx29L",
         "multipart/form-data", "BOUNDARY", "----WebKitFormBoundaryePkpFF7tjBAqx29L"},
        {"multipart/form-data; boundary=---------------------------9051914041544843365972754266",
         "multipart/form-data", "boundary",
         "---------------------------9051914041544843365972754266"},
        {"multipart/form-data; boundary=------------------------d74496d66958873e",
         "multipart/form-data", "Boundary", "------------------------d74496d66958873e"},
        {"application/x-www-form-urlencoded", "application/x-www-form-urlencoded", "charset",
         nullptr},
        {"application/json; charset=utf-8", "application/json", "Charset", "utf-8"},
        {"text/plain; charset=\"iso-8859-1\"; format=flowed; delsp=yes", "text/plain", "DelSp",
         "yes"},
    };
    for (const auto &c : cases) {
        VeltoHeader header = {};
        ASSERT_TRUE(velto_parse_header(c.input, &header, nullptr)) << c.input;
        EXPECT_STREQ(header.value, c.value);
        EXPECT_STREQ(velto_get_header_param_value(&header, c.name), c.expected) << c.input;
        velto_release_header(&header);
    }
}

// Content-Disposition lines of multipart/form-data parts as Chromium, Firefox
// and curl send them (RFC 7578 4.2): the browsers write ";" raw inside the
// quotes and percent-encode only '"', CR and LF; curl sends names as given.
TEST(Parse, ContentDispositionFromTheWire) {
    // Some rows carry the field name and some start at the value; both forms must give the main
    // value "form-data".
    const struct {
        const char *input;
        // The expected value of the parameter called "name", not a name to look up as in the test
        // above.
        const char *name;
        const char *filename; // NULL: a text field
    } cases[] = {
        {"Content-Disposition: form-data; name=\"file\"; filename=\"semi;colon.txt\"\r\n", "file",
         "semi;colon.txt"},
        {"Content-Disposition: form-data; name=\"upload\"; filename=\"Invoice; v=2.pdf\"", "upload",
         "Invoice; v=2.pdf"},
        {"form-data; name=\"x; filename=evil.exe\"", "x; filename=evil.exe", nullptr},
        {"form-data; name=\"f\"; filename=\"r\xc3\xa9sum\xc3\xa9; final.pdf\"", "f",
         "r\xc3\xa9sum\xc3\xa9; final.pdf"},
        {"form-data; name=\"f\"; filename=\"say %22hi%22; ok.txt\"", "f", "say %22hi%22; ok.txt"},
        {"form-data; name=\"comment\"", "comment", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        VeltoHeader header = {};
        GError *error = nullptr;
        // error->message is evaluated only when the parse fails, so the NULL left by a success is
        // not dereferenced.
        ASSERT_TRUE(velto_parse_header(c.input, &header, &error)) << error->message;
        EXPECT_STREQ(header.value, "form-data");
        // The exact count catches a parameter cut out of a quoted value. For name="x;
        // filename=evil.exe" it must be 1; a cut at the inner ";" would make it 2 and give the
        // part a file name that its sender only wrote inside the field name.
        EXPECT_EQ(header.n_params, c.filename != nullptr ? 2u : 1u);
        EXPECT_STREQ(velto_get_header_param_value(&header, "name"), c.name);
        EXPECT_STREQ(velto_get_header_param_value(&header, "filename"), c.filename);
        velto_release_header(&header);
    }
}

} // namespace
