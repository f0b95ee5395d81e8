/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* hold_body.c: what a CGI program that reads the whole body into memory
 * needs, and no more: it allocates CONTENT_LENGTH bytes and reads the body
 * into them.  Exit status 0 when it could, 1 when the allocation failed.
 * The memory-limit test runs it beside upload.cgi, to show that the limit
 * is one that such a program cannot keep to. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    const char *text = getenv("CONTENT_LENGTH");
    size_t length = text != NULL ? strtoul(text, NULL, 10) : 0;
    char *body = malloc(length);
    if (body == NULL) {
        fprintf(stderr, "hold_body: cannot allocate %zu bytes\n", length);
        return 1;
    }
    size_t done = 0;
    while (done < length) {
        size_t n = fread(body + done, 1, length - done, stdin);
        if (n == 0)
            break;
        done += n;
    }
    printf("held %zu of %zu bytes\n", done, length);
    free(body);
    return 0;
}
