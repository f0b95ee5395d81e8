/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* echo.c: a CGI program that answers with what it was sent.
 *
 * It reads the request method, the body length and the content type through
 * libvelto, reads exactly that many bytes of body from standard input and
 * answers with a JSON object:
 *
 *   {"method": "PUT", "query": "lookup=Charset", "length": 13,
 *    "content_type": "application/json",
 *    "params": [{"name": "charset", "value": "utf-8"}],
 *    "lookup": {"name": "Charset", "value": "utf-8"},
 *    "charset": "utf-8", "boundary": null,
 *    "body": "{\"x\": [1, 2]}", "body_encoding": "utf-8"}
 *
 * "content_type" is null when the request has none; "charset" and "boundary"
 * are null when the content type has no such parameter.  Strings are copied
 * as UTF-8 when their bytes are valid UTF-8; otherwise each byte stands for
 * the character of the same number (Latin-1), so that the JSON stays valid
 * and the bytes can be recovered.  "body_encoding" says which was done for
 * the body.
 *
 * Two names in the query string (form-encoded, "+" for a space) ask for
 * more:
 *
 *   lookup=NAME   "lookup" gives the content type's first parameter called
 *                 NAME regardless of ASCII case, as velto_get_header_param_value()
 *                 finds it (its "value" is null when there is none); without
 *                 it "lookup" is null.
 *   header=TEXT   "header" gives TEXT parsed with velto_parse_header(), as
 *                 {"text": TEXT, "value": ..., "params": [...], "lookup": ...}
 *                 or, when it does not parse, {"text": TEXT, "error": ERROR}.
 *                 A plain HTML form can send this where it cannot choose its
 *                 own Content-Type, and so can a page for a text that a
 *                 header cannot carry as it is (empty, or with white space
 *                 at either end).  NAME is then looked up in TEXT only: the
 *                 answer has no "lookup" of its own beside "header".
 *
 * ERROR is the library's GError as {"code": 5, "name":
 * "VELTO_ERROR_MALFORMED_PARAM", "message": "..."}.  A request whose content
 * type does not parse gets 400 with {"method": ..., "query": ...,
 * "content_type_text": the text as received, "error": ERROR}.
 *
 * A body longer than MAX_BODY is refused with 413 before any of it is read;
 * a body of unknown length (no CONTENT_LENGTH, and a Transfer-Encoding
 * such as chunked, which BusyBox httpd passes on as it is) gets 411; a
 * malformed length, a query that is not valid percent-encoding or a body
 * shorter than announced gets 400.  Those answers are plain text.  Without
 * a CONTENT_LENGTH or a Transfer-Encoding there is no body, and
 * CONTENT_LENGTH "0" is an empty one.  A refused body is read and thrown
 * away after the answer, as far as the server needs it read (see
 * cgi_discard_body()).
 *
 * Least privilege: before anything else the program restricts itself
 * (sandbox.h): with Landlock where the kernel offers it, no file may be
 * opened or made (and, with its network rights and scopes, no TCP socket
 * bound or connected, no other process signalled); with the seccomp-BPF
 * allow-list where the kernel has one, it may read standard input, write
 * its answer and nothing more: no file opened, no socket, no signal to
 * another process, no program run.  A refused call fails with EPERM and
 * the program answers as before; where the kernel (or QEMU's user mode)
 * has no seccomp filter it says so once on standard error.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <glib.h>
#include <velto.h>

#include "cgi_body.h"
#include "sandbox.h"

#define MAX_BODY (1024ul * 1024ul)

/* Writes a complete CGI response.  The header block comes from the library;
 * for a status other than 200 a CGI "Status:" line goes before it (CGI/1.1
 * lets the script's header fields come in any order, RFC 3875 6.3.3). */
static int respond(const char *status, const char *content_type, const char *body, gsize length) {
    gchar *block = velto_create_response_header(content_type, "no-store", (guint)length);
    if (block == NULL)
        return 1;
    if (status != NULL)
        printf("Status: %s\r\n", status);
    fputs(block, stdout);
    fwrite(body, 1, length, stdout);
    g_free(block);
    return fflush(stdout) == 0 ? 0 : 1;
}

/* A plain-text error answer; the text is formatted like printf(). */
static int fail(const char *status, const char *format, ...) G_GNUC_PRINTF(2, 3);
static int fail(const char *status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    gchar *text = g_strdup_vprintf(format, args);
    va_end(args);
    gchar *body = g_strconcat(text, "\n", NULL);
    int rc = respond(status, "text/plain; charset=utf-8", body, strlen(body));
    g_free(body);
    g_free(text);
    return rc;
}

/* Appends bytes as a JSON string literal: quotes, backslashes and control
 * characters escaped; see the top of the file for bytes that are not UTF-8.
 * Returns whether the bytes were UTF-8. */
static gboolean append_json_string(GString *out, const char *bytes, gsize length) {
    gboolean utf8 = g_utf8_validate_len(bytes, length, NULL);
    g_string_append_c(out, '"');
    for (gsize i = 0; i < length; i++) {
        unsigned char c = (unsigned char)bytes[i];
        switch (c) {
        case '"':
            g_string_append(out, "\\\"");
            break;
        case '\\':
            g_string_append(out, "\\\\");
            break;
        case '\n':
            g_string_append(out, "\\n");
            break;
        case '\r':
            g_string_append(out, "\\r");
            break;
        case '\t':
            g_string_append(out, "\\t");
            break;
        default:
            if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8))
                g_string_append_printf(out, "\\u%04x", c);
            else
                g_string_append_c(out, (char)c);
        }
    }
    g_string_append_c(out, '"');
    return utf8;
}

/* A NUL-terminated string, or null when there is none. */
static void append_json_nullable(GString *out, const char *text) {
    if (text == NULL)
        g_string_append(out, "null");
    else
        append_json_string(out, text, strlen(text));
}

/* The names of the VeltoError codes, indexed by code. */
static const char *const error_names[] = {
    NULL,
    "VELTO_ERROR_NULL_HEADER",
    "VELTO_ERROR_INVALID_STRING",
    "VELTO_ERROR_MALFORMED_HEADER",
    "VELTO_ERROR_MALFORMED_FIELD",
    "VELTO_ERROR_MALFORMED_PARAM",
    "VELTO_ERROR_NO_REQUEST_METHOD",
    "VELTO_ERROR_NO_CONTENT_LENGTH",
    "VELTO_ERROR_INVALID_CONTENT_LENGTH",
    "VELTO_ERROR_NO_CONTENT_TYPE",
};

/* Appends an error of the library as a JSON object. */
static void append_json_error(GString *out, const GError *error) {
    const char *name = NULL;
    if (error->domain == VELTO_ERROR && error->code > 0 &&
        (gsize)error->code < G_N_ELEMENTS(error_names))
        name = error_names[error->code];
    g_string_append_printf(out, "{\"code\": %d, \"name\": ", error->code);
    append_json_nullable(out, name);
    g_string_append(out, ", \"message\": ");
    append_json_nullable(out, error->message);
    g_string_append_c(out, '}');
}

/* Appends the "lookup" member: NAME looked up in a record, or null. */
static void append_json_lookup(GString *out, const VeltoHeader *record, const char *lookup) {
    g_string_append(out, ", \"lookup\": ");
    if (lookup == NULL) {
        g_string_append(out, "null");
    } else {
        g_string_append(out, "{\"name\": ");
        append_json_nullable(out, lookup);
        g_string_append(out, ", \"value\": ");
        append_json_nullable(out, velto_get_header_param_value(record, lookup));
        g_string_append_c(out, '}');
    }
}

/* Appends the "params" member of a record. */
static void append_json_params(GString *out, const VeltoHeader *record) {
    g_string_append(out, "\"params\": [");
    for (guint i = 0; i < record->n_params; i++) {
        g_string_append(out, i == 0 ? "{\"name\": " : ", {\"name\": ");
        append_json_nullable(out, record->param_names[i]);
        g_string_append(out, ", \"value\": ");
        append_json_nullable(out, record->param_values[i]);
        g_string_append_c(out, '}');
    }
    g_string_append_c(out, ']');
}

/* Appends the "header" member: text parsed on its own, or null. */
static void append_json_header(GString *out, const char *text, const char *lookup) {
    g_string_append(out, ", \"header\": ");
    if (text == NULL) {
        g_string_append(out, "null");
        return;
    }
    VeltoHeader record = {0};
    GError *error = NULL;
    g_string_append(out, "{\"text\": ");
    append_json_nullable(out, text);
    if (velto_parse_header(text, &record, &error)) {
        g_string_append(out, ", \"value\": ");
        append_json_nullable(out, record.value);
        g_string_append(out, ", ");
        append_json_params(out, &record);
        append_json_lookup(out, &record, lookup);
        velto_release_header(&record);
    } else {
        g_string_append(out, ", \"error\": ");
        append_json_error(out, error);
        g_error_free(error);
    }
    g_string_append_c(out, '}');
}

/* The value of the first field called name in a form-encoded query, decoded;
 * NULL when there is none.  FALSE when that value is not valid
 * percent-encoding (or encodes a NUL byte). */
static gboolean query_field(const char *query, const char *name, gchar **value) {
    gsize name_length = strlen(name);
    *value = NULL;
    if (query == NULL)
        return TRUE;
    for (const char *field = query; field != NULL;) {
        const char *end = strchr(field, '&');
        gsize length = end == NULL ? strlen(field) : (gsize)(end - field);
        if (length > name_length && field[name_length] == '=' &&
            strncmp(field, name, name_length) == 0) {
            gchar *raw = g_strndup(field + name_length + 1, length - name_length - 1);
            g_strdelimit(raw, "+", ' ');
            *value = g_uri_unescape_string(raw, NULL);
            g_free(raw);
            return *value != NULL;
        }
        field = end == NULL ? NULL : end + 1;
    }
    return TRUE;
}

static int answer(const char *method, const VeltoHeader *type, const char *lookup,
                  const char *header, const char *body, gsize length) {
    const char *query = getenv("QUERY_STRING");
    GString *json = g_string_new("{\"method\": ");
    append_json_nullable(json, method);
    g_string_append(json, ", \"query\": ");
    append_json_nullable(json, query);
    g_string_append_printf(json, ", \"length\": %" G_GSIZE_FORMAT ", \"content_type\": ", length);
    append_json_nullable(json, type->value);
    g_string_append(json, ", ");
    append_json_params(json, type);
    if (header == NULL)
        append_json_lookup(json, type, lookup);
    g_string_append(json, ", \"charset\": ");
    append_json_nullable(json, velto_get_header_param_value(type, "charset"));
    g_string_append(json, ", \"boundary\": ");
    append_json_nullable(json, velto_get_header_param_value(type, "boundary"));
    append_json_header(json, header, lookup);
    g_string_append(json, ", \"body\": ");
    gboolean utf8 = append_json_string(json, body, length);
    g_string_append_printf(json, ", \"body_encoding\": \"%s\"}\n", utf8 ? "utf-8" : "latin1");

    int rc = respond(NULL, "application/json", json->str, json->len);
    g_string_free(json, TRUE);
    return rc;
}

/* The 400 answer to a content type that does not parse. */
static int refuse_content_type(const char *method, const GError *error) {
    GString *json = g_string_new("{\"method\": ");
    append_json_nullable(json, method);
    g_string_append(json, ", \"query\": ");
    append_json_nullable(json, getenv("QUERY_STRING"));
    g_string_append(json, ", \"content_type_text\": ");
    append_json_nullable(json, getenv("CONTENT_TYPE"));
    g_string_append(json, ", \"error\": ");
    append_json_error(json, error);
    g_string_append(json, "}\n");
    int rc = respond("400 Bad Request", "application/json", json->str, json->len);
    g_string_free(json, TRUE);
    return rc;
}

int main(void) {
    GError *error = NULL;
    VeltoHeader type = {0};
    char *body = NULL;
    gsize length = 0;
    gulong unread = 0; /* announced bytes of body not read yet */
    gchar *lookup = NULL;
    gchar *header = NULL;
    int rc;

    gchar *method = NULL;
    /* Nothing of the machine is needed from here on: no file, socket or
     * other process (sandbox.h). */
    if (sandbox_landlock(-1, &error) < 0 || sandbox_seccomp(0, &error) < 0) {
        rc = fail("500 Internal Server Error", "Cannot restrict the program: %s", error->message);
        goto out;
    }
    method = velto_get_request_method(&error);
    if (method == NULL) {
        rc = fail("500 Internal Server Error", "Not started as a CGI program: %s", error->message);
        goto out;
    }

    /* A GET or HEAD has no body, and no Content-Length means none, unless
     * the body came chunked and the server passed it on so (BusyBox httpd):
     * then where it ends is not known, and it is refused. */
    if (strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0) {
        gulong announced = velto_get_content_length(&error);
        if (error != NULL) {
            if (error->code == VELTO_ERROR_NO_CONTENT_LENGTH && cgi_body_length_unknown()) {
                unread = CGI_UNKNOWN_LENGTH;
                rc = fail("411 Length Required",
                          "The body has no Content-Length; send it with one.");
                goto out;
            }
            if (error->code == VELTO_ERROR_INVALID_CONTENT_LENGTH &&
                !cgi_content_length_is_zero()) {
                rc = fail("400 Bad Request", "Bad Content-Length: %s", error->message);
                goto out;
            }
            g_clear_error(&error);
        }
        unread = announced;
        /* Check the length before reading anything. */
        if (announced > MAX_BODY) {
            rc = fail("413 Payload Too Large", "The body is %lu bytes; at most %lu are accepted.",
                      announced, MAX_BODY);
            goto out;
        }
        length = announced;
    }

    const char *query = getenv("QUERY_STRING");
    if (!query_field(query, "lookup", &lookup) || !query_field(query, "header", &header)) {
        rc = fail("400 Bad Request", "The query string is not valid percent-encoding.");
        goto out;
    }

    if (!velto_get_content_type(&type, &error)) {
        if (error->code != VELTO_ERROR_NO_CONTENT_TYPE) {
            rc = refuse_content_type(method, error);
            goto out;
        }
        g_clear_error(&error);
    }

    /* One byte more than needed, so that an empty body is a valid pointer. */
    body = g_malloc(length + 1);
    unread = 0;
    if (!cgi_read_body(body, length)) {
        rc = fail("400 Bad Request",
                  "The body ended before the %" G_GSIZE_FORMAT " bytes announced.", length);
        goto out;
    }
    rc = answer(method, &type, lookup, header, body, length);

out:
    cgi_discard_body(unread);
    g_free(body);
    velto_release_header(&type);
    g_clear_error(&error);
    g_free(header);
    g_free(lookup);
    g_free(method);
    return rc;
}
