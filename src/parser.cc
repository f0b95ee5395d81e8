// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// The header value parser: "[Name:] value *( ";" name "=" value ) [CR LF]".
//
// The parser works on views of the caller's text and copies out only what the
// record keeps: the main value, the two arrays and one string per name and
// per value.  Every parameter is checked before the first allocation, so a
// failed parse allocates nothing but its GError and never touches the record.
#include "internal.h"

#include <cstring>

namespace {

// Moves n bytes, 1 to 8 of them, as at most two loads and two stores: the
// fixed-size copies become plain moves.  For n that is not a power of two the
// two halves overlap, which is harmless since nothing is written back to the
// source.
template <gsize kWord> void move_word(char *to, const char *from) {
    char word[kWord];
    __builtin_memcpy(word, from, kWord);
    __builtin_memcpy(to, word, kWord);
}

void move_short(char *to, const char *from, gsize n) {
    if (n >= 4) {
        move_word<4>(to, from);
        move_word<4>(to + n - 4, from + n - 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

} // namespace

// Copies n bytes eight at a time, the last eight overlapping the ones before
// when n is not a multiple of eight, and never reads or writes outside the n
// bytes.  This is what memcpy does for short sizes, without the call: names,
// values and header lines are mostly under 40 bytes, and g_strndup, which
// the parser used before, spent three times the instructions on them (its
// strncpy looks for a NUL that a view never holds).  Importing memcpy instead
// would make the loader look up and check its GLIBC_2.14 version in every
// process that loads the library, which costs a CGI program more than the
// copies of one request.
void velto_copy_bytes(char *to, const char *from, gsize n) noexcept {
    if (n <= 8) {
        move_short(to, from, n);
        return;
    }
    for (gsize done = 0; done < n - 8; done += 8) {
        move_word<8>(to + done, from + done);
        // Compilers turn a copying loop back into a call of memcpy; the
        // empty statement hides the offset from them and costs nothing.
        __asm__("" : "+r"(done));
    }
    move_word<8>(to + n - 8, from + n - 8);
}

gchar *velto_copy_view(std::string_view text) noexcept {
    const gsize n = text.size();
    auto *copy = static_cast<gchar *>(g_malloc(n + 1));
    velto_copy_bytes(copy, text.data(), n);
    copy[n] = '\0';
    return copy;
}

namespace {

// The bytes that GLib's g_strchug and g_strchomp remove.  Vertical tab and
// bytes above 127 are not white space here.
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Offset of the first c in text, or text.size() when there is none.  Views
// are cut with their constructor rather than substr(), whose range check
// would pull libstdc++'s exception helpers into the link.
gsize find_byte(std::string_view text, char c) {
    const void *hit = std::memchr(text.data(), c, text.size());
    return hit != nullptr ? static_cast<gsize>(static_cast<const char *>(hit) - text.data())
                          : text.size();
}

// Walks the parameter segments of a text (everything after the main
// value's ";"), empty ones included.  A segment ends at the next ";" unless
// its value opens with a double quote that is closed later in the text: then
// it runs on past every ";" up to the closing quote and on to the next ";"
// after it, since RFC 9110 (5.6.4, 5.6.6) and RFC 7578 allow ";" inside a
// quoted value.  Backslashes are not special.  A segment without "=" ends at
// the next ";" whatever it holds.
class Segments {
  public:
    explicit Segments(std::string_view text) : rest_(text) {}

    // Sets *segment and *equals, the offset of the segment's first "=" (or
    // the segment's size when it has none).
    bool next(std::string_view *segment, gsize *equals) {
        if (done_)
            return false;
        gsize end = find_byte(rest_, ';');
        *equals = find_byte(std::string_view(rest_.data(), end), '=');
        if (*equals < end)
            end = quoted_end(*equals, end);
        *segment = std::string_view(rest_.data(), end);
        if (end == rest_.size())
            done_ = true;
        else
            rest_.remove_prefix(end + 1);
        return true;
    }

  private:
    // Where a segment whose first "=" is at equals ends, given that its
    // plain end (the next ";") is at end.
    gsize quoted_end(gsize equals, gsize end) const {
        gsize open = equals + 1;
        while (open < end && is_space(rest_[open]))
            open++;
        if (open == end || rest_[open] != '"')
            return end;
        // A quote that closes before the ";" leaves the segment as it is; the
        // common case, and it costs one short scan.
        const std::string_view inside(rest_.data() + open + 1, end - open - 1);
        if (find_byte(inside, '"') < inside.size())
            return end;
        const std::string_view after(rest_.data() + end, rest_.size() - end);
        const gsize close = find_byte(after, '"');
        if (close == after.size())
            return end;
        const gsize past = end + close + 1;
        return past + find_byte(std::string_view(rest_.data() + past, rest_.size() - past), ';');
    }

    std::string_view rest_;
    bool done_ = false;
};

// Trims a parameter name or value, then strips one pair of surrounding double
// quotes.  The text inside the quotes is kept as it is; backslashes are not
// special.
std::string_view unquote_header_param(std::string_view text) {
    text = trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text.remove_prefix(1);
        text.remove_suffix(1);
    }
    return text;
}

// The main value: the first segment less everything up to and including its
// first ":", trimmed.  Returns a new string.
gchar *parse_header_field_value(const gchar *field_string, gsize length) {
    VELTO_RETURN_VAL_IF_FAIL(field_string != NULL, nullptr);

    std::string_view field(field_string, length);
    const gsize colon = find_byte(field, ':');
    if (colon < field.size())
        field.remove_prefix(colon + 1);
    return velto_copy_view(trim(field));
}

// Fills out->n_params, out->param_names and out->param_values from the
// parameter segments in params (the text after the first ";").  Fails with
// code 5, allocating nothing, when a segment holds no "=".
gboolean split_header_params(const gchar *params, gsize length, VeltoHeader *out, GError **error) {
    VELTO_RETURN_VAL_IF_FAIL(params != NULL, FALSE);

    // The checking walk keeps the first kKept segments it cuts, so that
    // filling the record does not scan them again; the walker is kept where
    // it stood after them, and goes on from there for any further segments.
    // Real values have a handful of parameters: the array on the stack holds
    // all of them, and a longer list costs one more walk over its tail only.
    struct Cut {
        std::string_view segment;
        gsize equals;
    };
    constexpr guint kKept = 16;
    Cut kept[kKept];

    const std::string_view text(params, length);
    std::string_view segment;
    gsize equals = 0;
    guint count = 0;
    Segments check(text);
    Segments rest = check;
    while (check.next(&segment, &equals)) {
        if (equals == segment.size()) {
            velto_set_error_quoting(error, VELTO_ERROR_MALFORMED_PARAM,
                                    "Header parameter is incorrectly formatted: ", segment);
            return FALSE;
        }
        if (count < kKept) {
            kept[count] = {segment, equals};
            rest = check;
        }
        count++;
    }

    // The value may itself hold "=": only the first one splits.
    gchar **names = g_new(gchar *, gsize{count} + 1);
    gchar **values = g_new(gchar *, gsize{count} + 1);
    for (guint i = 0; i < count; i++) {
        if (i < kKept) {
            segment = kept[i].segment;
            equals = kept[i].equals;
        } else {
            rest.next(&segment, &equals);
        }
        const std::string_view name(segment.data(), equals);
        const std::string_view value(segment.data() + equals + 1, segment.size() - equals - 1);
        names[i] = velto_copy_view(unquote_header_param(name));
        values[i] = velto_copy_view(unquote_header_param(value));
    }
    names[count] = nullptr;
    values[count] = nullptr;

    out->n_params = count;
    out->param_names = names;
    out->param_values = values;
    return TRUE;
}

} // namespace

gboolean velto_parse_header_text(const gchar *header_string, VeltoHeader *header,
                                 GError **error) noexcept {
    if (header == nullptr) {
        velto_set_error(error, VELTO_ERROR_NULL_HEADER, kNullHeaderMessage);
        return FALSE;
    }
    if (header_string == nullptr) {
        velto_set_error(error, VELTO_ERROR_INVALID_STRING, "Null header string is not allowed");
        return FALSE;
    }
    gsize length = std::strlen(header_string);
    if (length == 0) {
        velto_set_error(error, VELTO_ERROR_INVALID_STRING,
                        "Header string length must be larger than zero");
        return FALSE;
    }
    // One final CR LF ends a header line as it arrives from the wire.  Any
    // further line-end bytes are left to the trimming.
    if (length >= 2 && header_string[length - 2] == '\r' && header_string[length - 1] == '\n')
        length -= 2;
    if (length == 0) {
        velto_set_error_quoting(error, VELTO_ERROR_MALFORMED_HEADER,
                                "Header is incorrectly formatted or empty: ", header_string);
        return FALSE;
    }

    const std::string_view text(header_string, length);
    const gsize first_end = find_byte(text, ';');

    VeltoHeader params = {};
    if (first_end < length &&
        !split_header_params(header_string + first_end + 1, length - first_end - 1, &params, error))
        return FALSE;

    gchar *value = parse_header_field_value(header_string, first_end);
    if (value == nullptr) {
        g_strfreev(params.param_names);
        g_strfreev(params.param_values);
        velto_set_error_quoting(
            error, VELTO_ERROR_MALFORMED_FIELD,
            "Header field is incorrectly formatted: ", std::string_view(header_string, first_end));
        return FALSE;
    }

    header->value = value;
    header->n_params = params.n_params;
    header->param_names = params.param_names;
    header->param_values = params.param_values;
    return TRUE;
}

gboolean velto_parse_header(const gchar *header_string, VeltoHeader *header, GError **error) {
    return velto_parse_header_text(header_string, header, error);
}
