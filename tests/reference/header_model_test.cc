// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The reference model and the library, run side by side over the documented
// behaviour of the parser and of lookup.  Each case carries its answer, so
// that a fault in the model shows up here and not as a fuzzer "mismatch".
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "header_model.h"
#include "velto.h"

namespace velto_model {
// Lets GoogleTest print results in its failure messages.
void PrintTo(const ParseResult &r, std::ostream *os) {
    // A failure prints its code and message alone, although operator== compares all five fields.
    if (!r.ok) {
        *os << "error " << r.code << " \"" << r.message << "\"";
        return;
    }
    *os << "ok \"" << r.value << "\" [";
    for (const auto &[name, value] : r.params)
        *os << " \"" << name << "\"=\"" << value << "\"";
    *os << " ]";
}
// Both functions live in velto_model so that argument-dependent lookup finds them from inside
// GoogleTest. Parameters compare in order, so B=1, b=2 is not equal to b=2, B=1.
bool operator==(const ParseResult &a, const ParseResult &b) {
    return a.ok == b.ok && a.value == b.value && a.params == b.params && a.code == b.code &&
           a.message == b.message;
}
} // namespace velto_model

namespace {

using velto_model::Params;
using velto_model::ParseResult;

// Leaves code and message as a new ParseResult has them. library_parse does the same on success,
// so the two compare equal.
ParseResult ok(std::string value, Params params = {}) {
    ParseResult r;
    r.ok = true;
    r.value = std::move(value);
    r.params = std::move(params);
    return r;
}

// Sets neither ok nor value nor params: an expected failure equals a reported one only if that one
// carries no value and no parameters.
ParseResult err(int code, std::string message) {
    ParseResult r;
    r.code = code;
    r.message = std::move(message);
    return r;
}

// Both prefixes must be defined before kCases, whose initialisers use them. A case appends the
// offending segment just as it stands in the text: for "a; b" that is " b", so the message has two
// spaces after the colon.
const std::string kParam = "Header parameter is incorrectly formatted: ";
const std::string kEmpty = "Header is incorrectly formatted or empty: ";

// What the library reports, in the model's terms.
ParseResult library_parse(const char *text, bool record_given) {
    VeltoHeader record = {};
    GError *error = nullptr;
    ParseResult r;
    r.ok = velto_parse_header(text, record_given ? &record : nullptr, &error);
    if (r.ok) {
        EXPECT_EQ(error, nullptr);
        // The value and each pair are copied into r while the record is still filled, so the
        // result outlives the release below.
        r.value = record.value;
        for (guint i = 0; i < record.n_params; i++)
            r.params.emplace_back(record.param_names[i], record.param_values[i]);
        velto_release_header(&record);
    } else {
        EXPECT_NE(error, nullptr);
        // EXPECT_NE records a failure but does not return, so this test keeps a missing error from
        // being dereferenced.
        if (error != nullptr) {
            EXPECT_EQ(error->domain, g_quark_from_string("velto"));
            r.code = error->code;
            r.message = error->message;
        }
        g_clear_error(&error);
    }
    return r;
}

// The flag comes last and has a default, so only the rows about a NULL record spell it out.
struct Case {
    const char *what;
    std::optional<std::string> text; // nullopt: a NULL text
    ParseResult expected;
    bool record_given = true;
};

// The rows use code 1 for a NULL record, 2 for a NULL or empty text, 3 for a lone CR LF and 5 for
// a segment without "=". A ";" is held only in quotes that open the value. In ";b=\"\";\"" the
// quotes close at once, the next ";" cuts, and the lone quote left over has no "=": code 5. In "a;
// b=\"x;y\" z; c=d" the ";" is held, but " z" follows the closing quote, so the value keeps its
// quotes.
const Case kCases[] = {
    {"plain value", "text/html", ok("text/html")},
    {"field name, parameter, CR LF", "Content-Type: text/html; charset=UTF-8\r\n",
     ok("text/html", {{"charset", "UTF-8"}})},
    {"quoted boundary", "multipart/form-data; boundary=\"AaB03x\"",
     ok("multipart/form-data", {{"boundary", "AaB03x"}})},
    {"spaces inside quotes kept", "a; b = \"  c d \"  ", ok("a", {{"b", "  c d "}})},
    {"everything trimmed", " a ; b = c ", ok("a", {{"b", "c"}})},
    {"first colon ends the field name", "x: y: z", ok("y: z")},
    {"colon in a bare value", "urn:a", ok("a")},
    {"field name alone", "Content-Type:", ok("")},
    {"value holds '='", "a; b=c=d", ok("a", {{"b", "c=d"}})},
    {"empty value", "a; b=", ok("a", {{"b", ""}})},
    {"empty name", "a; =c", ok("a", {{"", "c"}})},
    {"names repeat, order kept", "a; B=1; b=2", ok("a", {{"B", "1"}, {"b", "2"}})},
    {"main value not unquoted", "\"text/html\"", ok("\"text/html\"")},
    {"quoted name", "a; \"b\"=\"c\"", ok("a", {{"b", "c"}})},
    {"one pair of quotes only", "a; b=\"\"c\"\"", ok("a", {{"b", "\"c\""}})},
    {"empty quotes", "a; b=\"\"", ok("a", {{"b", ""}})},
    {"lone quote kept", "a; b=\"", ok("a", {{"b", "\""}})},
    {"inner text not trimmed again", "a; b=\" \"x\" \"", ok("a", {{"b", " \"x\" "}})},
    {"single quotes kept", "a; b='c'", ok("a", {{"b", "'c'"}})},
    {"backslash not special", "a; b=\"c\\\"", ok("a", {{"b", "c\\"}})},
    {"';' in quotes kept, with '='", "a; b=\"x;y=z\"", ok("a", {{"b", "x;y=z"}})},
    {"';' in quotes kept", "a; b=\"x;y\"", ok("a", {{"b", "x;y"}})},
    {"quote after white space opens", "a; b= \t\"x;y\"", ok("a", {{"b", "x;y"}})},
    {"after the closing quote, to the next ';'", "a; b=\"x;y\" z; c=d",
     ok("a", {{"b", "\"x;y\" z"}, {"c", "d"}})},
    {"empty quotes, then another parameter", "form-data; name=\"\"; filename=\"x.txt\"",
     ok("form-data", {{"name", ""}, {"filename", "x.txt"}})},
    {"empty quotes close before the ';'", ";b=\"\";\"", err(5, kParam + "\"")},
    {"vertical tab before a quote opens nothing", ";b=\v\";\"", err(5, kParam + "\"")},
    {"vertical tab before a quote, ';' cuts", "a; b=\v\"x;y\"=z",
     ok("a", {{"b", "\v\"x"}, {"y\"", "z"}})},
    {"unclosed quote cuts", "a; b=\"c;d", err(5, kParam + "d")},
    {"quote inside a value opens nothing", "a; b=x\"y;z\"", err(5, kParam + "z\"")},
    {"quotes in the main value hold nothing", "\"a;b\"", err(5, kParam + "b\"")},
    {"quoted name holds nothing", "a; \"b;c\"=d", err(5, kParam + " \"b")},
    {"CR", "\r", ok("")},
    {"LF", "\n", ok("")},
    {"space", " ", ok("")},
    {"two CR LF pairs", "text/html\r\n\r\n", ok("text/html")},
    {"CR LF pair inside", "a\r\n; b=c\r\n", ok("a", {{"b", "c"}})},
    {"tab, FF and CR LF trimmed", "\f\ttext/html \t\n; b=\f1\r", ok("text/html", {{"b", "1"}})},
    {"vertical tab is not white space", "\vtext\v; b=\v1", ok("\vtext\v", {{"b", "\v1"}})},
    {"bytes above 127 are not white space", "\xa0x\xa0; \x85n\x85=v",
     ok("\xa0x\xa0", {{"\x85n\x85", "v"}})},
    {"lone CR LF", "\r\n", err(3, kEmpty + "\r\n")},
    {"empty text", "", err(2, "Header string length must be larger than zero")},
    {"NULL text", std::nullopt, err(2, "Null header string is not allowed")},
    {"NULL record tested first", std::nullopt, err(1, "Null http header struct is not allowed"),
     false},
    {"NULL record, good text", "text/html", err(1, "Null http header struct is not allowed"),
     false},
    {"trailing ';'", "text/html;", err(5, kParam)},
    {"';' alone", ";", err(5, kParam)},
    {"no '=' quoted untrimmed", "a; b", err(5, kParam + " b")},
    {"two spaces kept in the message", "text/html; charset", err(5, kParam + " charset")},
    {"first offending segment named", "a; b=1;  c ; d=2; e", err(5, kParam + "  c ")},
    {"one bad parameter fails all", "multipart/form-data; boundary=x; junk",
     err(5, kParam + " junk")},
    {"CR LF before a bad parameter dropped", "a; b\r\n", err(5, kParam + " b")},
    {"only the final CR LF dropped", "a; b\r\n\r\n", err(5, kParam + " b\r\n")},
    {"format characters copied", "a; %s%d", err(5, kParam + " %s%d")},
};

TEST(ReferenceModel, ModelAndLibraryGiveTheDocumentedAnswers) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const char *text = c.text ? c.text->c_str() : nullptr;
        // Each side is held against the written answer and not against the other, so a failure
        // tells which of the two is wrong.
        EXPECT_EQ(velto_model::parse_header(text, c.record_given), c.expected);
        EXPECT_EQ(library_parse(text, c.record_given), c.expected);
    }
}

// The parser copies names and values by size class (up to 3 bytes, 4 to 8,
// more in steps of 8) and keeps the first parameters it checks for filling
// the record, walking on for the rest.  Every size up to 40, quoted or not,
// and lists around the number kept, with a ";" inside quotes and a bad
// segment on either side of it, must give the model's answer.
TEST(ReferenceModel, EverySizeAndListLengthAgreesWithTheModel) {
    // Collects 400 texts: two for each of the 41 sizes, and three for each position of the quoted
    // parameter in lists of 15, 16, 17, 18 and 40.
    std::vector<std::string> texts;
    for (std::size_t size = 0; size <= 40; size++) {
        std::string bytes;
        // Steps of 7 modulo 26 repeat no letter within 26 bytes, and the size shifts the start, so
        // a byte dropped or copied from the wrong place shows. Size 3 gives offsets 3, 10 and 17:
        // "dkr".
        for (std::size_t i = 0; i < size; i++)
            bytes += static_cast<char>('a' + (i * 7 + size) % 26);
        texts.push_back("t/" + bytes + "; " + bytes + "=" + bytes);
        // The same bytes again, now with white space to trim, quotes to strip and a final CR LF to
        // drop. Size 0 gives an empty name and value in both forms.
        texts.push_back(" " + bytes + " ;\"" + bytes + "\" = \"" + bytes + "\"\r\n");
    }
    for (const unsigned n : {15U, 16U, 17U, 18U, 40U}) {
        // Moves the one quoted parameter through every position of the list, so it falls before,
        // at and after any limit on the number kept.
        for (unsigned special = 0; special < n; special++) {
            std::string list = "multipart/mixed";
            std::string bad_after = list; // a bad segment right after the quoted one
            for (unsigned i = 0; i < n; i++) {
                const std::string index = std::to_string(i);
                // Cutting at the inner ";" would leave q2="x and y=2", which both hold an "=". The
                // parse would then succeed with one parameter too many, which only the comparison
                // with the model reveals.
                const std::string param = i == special ? "; q" + index + "=\"x;y=" + index + "\""
                                                       : "; p" + index + "=v" + index;
                list += param;
                bad_after += param + (i == special ? "; bad" : "");
            }
            texts.push_back(list);
            texts.push_back(list + "; bad");
            // For the last position this is the same text as the one before it; for the others,
            // good parameters follow the bad segment.
            texts.push_back(bad_after);
        }
    }
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        // No answer is written down for these texts: the test shows agreement, and relies on the
        // table above for the model being right.
        EXPECT_EQ(library_parse(text.c_str(), true), velto_model::parse_header(text.c_str()));
    }
}

struct LookupCase {
    const char *text;
    const char *name;
    const char *expected; // NULL: not found
};

TEST(ReferenceModel, LookupFindsTheFirstCaseInsensitiveMatch) {
    const LookupCase cases[] = {
        {"text/html; charset=utf-8", "CHARSET", "utf-8"},
        {"a; B=1; b=2", "b", "1"},
        {"a; b=1; B=2", "B", "1"},
        {"a; x=0; Boundary=1; boundary=2", "bOUNDARY", "1"},
        {"a; =x", "", nullptr},
        {"text/html", "charset", nullptr},
        {"a; b=1", "bb", nullptr},
        {"a; \xc4=1", "\xe4", nullptr}, // case folding is ASCII only
        {"a; [=1", "{", nullptr},       // '[' and '{' differ by 0x20 but are not letters
    };
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.name);
        const ParseResult parsed = velto_model::parse_header(c.text);
        // Stops the test here, as the parameters of a failed parse would make the lookup below
        // meaningless.
        ASSERT_TRUE(parsed.ok);
        const auto index = velto_model::lookup(parsed.params, c.name);
        EXPECT_EQ(index.has_value(), c.expected != nullptr);
        // Needs both, so that a disagreement already reported above does not lead to reading
        // through an empty index or a NULL answer.
        if (index && c.expected) {
            EXPECT_EQ(parsed.params[*index].second, c.expected);
        }

        VeltoHeader record = {};
        ASSERT_TRUE(velto_parse_header(c.text, &record, nullptr));
        const gchar *found = velto_get_header_param_value(&record, c.name);
        if (index) {
            // Both sides are char pointers, so this compares addresses and not text: the library
            // must return the very entry at the model's index. For "a; B=1; b=2" and "b" that is
            // entry 0. It must run before the record is released.
            EXPECT_EQ(found, record.param_values[*index]); // lent, not copied
        } else {
            EXPECT_EQ(found, nullptr);
        }
        velto_release_header(&record);
    }
}

} // namespace
