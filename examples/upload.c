/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* upload.c: a CGI program that takes a multipart/form-data POST (RFC 7578)
 * and answers with a JSON list of the parts it received:
 *
 *   {"boundary": "AaB03x",
 *    "parts": [{"name": "file", "filename": "notes.txt",
 *               "content_type": "text/plain",
 *               "content_type_params": [{"name": "charset", "value": "utf-8"}],
 *               "size": 12, "sha256": "..."}]}
 *
 * "filename" and "content_type" are null when the part has none;
 * "content_type_params" lists the parameters of the part's Content-Type in
 * the order sent (empty when there are none).  Strings
 * are copied as UTF-8 when their bytes are valid UTF-8, otherwise each byte
 * stands for the character of the same number (Latin-1).
 *
 * The boundary comes from the request's content type through libvelto, and
 * each part's Content-Disposition and Content-Type headers are parsed with
 * velto_parse_header(), which keeps a ";" inside a quoted value, so file
 * names such as "a; b=c.txt" arrive whole.
 *
 * Any other method than POST gets 405; a missing or malformed content type,
 * a content type other than multipart/form-data, a missing boundary or a
 * malformed body gets 400; a body longer than MAX_BODY gets 413 before any of
 * it is read.  Errors are answered in plain text, and a refused body is read
 * and thrown away after the answer (see cgi_discard_body()).
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <glib.h>
#include <velto.h>

#include "cgi_body.h"

#define MAX_BODY (1024ul * 1024ul)
/* RFC 2046 5.1.1: a boundary is 1 to 70 characters long. */
#define MAX_BOUNDARY 70

/* One part of the body: its header lines (each ended by CR LF) and its
 * content, both pointing into the body. */
typedef struct {
    const char *headers;
    gsize headers_length;
    const char *content;
    gsize size;
} Part;

/* Writes a complete CGI response.  The header block comes from the library;
 * a CGI "Status:" line and any extra header lines go before it (CGI/1.1 lets
 * the script's header fields come in any order, RFC 3875 6.3.3). */
static int respond(const char *status, const char *extra, const char *content_type,
                   const char *body, gsize length) {
    gchar *block = velto_create_response_header(content_type, "no-store", (guint)length);
    if (block == NULL)
        return 1;
    if (status != NULL)
        printf("Status: %s\r\n", status);
    if (extra != NULL)
        fputs(extra, stdout);
    fputs(block, stdout);
    fwrite(body, 1, length, stdout);
    g_free(block);
    return fflush(stdout) == 0 ? 0 : 1;
}

/* A plain-text error answer; the text is formatted like printf(). */
static int fail(const char *status, const char *extra, const char *format, ...) G_GNUC_PRINTF(3, 4);
static int fail(const char *status, const char *extra, const char *format, ...) {
    va_list args;
    va_start(args, format);
    gchar *text = g_strdup_vprintf(format, args);
    va_end(args);
    gchar *body = g_strconcat(text, "\n", NULL);
    int rc = respond(status, extra, "text/plain; charset=utf-8", body, strlen(body));
    g_free(body);
    g_free(text);
    return rc;
}

/* Appends a NUL-terminated string, or null, as a JSON value. */
static void append_json_string(GString *out, const char *text) {
    if (text == NULL) {
        g_string_append(out, "null");
        return;
    }
    gboolean utf8 = g_utf8_validate(text, -1, NULL);
    g_string_append_c(out, '"');
    for (const unsigned char *c = (const unsigned char *)text; *c != '\0'; c++) {
        if (*c == '"' || *c == '\\')
            g_string_append_printf(out, "\\%c", *c);
        else if (*c < 0x20 || *c == 0x7f || (*c >= 0x80 && !utf8))
            g_string_append_printf(out, "\\u%04x", *c);
        else
            g_string_append_c(out, (char)*c);
    }
    g_string_append_c(out, '"');
}

/* The first place of needle in the length bytes at haystack, or NULL. */
static const char *find(const char *haystack, gsize length, const char *needle,
                        gsize needle_length) {
    while (length >= needle_length) {
        const char *first = memchr(haystack, needle[0], length - needle_length + 1);
        if (first == NULL)
            return NULL;
        if (memcmp(first, needle, needle_length) == 0)
            return first;
        length -= (gsize)(first - haystack) + 1;
        haystack = first + 1;
    }
    return NULL;
}

static gboolean starts_with(const char *p, const char *end, const char *text) {
    gsize n = strlen(text);
    return (gsize)(end - p) >= n && memcmp(p, text, n) == 0;
}

/* Splits a multipart body (RFC 2046 5.1.1) into parts.  The first delimiter
 * is "--boundary" at the very start or after a preamble's CR LF; every later
 * one is CR LF "--boundary", the CR LF belonging to the delimiter and not to
 * the part before it.  A delimiter line may carry trailing spaces or tabs;
 * "--boundary--" closes the body and whatever follows it is ignored.  On
 * failure *problem says what is wrong; FALSE with *problem NULL means that
 * the body holds no line of this boundary at all. */
static gboolean split_parts(const char *body, gsize length, const char *boundary, GArray *parts,
                            const char **problem) {
    const char *end = body + length;
    gchar *delimiter = g_strconcat("\r\n--", boundary, NULL);
    gsize delimiter_length = strlen(delimiter);
    gboolean ok = FALSE;
    const char *p;

    if (starts_with(body, end, delimiter + 2)) {
        p = body + delimiter_length - 2;
    } else {
        p = find(body, length, delimiter, delimiter_length);
        if (p == NULL) {
            *problem = NULL;
            goto out;
        }
        p += delimiter_length;
    }

    for (;;) {
        /* p is just past a delimiter. */
        if (starts_with(p, end, "--")) {
            ok = TRUE;
            break;
        }
        while (p < end && (*p == ' ' || *p == '\t'))
            p++;
        if (!starts_with(p, end, "\r\n")) {
            *problem = "a boundary line is not ended by CR LF";
            break;
        }
        p += 2;

        Part part = {p, 0, NULL, 0};
        if (starts_with(p, end, "\r\n")) {
            part.content = p + 2;
        } else {
            const char *blank = find(p, (gsize)(end - p), "\r\n\r\n", 4);
            if (blank == NULL) {
                *problem = "a part's header lines are not ended by an empty line";
                break;
            }
            part.headers_length = (gsize)(blank - p) + 2;
            part.content = blank + 4;
        }
        const char *next =
            find(part.content, (gsize)(end - part.content), delimiter, delimiter_length);
        if (next == NULL) {
            *problem = "the body ends without its closing boundary line";
            break;
        }
        part.size = (gsize)(next - part.content);
        g_array_append_val(parts, part);
        p = next + delimiter_length;
    }

out:
    g_free(delimiter);
    return ok;
}

/* How many parameters of the record are called "boundary", in any case. */
static guint boundary_count(const VeltoHeader *type) {
    guint count = 0;
    for (guint k = 0; k < type->n_params; k++)
        count += g_ascii_strcasecmp(type->param_names[k], "boundary") == 0;
    return count;
}

/* Parses the part's header called name (such as "Content-Type") into
 * header, which stays empty when the part has no such header; the first one
 * counts.  FALSE with error set when its value does not parse. */
static gboolean parse_part_header(const Part *part, const char *name, VeltoHeader *header,
                                  GError **error) {
    const char *line = part->headers;
    const char *end = part->headers + part->headers_length;
    gsize name_length = strlen(name);

    while (line < end) {
        const char *line_end = find(line, (gsize)(end - line), "\r\n", 2);
        gsize line_length = (gsize)(line_end - line);
        if (line_length > name_length && line[name_length] == ':' &&
            g_ascii_strncasecmp(line, name, name_length) == 0) {
            /* The parser drops the field name up to the first ":" itself. */
            gchar *text = g_strndup(line, line_length);
            gboolean ok = velto_parse_header(text, header, error);
            g_free(text);
            return ok;
        }
        line = line_end + 2;
    }
    return TRUE;
}

/* Appends the parts as JSON, or answers 400 for the first bad part. */
static int answer(const char *boundary, const GArray *parts) {
    GString *json = g_string_new("{\"boundary\": ");
    append_json_string(json, boundary);
    g_string_append(json, ", \"parts\": [");

    for (guint i = 0; i < parts->len; i++) {
        const Part *part = &g_array_index(parts, Part, i);
        VeltoHeader disposition = {0};
        VeltoHeader type = {0};
        GError *error = NULL;
        const char *problem = NULL;

        if (!parse_part_header(part, "Content-Disposition", &disposition, &error) ||
            !parse_part_header(part, "Content-Type", &type, &error))
            problem = error->message;
        else if (disposition.value == NULL)
            problem = "no Content-Disposition header";
        else if (g_ascii_strcasecmp(disposition.value, "form-data") != 0)
            problem = "its Content-Disposition is not form-data";
        else if (velto_get_header_param_value(&disposition, "name") == NULL)
            problem = "its Content-Disposition has no name";

        if (problem != NULL) {
            int rc = fail("400 Bad Request", NULL, "Part %u of the form: %s", i + 1, problem);
            g_clear_error(&error);
            velto_release_header(&disposition);
            velto_release_header(&type);
            g_string_free(json, TRUE);
            return rc;
        }

        gchar *digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                                    (const guchar *)part->content, part->size);
        g_string_append(json, i == 0 ? "{\"name\": " : ", {\"name\": ");
        append_json_string(json, velto_get_header_param_value(&disposition, "name"));
        g_string_append(json, ", \"filename\": ");
        append_json_string(json, velto_get_header_param_value(&disposition, "filename"));
        g_string_append(json, ", \"content_type\": ");
        append_json_string(json, type.value);
        g_string_append(json, ", \"content_type_params\": [");
        for (guint k = 0; k < type.n_params; k++) {
            g_string_append(json, k == 0 ? "{\"name\": " : ", {\"name\": ");
            append_json_string(json, type.param_names[k]);
            g_string_append(json, ", \"value\": ");
            append_json_string(json, type.param_values[k]);
            g_string_append(json, "}");
        }
        g_string_append(json, "]");
        g_string_append_printf(json, ", \"size\": %" G_GSIZE_FORMAT ", \"sha256\": \"%s\"}",
                               part->size, digest);
        g_free(digest);
        velto_release_header(&disposition);
        velto_release_header(&type);
    }
    g_string_append(json, "]}\n");

    int rc = respond(NULL, NULL, "application/json", json->str, json->len);
    g_string_free(json, TRUE);
    return rc;
}

int main(void) {
    GError *error = NULL;
    VeltoHeader type = {0};
    GArray *parts = g_array_new(FALSE, FALSE, sizeof(Part));
    char *body = NULL;
    gulong length = 0;
    gulong unread = 0; /* announced bytes of body not read yet */
    const char *problem = NULL;
    int rc;

    gchar *method = velto_get_request_method(&error);
    if (method == NULL) {
        rc = fail("500 Internal Server Error", NULL, "Not started as a CGI program: %s",
                  error->message);
        goto out;
    }
    if (strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0) {
        length = velto_get_content_length(&error);
        unread = length;
    }
    if (strcmp(method, "POST") != 0) {
        rc = fail("405 Method Not Allowed", "Allow: POST\r\n", "Send the form with POST, not %s.",
                  method);
        goto out;
    }
    if (error != NULL) {
        if (error->code == VELTO_ERROR_NO_CONTENT_LENGTH || cgi_content_length_is_zero())
            rc = fail("400 Bad Request", NULL, "The form is empty.");
        else
            rc = fail("400 Bad Request", NULL, "Bad Content-Length: %s", error->message);
        goto out;
    }
    /* Check the length before reading anything. */
    if (length > MAX_BODY) {
        rc = fail("413 Payload Too Large", NULL, "The form is %lu bytes; at most %lu are accepted.",
                  length, MAX_BODY);
        goto out;
    }

    if (!velto_get_content_type(&type, &error)) {
        rc = fail("400 Bad Request", NULL, "Send the form as multipart/form-data: %s",
                  error->message);
        goto out;
    }
    if (g_ascii_strcasecmp(type.value, "multipart/form-data") != 0) {
        rc = fail("400 Bad Request", NULL, "Send the form as multipart/form-data, not \"%s\".",
                  type.value);
        goto out;
    }
    const char *boundary = velto_get_header_param_value(&type, "boundary");
    if (boundary == NULL || boundary[0] == '\0' || strlen(boundary) > MAX_BOUNDARY) {
        rc = fail("400 Bad Request", NULL,
                  "The multipart/form-data content type needs a boundary of 1 to %d characters.",
                  MAX_BOUNDARY);
        goto out;
    }

    body = g_malloc(length);
    unread = 0;
    if (!cgi_read_body(body, length)) {
        rc =
            fail("400 Bad Request", NULL, "The body ended before the %lu bytes announced.", length);
        goto out;
    }
    if (!split_parts(body, length, boundary, parts, &problem)) {
        if (problem != NULL)
            rc = fail("400 Bad Request", NULL, "Malformed multipart/form-data body: %s.", problem);
        else
            rc = fail("400 Bad Request", NULL,
                      "Malformed multipart/form-data body: it does not begin with \"--%s\", the "
                      "boundary that the content type gives%s.",
                      boundary, boundary_count(&type) > 1 ? " (the first of its boundaries)" : "");
        goto out;
    }
    rc = answer(boundary, parts);

out:
    cgi_discard_body(unread);
    g_free(body);
    g_array_free(parts, TRUE);
    velto_release_header(&type);
    g_clear_error(&error);
    g_free(method);
    return rc;
}
