/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* cgi_body.c: reading a CGI request body from standard input. */
#define _POSIX_C_SOURCE 200809L /* read(), poll() */
#include "cgi_body.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

gboolean cgi_content_length_is_zero(void) {
    const char *text = getenv("CONTENT_LENGTH");
    if (text == NULL)
        return FALSE;
    /* Accepts leading white space, one plus sign and then nothing but zeros: " +00" passes, while
       "-0", "0 " and an empty text do not. */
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

gboolean cgi_body_length_unknown(void) {
    const char *coding = getenv("HTTP_TRANSFER_ENCODING");
    return coding != NULL && coding[0] != '\0';
}

/* A length of 0 succeeds without touching standard input. */
gboolean cgi_read_body(char *buffer, gsize length) {
    gsize done = 0;
    while (done < length) {
        gssize n = cgi_read_chunk(buffer + done, length - done);
        if (n <= 0)
            return FALSE;
        done += (gsize)n;
    }
    return TRUE;
}

/* May return fewer bytes than asked for, so callers loop; only a read interrupted by a signal is
   tried again here. */
gssize cgi_read_chunk(char *buffer, gsize length) {
    for (;;) {
        ssize_t n = read(0, buffer, length);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

void cgi_discard_body(gulong length) {
    char buffer[16384];
    gulong left = length;
    gint64 now = g_get_monotonic_time();
    /* The deadline stays fixed, while idle_until moves on after each successful read. */
    const gint64 deadline = now + CGI_DISCARD_SECONDS * G_USEC_PER_SEC;
    gint64 idle_until = now + CGI_DISCARD_IDLE_SECONDS * G_USEC_PER_SEC;

    while (left > 0 && now < deadline) {
        /* Wait no longer than the nearer of the two bounds allows. */
        gint64 wait = MIN(deadline, idle_until) - now;
        struct pollfd input = {0, POLLIN, 0};
        /* poll() takes milliseconds, so the microseconds are rounded up: a remaining 1 gives 1,
           where 0 would make the loop spin until the bound passed. */
        int ready = poll(&input, 1, (int)((wait + 999) / 1000));
        if (ready < 0 && errno != EINTR)
            return;
        now = g_get_monotonic_time();
        /* A timeout or a signal ends the wait only once the idle bound has passed. */
        if (ready <= 0) {
            if (now >= idle_until)
                return;
            continue;
        }
        gssize n = cgi_read_chunk(buffer, MIN(left, sizeof buffer));
        if (n <= 0)
            return;
        /* With an unknown length left never shrinks, so only the end of input, an error or the
           time bounds stop the loop. */
        if (length != CGI_UNKNOWN_LENGTH)
            left -= (gulong)n;
        idle_until = now + CGI_DISCARD_IDLE_SECONDS * G_USEC_PER_SEC;
    }
}
