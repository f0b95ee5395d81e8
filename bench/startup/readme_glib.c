/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* The README's CGI program written with GLib alone, as lean as GLib allows:
 * the same three variables read, the boundary found as libvelto finds it (the
 * first parameter named "boundary" in any ASCII case, name and value trimmed
 * and each stripped of one pair of surrounding double quotes, a quoted value
 * running past ';' up to its closing quote), the same answer written byte for
 * byte (the benchmark checks that on a table of requests).  Nothing is split
 * into arrays: the text is walked once and only the two strings printed are
 * copied.  Beside the README's program, linked the same way, it shows what
 * libvelto itself adds to a request, from exec to exit.
 *
 * The README's program reports every failure (a variable unset, a length that
 * is no number, a parameter without "="), so this one does too, as a GLib
 * program would: a GError in its own domain, set where the failure is found
 * and printed by main, with the README's codes and messages (the benchmark
 * checks those on a table of failing requests).  Every parameter is checked,
 * as the library checks them, before the type is printed.  It still differs
 * where GLib's own readers do: the length is read by
 * g_ascii_string_to_unsigned, which refuses the white space and the trailing
 * bytes strtoul lets by, and g_strstrip trims vertical tabs too.
 *
 * Linked with a one-function shared object in NEEDED as well (the bench's
 * floor library, which it does not call), it shows the least any library
 * costs by being one more object to load and search. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <glib.h>

/* The README's codes, so that both programs print the same numbers. */
enum {
    TWIN_ERROR_MALFORMED_HEADER = 3,
    TWIN_ERROR_MALFORMED_PARAM = 5,
    TWIN_ERROR_NO_REQUEST_METHOD = 6,
    TWIN_ERROR_NO_CONTENT_LENGTH = 7,
    TWIN_ERROR_INVALID_CONTENT_LENGTH = 8,
    TWIN_ERROR_NO_CONTENT_TYPE = 9
};
#define TWIN_ERROR (twin_error_quark())
static G_DEFINE_QUARK(twin - error, twin_error)

    static gboolean is_space(gchar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/* The next ';' in [text, limit), or limit. */
static const gchar *next_semicolon(const gchar *text, const gchar *limit) {
    const gchar *semicolon = memchr(text, ';', (gsize)(limit - text));
    return semicolon != NULL ? semicolon : limit;
}

/* A copy of [start, end), trimmed and, with unquote, stripped of one pair of
 * surrounding double quotes. */
static gchar *copy_trimmed(const gchar *start, const gchar *end, gboolean unquote) {
    gchar *text = g_strstrip(g_strndup(start, (gsize)(end - start)));
    gsize n = strlen(text);
    if (unquote && n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        memmove(text, text + 1, n - 2);
        text[n - 2] = '\0';
    }
    return text;
}

static const gchar *read_method(GError **error) {
    const char *method = getenv("REQUEST_METHOD");
    if (method == NULL)
        g_set_error_literal(error, TWIN_ERROR, TWIN_ERROR_NO_REQUEST_METHOD,
                            "Request method not set");
    return method;
}

static gulong read_length(GError **error) {
    const char *text = getenv("CONTENT_LENGTH");
    if (text == NULL || text[0] == '\0') {
        g_set_error_literal(error, TWIN_ERROR, TWIN_ERROR_NO_CONTENT_LENGTH,
                            "Content-Length is not set");
        return 0;
    }
    guint64 length = 0;
    int cause = 0;
    if (!g_ascii_string_to_unsigned(text, 10, 0, G_MAXULONG, &length, NULL)) {
        /* Digits alone that do not parse are out of range. */
        const char *p = text;
        while (g_ascii_isdigit(*p))
            p++;
        cause = *p == '\0' ? ERANGE : EINVAL;
    } else if (length == 0 || length == G_MAXULONG) {
        cause = EINVAL;
    }
    if (cause != 0) {
        g_set_error(error, TWIN_ERROR, TWIN_ERROR_INVALID_CONTENT_LENGTH,
                    "Unable to parse Content-Length: %s", strerror(cause));
        return 0;
    }
    return (gulong)length;
}

/* The main value and the boundary (NULL when there is none) of CONTENT_TYPE. */
static gboolean read_type(gchar **value, gchar **boundary, GError **error) {
    const char *type = getenv("CONTENT_TYPE");
    if (type == NULL || type[0] == '\0') {
        g_set_error_literal(error, TWIN_ERROR, TWIN_ERROR_NO_CONTENT_TYPE,
                            "Content-Type header is not set");
        return FALSE;
    }
    gsize n = strlen(type);
    if (n >= 2 && type[n - 2] == '\r' && type[n - 1] == '\n')
        n -= 2;
    if (n == 0) {
        g_set_error(error, TWIN_ERROR, TWIN_ERROR_MALFORMED_HEADER,
                    "Header is incorrectly formatted or empty: %s", type);
        return FALSE;
    }
    const gchar *limit = type + n;
    const gchar *first_end = next_semicolon(type, limit);
    const gchar *found = NULL, *found_end = NULL;
    for (const gchar *end = first_end; end < limit;) {
        const gchar *name = end + 1;
        end = next_semicolon(name, limit);
        const gchar *eq = memchr(name, '=', (gsize)(end - name));
        if (eq == NULL) {
            g_set_error(error, TWIN_ERROR, TWIN_ERROR_MALFORMED_PARAM,
                        "Header parameter is incorrectly formatted: %.*s", (int)(end - name), name);
            return FALSE;
        }
        const gchar *v = eq + 1;
        while (v < end && is_space(*v))
            v++;
        const gchar *close =
            v < end && *v == '"' ? memchr(v + 1, '"', (gsize)(limit - v - 1)) : NULL;
        if (close != NULL)
            end = next_semicolon(close, limit);
        if (found != NULL)
            continue;
        const gchar *name_end = eq;
        while (name < name_end && is_space(*name))
            name++;
        while (name_end > name && is_space(name_end[-1]))
            name_end--;
        if (name_end - name >= 2 && *name == '"' && name_end[-1] == '"') {
            name++;
            name_end--;
        }
        if (name_end - name == 8 && g_ascii_strncasecmp(name, "boundary", 8) == 0) {
            found = eq + 1;
            found_end = end;
        }
    }
    const gchar *colon = memchr(type, ':', (gsize)(first_end - type));
    *value = copy_trimmed(colon != NULL ? colon + 1 : type, first_end, FALSE);
    *boundary = found != NULL ? copy_trimmed(found, found_end, TRUE) : NULL;
    return TRUE;
}

int main(void) {
    GError *error = NULL;
    GString *body = g_string_new(NULL);

    const gchar *method = read_method(&error);
    if (method != NULL) {
        g_string_append_printf(body, "method: %s\n", method);
    } else {
        g_string_append_printf(body, "error %d: %s\n", error->code, error->message);
        g_clear_error(&error);
    }

    gulong length = read_length(&error);
    if (length > 0) {
        g_string_append_printf(body, "length: %lu\n", length);
    } else {
        g_string_append_printf(body, "error %d: %s\n", error->code, error->message);
        g_clear_error(&error);
    }

    gchar *value = NULL, *boundary = NULL;
    if (read_type(&value, &boundary, &error)) {
        g_string_append_printf(body, "type: %s\nboundary: %s\n", value,
                               boundary != NULL ? boundary : "(none)");
        g_free(boundary);
        g_free(value);
    } else {
        g_string_append_printf(body, "error %d: %s\n", error->code, error->message);
        g_clear_error(&error);
    }

    gchar *head = g_strdup_printf("Content-Type: text/plain\r\nContent-Length: %" G_GSIZE_FORMAT
                                  "\r\nCache-Control: no-store\r\n\r\n",
                                  body->len);
    fputs(head, stdout);
    fwrite(body->str, 1, body->len, stdout);
    g_free(head);
    g_string_free(body, TRUE);
    return 0;
}
