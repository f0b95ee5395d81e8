/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* A CGI program as a user of the installed library writes it: only velto.h
 * and the flags that pkg-config or CMake's package config hand out.
 *
 * It is run the way a web server runs a CGI program: the request in
 * REQUEST_METHOD, CONTENT_LENGTH and CONTENT_TYPE, the body on standard
 * input.  It reads exactly CONTENT_LENGTH bytes and answers in plain text with
 * what the library made of the request:
 *
 *   method: POST
 *   type: multipart/form-data
 *   boundary: AaB03x
 *   body: 68 bytes, first line --AaB03x
 *
 * behind the header block that velto_create_response_header() composes.  A
 * request that the library refuses gets "Status: 400 Bad Request" and the
 * error as "error: DOMAIN CODE NAME: MESSAGE", NAME being the VeltoError
 * constant that g_error_matches() confirms (or "unexpected").
 */
#include <stdio.h>
#include <string.h>

#include <velto.h>

/* Writes the header block for a text/plain body of TEXT's length, then TEXT. */
static int respond(const char *status, GString *text) {
    gchar *head = velto_create_response_header("text/plain", "no-store", (guint)text->len);
    if (head == NULL) {
        fputs("velto_create_response_header refused a plain content type\n", stderr);
        return 1;
    }
    if (status != NULL)
        printf("Status: %s\r\n", status);
    fputs(head, stdout);
    fwrite(text->str, 1, text->len, stdout);
    g_free(head);
    g_string_free(text, TRUE);
    return fflush(stdout) == 0 ? 0 : 1;
}

static int refuse(GError *error) {
    static const struct {
        VeltoError code;
        const char *name;
    } codes[] = {
        {VELTO_ERROR_NO_REQUEST_METHOD, "VELTO_ERROR_NO_REQUEST_METHOD"},
        {VELTO_ERROR_NO_CONTENT_LENGTH, "VELTO_ERROR_NO_CONTENT_LENGTH"},
        {VELTO_ERROR_INVALID_CONTENT_LENGTH, "VELTO_ERROR_INVALID_CONTENT_LENGTH"},
        {VELTO_ERROR_NO_CONTENT_TYPE, "VELTO_ERROR_NO_CONTENT_TYPE"},
        {VELTO_ERROR_MALFORMED_HEADER, "VELTO_ERROR_MALFORMED_HEADER"},
        {VELTO_ERROR_MALFORMED_PARAM, "VELTO_ERROR_MALFORMED_PARAM"},
    };
    const char *name = "unexpected";
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; i++)
        if (g_error_matches(error, VELTO_ERROR, (gint)codes[i].code))
            name = codes[i].name;

    GString *text = g_string_new(NULL);
    g_string_append_printf(text, "error: %s %d %s: %s\n", g_quark_to_string(error->domain),
                           error->code, name, error->message);
    g_error_free(error);
    return respond("400 Bad Request", text);
}

int main(void) {
    GError *error = NULL;
    VeltoHeader type = {0};

    gchar *method = velto_get_request_method(&error);
    if (method == NULL)
        return refuse(error);
    gulong length = velto_get_content_length(&error);
    if (length == 0) {
        g_free(method);
        return refuse(error);
    }
    if (!velto_get_content_type(&type, &error)) {
        g_free(method);
        return refuse(error);
    }

    gchar *body = g_malloc(length + 1);
    gsize got = fread(body, 1, length, stdin);
    body[got] = '\0';
    const char *boundary = velto_get_header_param_value(&type, "Boundary");

    GString *text = g_string_new(NULL);
    g_string_append_printf(text, "method: %s\n", method);
    g_string_append_printf(text, "type: %s\n", type.value);
    g_string_append_printf(text, "boundary: %s\n", boundary != NULL ? boundary : "(none)");
    g_string_append_printf(text, "body: %" G_GSIZE_FORMAT " bytes, first line %.*s\n", got,
                           (int)strcspn(body, "\r\n"), body);
    g_free(body);
    g_free(method);
    velto_release_header(&type);
    return respond(NULL, text);
}
