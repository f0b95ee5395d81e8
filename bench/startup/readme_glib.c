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
 * Linked with a one-function shared object in NEEDED as well (the bench's
 * floor library, which it does not call), it shows the least any library
 * costs by being one more object to load and search. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <glib.h>

/* The next ';' from text on, or the string's end. */
static const gchar *next_semicolon(const gchar *text) {
    const gchar *semicolon = strchr(text, ';');
    return semicolon != NULL ? semicolon : text + strlen(text);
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
        const gchar *end = next_semicolon(type);
        const gchar *colon = memchr(type, ':', (gsize)(end - type));
        gchar *value = copy_trimmed(colon != NULL ? colon + 1 : type, end, FALSE);
        gchar *boundary = NULL;
        while (*end == ';' && boundary == NULL) {
            const gchar *name = end + 1;
            end = next_semicolon(name);
            const gchar *eq = memchr(name, '=', (gsize)(end - name));
            if (eq == NULL)
                continue;
            const gchar *v = eq + 1;
            while (g_ascii_isspace(*v))
                v++;
            const gchar *close = *v == '"' ? strchr(v + 1, '"') : NULL;
            if (close != NULL)
                end = next_semicolon(close);
            const gchar *name_end = eq;
            while (name < name_end && g_ascii_isspace(*name))
                name++;
            while (name_end > name && g_ascii_isspace(name_end[-1]))
                name_end--;
            if (name_end - name >= 2 && *name == '"' && name_end[-1] == '"') {
                name++;
                name_end--;
            }
            if (name_end - name == 8 && g_ascii_strncasecmp(name, "boundary", 8) == 0)
                boundary = copy_trimmed(eq + 1, end, TRUE);
        }
        g_string_append_printf(body, "type: %s\nboundary: %s\n", value,
                               boundary != NULL ? boundary : "(none)");
        g_free(boundary);
        g_free(value);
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
