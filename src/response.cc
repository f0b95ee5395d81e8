// The header block that begins a CGI response (RFC 3875, section 6.2).
#include "internal.h"

#include <cstring>

namespace {

constexpr std::string_view kContentType = "Content-Type: ";
constexpr std::string_view kContentLength = "Content-Length: ";
constexpr std::string_view kCacheControl = "Cache-Control: ";
constexpr std::string_view kLineEnd = "\r\n";

// Enough for the largest guint, 4294967295.
constexpr gsize kMaxDigits = 10;

// A CR or LF inside a value would end its line early and let the rest of the
// text pass as further header lines or as the start of the body.  Returns
// false for such a value; otherwise stores its length.
bool measure_line_value(const gchar *value, gsize *length) {
    *length = std::strcspn(value, "\r\n");
    return value[*length] == '\0';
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

char *append(char *out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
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

    char digits[kMaxDigits];
    std::string_view length_text;
    if (content_length != 0) {
        char *first = format_decimal(content_length, digits + kMaxDigits);
        length_text = std::string_view(first, static_cast<gsize>(digits + kMaxDigits - first));
    }

    // Measure first, so that the block is allocated once at its final size.
    gsize size = kContentType.size() + type_length + kLineEnd.size() + kLineEnd.size();
    if (content_length != 0)
        size += kContentLength.size() + length_text.size() + kLineEnd.size();
    if (cache_control != nullptr)
        size += kCacheControl.size() + cache_length + kLineEnd.size();

    auto *block = static_cast<gchar *>(g_malloc(size + 1));
    char *out = append(block, kContentType);
    out = append(out, std::string_view(content_type, type_length));
    out = append(out, kLineEnd);
    if (content_length != 0) {
        out = append(out, kContentLength);
        out = append(out, length_text);
        out = append(out, kLineEnd);
    }
    if (cache_control != nullptr) {
        out = append(out, kCacheControl);
        out = append(out, std::string_view(cache_control, cache_length));
        out = append(out, kLineEnd);
    }
    out = append(out, kLineEnd);
    *out = '\0';
    return block;
}
