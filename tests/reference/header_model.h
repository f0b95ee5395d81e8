// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// A second, deliberately plain implementation of velto_parse_header and
// velto_get_header_param_value, used as the oracle of the differential fuzzer
// and of the agreement test.  It works on std::string, makes no attempt at
// speed and shares no code with the library.
#ifndef VELTO_HEADER_MODEL_H
#define VELTO_HEADER_MODEL_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto_model {

using Params = std::vector<std::pair<std::string, std::string>>;

// What velto_parse_header is expected to report for one call.  On success
// `value` and `params` hold the record's contents and `code` is 0; on failure
// `code` and `message` hold the error that must be raised.
struct ParseResult {
    bool ok = false;
    std::string value;
    Params params;
    int code = 0;
    std::string message;
};

// The white space that the parser trims: space, tab, LF, FF and CR.
// Vertical tab and bytes above 127 are not white space.
bool is_space(char c);

// `text` without leading and trailing white space.
std::string trim(std::string_view text);

// A parameter name or value as stored: trimmed, then without one pair of
// surrounding double quotes when both ends carry one.
std::string unquote(std::string_view text);

// The expected result of velto_parse_header(header_string, record, error).
// `header_string` may be NULL; `record_given` false stands for a NULL record.
ParseResult parse_header(const char *header_string, bool record_given = true);

// ASCII case-insensitive equality, as g_ascii_strcasecmp() == 0.
bool ascii_iequal(std::string_view a, std::string_view b);

// The index of the parameter that velto_get_header_param_value(name) must
// return, or nullopt where it must return NULL.
std::optional<std::size_t> lookup(const Params &params, std::string_view name);

} // namespace velto_model

#endif
