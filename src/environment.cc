// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Readers of the CGI/1.1 request meta-variables (RFC 3875, section 4.1).
//
// Each reader looks at the environment at the moment of the call and works
// on its own copy of the value, which it frees on every path.
#include "internal.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct GFree {
    void operator()(gchar *text) const noexcept { g_free(text); }
};
using OwnedString = std::unique_ptr<gchar, GFree>;

OwnedString copy_variable(const char *name) {
    return OwnedString(g_strdup(std::getenv(name)));
}

bool is_unset_or_empty(const OwnedString &value) {
    return !value || value.get()[0] == '\0';
}

// strtoul accepts a minus sign and negates the magnitude, which would turn
// "-2" into a body of exabytes.  The white space skipped here is the one
// strtoul itself skips.
bool starts_with_minus(const gchar *text) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        text++;
    return *text == '-';
}

} // namespace

gchar *velto_get_request_method(GError **error) {
    OwnedString method = copy_variable("REQUEST_METHOD");
    if (!method) {
        velto_set_error(error, VELTO_ERROR_NO_REQUEST_METHOD, "Request method not set");
        return nullptr;
    }
    return method.release();
}

gulong velto_get_content_length(GError **error) {
    const OwnedString text = copy_variable("CONTENT_LENGTH");
    if (is_unset_or_empty(text)) {
        velto_set_error(error, VELTO_ERROR_NO_CONTENT_LENGTH, "Content-Length is not set");
        return 0;
    }

    gulong length = 0;
    int cause = 0;
    if (!starts_with_minus(text.get())) {
        errno = 0;
        length = std::strtoul(text.get(), nullptr, 10);
        cause = errno;
    }
    // strtoul reports overflow as ERANGE with the largest value; a zero, no
    // digits, a minus sign or exactly the largest value leave errno at 0 and
    // are reported as an invalid argument.
    if (length == 0 || length == G_MAXULONG) {
        if (error != nullptr)
            g_set_error(error, velto_error_quark(), VELTO_ERROR_INVALID_CONTENT_LENGTH,
                        "Unable to parse Content-Length: %s",
                        std::strerror(cause != 0 ? cause : EINVAL));
        return 0;
    }
    return length;
}

gboolean velto_get_content_type(VeltoHeader *header, GError **error) {
    if (header == nullptr) {
        velto_set_error(error, VELTO_ERROR_NULL_HEADER, kNullHeaderMessage);
        return FALSE;
    }
    const OwnedString text = copy_variable("CONTENT_TYPE");
    if (is_unset_or_empty(text)) {
        velto_set_error(error, VELTO_ERROR_NO_CONTENT_TYPE, "Content-Type header is not set");
        return FALSE;
    }
    return velto_parse_header_text(text.get(), header, error);
}
