/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* The least a CGI program that takes an upload can do: read CONTENT_LENGTH
 * bytes of standard input in the chunks that upload.cgi reads, with the
 * same call, and hash them with the same SHA-256.  upload.cgi's time for a
 * large part is measured against this one's. */
#include <stdio.h>
#include <stdlib.h>

#include <glib.h>

#include "cgi_body.h"
#include "multipart.h"

int main(void) {
    static char chunk[MULTIPART_CHUNK];
    const char *text = getenv("CONTENT_LENGTH");
    gulong unread = text != NULL ? strtoul(text, NULL, 10) : 0;
    GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
    while (unread > 0) {
        gssize n = cgi_read_chunk(chunk, MIN(unread, sizeof chunk));
        if (n <= 0)
            break;
        g_checksum_update(checksum, (const guchar *)chunk, n);
        unread -= (gulong)n;
    }
    printf("Content-Type: text/plain\r\n\r\n%s\n", g_checksum_get_string(checksum));
    g_checksum_free(checksum);
    return unread == 0 ? 0 : 1;
}
