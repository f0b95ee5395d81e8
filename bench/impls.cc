// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
#include "impls.h"

#include <cstring>

#include <gmime/gmime.h>
#include <libsoup/soup.h>

#include "velto.h"

namespace bench {
namespace {

void no_init() {}

bool velto_parse(const char *text) {
    VeltoHeader header = {};
    if (!velto_parse_header(text, &header, nullptr))
        return false;
    velto_release_header(&header);
    return true;
}

// The reference floor: what any parser must spend to fill a VeltoHeader.
// One memchr walk counts the parameters, one more cuts them; the main value,
// the two arrays and one string per name and value are the only allocations.
// It skips the checks that make libvelto fail without allocating, so it is a
// lower bound to compare with, not a replacement.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

gchar *copy_trimmed(const char *begin, const char *end, bool unquote) {
    while (begin < end && is_space(*begin))
        begin++;
    while (end > begin && is_space(end[-1]))
        end--;
    if (unquote && end - begin >= 2 && *begin == '"' && end[-1] == '"') {
        begin++;
        end--;
    }
    const auto size = static_cast<gsize>(end - begin);
    auto *copy = static_cast<gchar *>(g_malloc(size + 1));
    std::memcpy(copy, begin, size);
    copy[size] = '\0';
    return copy;
}

bool floor_parse(const char *text) {
    gsize length = std::strlen(text);
    if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n')
        length -= 2;
    const char *end = text + length;
    const auto *semi = static_cast<const char *>(std::memchr(text, ';', length));
    const char *first_end = semi != nullptr ? semi : end;
    const auto *colon =
        static_cast<const char *>(std::memchr(text, ':', static_cast<gsize>(first_end - text)));

    VeltoHeader header = {};
    header.value = copy_trimmed(colon != nullptr ? colon + 1 : text, first_end, false);
    if (semi != nullptr) {
        guint count = 0;
        for (const char *p = semi; p != nullptr; p = static_cast<const char *>(std::memchr(
                                                     p + 1, ';', static_cast<gsize>(end - p - 1))))
            count++;
        header.param_names = g_new(gchar *, count + 1);
        header.param_values = g_new(gchar *, count + 1);
        const char *segment = semi + 1;
        for (guint i = 0; i < count; i++) {
            const auto rest = static_cast<gsize>(end - segment);
            const auto *next = static_cast<const char *>(std::memchr(segment, ';', rest));
            const char *segment_end = next != nullptr ? next : end;
            const auto *equals = static_cast<const char *>(
                std::memchr(segment, '=', static_cast<gsize>(segment_end - segment)));
            if (equals == nullptr) {
                header.param_names[i] = header.param_values[i] = nullptr;
                velto_release_header(&header);
                return false;
            }
            header.param_names[i] = copy_trimmed(segment, equals, true);
            header.param_values[i] = copy_trimmed(equals + 1, segment_end, true);
            segment = segment_end + 1;
        }
        header.param_names[count] = header.param_values[count] = nullptr;
        header.n_params = count;
    }
    velto_release_header(&header);
    return true;
}

// What libsoup 3 does for a Content-Type.  soup_message_headers_set_content_type
// keeps a copy of the value cut at the first ";" with the white space before
// it removed, checked to look like "type/subtype"; then
// soup_message_headers_get_content_type with a params argument parses the
// text after the first ";" with soup_header_parse_semi_param_list.  The
// header table lookup around both is left out, and so is the cutting of a
// "Content-Type:" line into name and value, which libsoup does elsewhere.
volatile bool soup_type_valid;

bool soup_parse(const char *text) {
    char *content_type = g_strdup(text);
    char *semi = std::strchr(content_type, ';');
    if (semi != nullptr) {
        char *p = semi;
        *semi = '\0';
        while (p - 1 > content_type && g_ascii_isspace(p[-1]))
            *(--p) = '\0';
    }
    const char *slash = std::strpbrk(content_type, " /");
    // libsoup drops a value that fails this check; the cost is the same.
    soup_type_valid = slash != nullptr && *slash == '/' && std::strpbrk(slash + 1, " /") == nullptr;

    const char *params_text = std::strchr(text, ';');
    GHashTable *params =
        soup_header_parse_semi_param_list(params_text != nullptr ? params_text + 1 : "");
    soup_header_free_param_list(params);
    g_free(content_type);
    return true;
}

void gmime_init() {
    g_mime_init();
}

bool gmime_parse(const char *text) {
    GMimeContentType *type = g_mime_content_type_parse(nullptr, text);
    if (type == nullptr)
        return false;
    g_object_unref(type);
    return true;
}

const Impl kImpls[] = {
    {"velto", "libvelto", true, no_init, velto_parse},
    {"floor", "floor (reference)", false, no_init, floor_parse},
    {"soup", "libsoup 3", true, no_init, soup_parse},
    {"gmime", "GMime 3", true, gmime_init, gmime_parse},
};

} // namespace

const Impl *impls(unsigned *count) {
    *count = sizeof kImpls / sizeof kImpls[0];
    return kImpls;
}

const Impl *find_impl(const char *name) {
    for (const Impl &impl : kImpls) {
        if (std::strcmp(impl.name, name) == 0)
            return &impl;
    }
    return nullptr;
}

} // namespace bench
