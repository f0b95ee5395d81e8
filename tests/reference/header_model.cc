// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
#include "header_model.h"

namespace velto_model {

namespace {

constexpr int kNullHeader = 1;
constexpr int kInvalidString = 2;
constexpr int kMalformedHeader = 3;
constexpr int kMalformedParam = 5;

ParseResult failure(int code, std::string message) {
    ParseResult result;
    result.code = code;
    result.message = std::move(message);
    return result;
}

// The main value's segment: everything before the first ';', quotes or not.
std::string first_segment(const std::string &text) {
    return text.substr(0, text.find(';'));
}

// The parameter segments of `rest`, the text after the first ';'.  Each
// segment starts after a cutting ';' and normally ends at the next one.  When
// the segment has an '=' before that ';' and its value, past white space,
// opens with '"' that some later '"' closes, the segment instead ends at the
// first ';' after that closing quote (or at the end of the text).
std::vector<std::string> parameter_segments(const std::string &rest) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = rest.find(';', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::size_t equals = rest.find('=', start);
        if (equals != std::string::npos && equals < end) {
            std::size_t open = equals + 1;
            while (open < rest.size() && is_space(rest[open]))
                open++;
            if (open < rest.size() && rest[open] == '"') {
                const std::size_t close = rest.find('"', open + 1);
                if (close != std::string::npos) {
                    end = rest.find(';', close + 1);
                    if (end == std::string::npos)
                        end = rest.size();
                }
            }
        }
        segments.push_back(rest.substr(start, end - start));
        if (end == rest.size())
            return segments;
        start = end + 1;
    }
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string trim(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string unquote(std::string_view text) {
    std::string trimmed = trim(text);
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        return trimmed.substr(1, trimmed.size() - 2);
    return trimmed;
}

ParseResult parse_header(const char *header_string, bool record_given) {
    if (!record_given)
        return failure(kNullHeader, "Null http header struct is not allowed");
    if (header_string == nullptr)
        return failure(kInvalidString, "Null header string is not allowed");

    const std::string text(header_string);
    if (text.empty())
        return failure(kInvalidString, "Header string length must be larger than zero");

    // One trailing CR LF is not part of the value; anything else at the end
    // is left for trimming.
    std::string work = text;
    if (work.size() >= 2 && work.compare(work.size() - 2, 2, "\r\n") == 0)
        work.resize(work.size() - 2);

    if (work.empty())
        return failure(kMalformedHeader, "Header is incorrectly formatted or empty: " + text);

    ParseResult result;
    result.ok = true;

    // The main value: whatever follows the first ':' (a field name such as
    // "Content-Type:" is dropped), or the whole segment when there is none.
    const std::string first = first_segment(work);
    const std::size_t colon = first.find(':');
    result.value = trim(colon == std::string::npos ? first : first.substr(colon + 1));
    if (first.size() == work.size())
        return result;

    // Parameters: name and value on either side of the first '='.  The first
    // segment without one fails the whole parse.
    for (const std::string &segment : parameter_segments(work.substr(first.size() + 1))) {
        const std::size_t equals = segment.find('=');
        if (equals == std::string::npos)
            return failure(kMalformedParam,
                           "Header parameter is incorrectly formatted: " + segment);
        result.params.emplace_back(unquote(std::string_view(segment).substr(0, equals)),
                                   unquote(std::string_view(segment).substr(equals + 1)));
    }
    return result;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

std::optional<std::size_t> lookup(const Params &params, std::string_view name) {
    if (name.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < params.size(); i++) {
        if (ascii_iequal(params[i].first, name))
            return i;
    }
    return std::nullopt;
}

} // namespace velto_model
