/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* The README's CGI program written with GLib alone: the same three variables
 * read, the boundary looked up, the same answer written byte for byte (the
 * benchmark checks that).  Beside the README's program, linked the same way,
 * it shows what libvelto itself adds to a request, from exec to exit. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <glib.h>

int main(void) {
    GString *body = g_string_new(NULL);
    const char *method = getenv("REQUEST_METHOD");
    if (method != NULL && method[0] != '\0')
        g_string_append_printf(body, "method: %s\n", method);
    const char *length_text = getenv("CONTENT_LENGTH");
    guint64 length = 0;
    if (length_text != NULL &&
        g_ascii_string_to_unsigned(length_text, 10, 0, G_MAXULONG, &length, NULL) && length > 0)
        g_string_append_printf(body, "length: %" G_GUINT64_FORMAT "\n", length);
    const char *type = getenv("CONTENT_TYPE");
    if (type != NULL) {
        gchar **parts = g_strsplit(type, ";", -1);
        const gchar *boundary = NULL;
        for (gchar **p = parts + 1; *p != NULL && boundary == NULL; p++) {
            gchar *param = g_strstrip(*p);
            if (g_ascii_strncasecmp(param, "boundary=", 9) == 0)
                boundary = param + 9;
        }
        g_string_append_printf(body, "type: %s\nboundary: %s\n", g_strstrip(parts[0]),
                               boundary != NULL ? boundary : "(none)");
        g_strfreev(parts);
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
