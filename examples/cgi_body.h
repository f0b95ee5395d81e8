/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* cgi_body.h: reading a CGI request body from standard input.
 *
 * Shared by the example programs; copy it along with the one you start from.
 */
#ifndef CGI_BODY_H
#define CGI_BODY_H

#include <glib.h>

/* The most of a refused body that is read and thrown away. */
#define CGI_MAX_DISCARD (16ul * 1024ul * 1024ul)

/* CONTENT_LENGTH "0" is a valid empty body, but the library reports it with
 * the same code as a value that is not a number: this looks at the text. */
gboolean cgi_content_length_is_zero(void);

/* Reads exactly length bytes; FALSE when standard input ends early. */
gboolean cgi_read_body(char *buffer, gsize length);

/* Reads what standard input has, up to length bytes, past any stdio
 * buffering: the number of bytes, 0 at its end, -1 on an error. */
gssize cgi_read_chunk(char *buffer, gsize length);

/* CGI/1.1 does not oblige a program to read the body, but some gateways
 * (fcgiwrap among them) write all of it to the program before they forward
 * its answer, and turn the answer into 502 when the program has left.  So
 * after refusing a body, read up to the announced length of it, or up to
 * CGI_MAX_DISCARD, and drop it. */
void cgi_discard_body(gulong length);

#endif
