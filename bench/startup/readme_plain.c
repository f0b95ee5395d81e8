/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* The README's CGI program in plain C, with nothing but the C library: the
 * same three variables read, the boundary found as libvelto finds it (the
 * first parameter named "boundary" in any ASCII case, name and value trimmed
 * and each stripped of one pair of surrounding double quotes, a quoted value
 * running past ';' up to its closing quote), the same answer written byte for
 * byte (the benchmark checks that on a table of requests).  What a CGI
 * program costs when it links no library at all. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/* [*start, *end) less white space on both sides and then one pair of
 * surrounding double quotes. */
static void trim_unquote(const char **start, const char **end, int unquote) {
    while (*start < *end && is_space(**start))
        ++*start;
    while (*end > *start && is_space((*end)[-1]))
        --*end;
    if (unquote && *end - *start >= 2 && **start == '"' && (*end)[-1] == '"') {
        ++*start;
        --*end;
    }
}

static int equal_ascii_nocase(const char *a, size_t n, const char *b) {
    for (size_t i = 0; i < n; i++) {
        char x = a[i], y = b[i];
        if (y == '\0')
            return 0;
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (x != y)
            return 0;
    }
    return b[n] == '\0';
}

int main(void) {
    char body[4096];
    size_t used = 0;
    const char *method = getenv("REQUEST_METHOD");
    if (method != NULL && method[0] != '\0')
        used += (size_t)snprintf(body + used, sizeof body - used, "method: %s\n", method);
    const char *length_text = getenv("CONTENT_LENGTH");
    unsigned long length = length_text != NULL ? strtoul(length_text, NULL, 10) : 0;
    if (length > 0 && used < sizeof body)
        used += (size_t)snprintf(body + used, sizeof body - used, "length: %lu\n", length);
    const char *type = getenv("CONTENT_TYPE");
    if (type != NULL && used < sizeof body) {
        const char *end = strchr(type, ';');
        if (end == NULL)
            end = type + strlen(type);
        const char *value = memchr(type, ':', (size_t)(end - type));
        value = value != NULL ? value + 1 : type;
        const char *value_end = end;
        trim_unquote(&value, &value_end, 0);
        const char *boundary = NULL, *boundary_end = NULL;
        while (*end == ';' && boundary == NULL) {
            const char *name = end + 1;
            const char *next = strchr(name, ';');
            size_t span = next != NULL ? (size_t)(next - name) : strlen(name);
            end = name + span;
            const char *eq = memchr(name, '=', span);
            if (eq == NULL)
                continue;
            const char *v = eq + 1;
            while (is_space(*v))
                v++;
            const char *close = *v == '"' ? strchr(v + 1, '"') : NULL;
            if (close != NULL) {
                end = strchr(close, ';');
                if (end == NULL)
                    end = close + strlen(close);
            }
            const char *name_end = eq;
            trim_unquote(&name, &name_end, 1);
            if (equal_ascii_nocase(name, (size_t)(name_end - name), "boundary")) {
                boundary = eq + 1;
                boundary_end = end;
                trim_unquote(&boundary, &boundary_end, 1);
            }
        }
        if (boundary == NULL) {
            boundary = "(none)";
            boundary_end = boundary + strlen(boundary);
        }
        used += (size_t)snprintf(body + used, sizeof body - used, "type: %.*s\nboundary: %.*s\n",
                                 (int)(value_end - value), value, (int)(boundary_end - boundary),
                                 boundary);
    }
    if (used >= sizeof body)
        return 1;
    printf("Content-Type: text/plain\r\nContent-Length: %zu\r\nCache-Control: no-store\r\n\r\n",
           used);
    fwrite(body, 1, used, stdout);
    return 0;
}
