/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* cgi_body.c: reading a CGI request body from standard input. */
#define _POSIX_C_SOURCE 200809L /* read() */
#include "cgi_body.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

gboolean cgi_content_length_is_zero(void) {
    const char *text = getenv("CONTENT_LENGTH");
    if (text == NULL)
        return FALSE;
    while (g_ascii_isspace(*text))
        text++;
    if (*text == '+')
        text++;
    if (*text != '0')
        return FALSE;
    while (*text == '0')
        text++;
    return *text == '\0';
}

gboolean cgi_read_body(char *buffer, gsize length) {
    gsize done = 0;
    while (done < length) {
        size_t n = fread(buffer + done, 1, length - done, stdin);
        if (n == 0)
            return FALSE;
        done += n;
    }
    return TRUE;
}

gssize cgi_read_chunk(char *buffer, gsize length) {
    for (;;) {
        ssize_t n = read(0, buffer, length);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

void cgi_discard_body(gulong length) {
    char buffer[16384];
    gulong left = MIN(length, CGI_MAX_DISCARD);
    while (left > 0) {
        size_t n = fread(buffer, 1, MIN(left, sizeof buffer), stdin);
        if (n == 0)
            break;
        left -= n;
    }
}
