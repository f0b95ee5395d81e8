/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* cgi_body.h: reading a CGI request body from standard input.
 *
 * Shared by the example programs; copy it along with the one you start from.
 */
#ifndef CGI_BODY_H
#define CGI_BODY_H

#include <glib.h>

/* cgi_discard_body()'s length for a body whose length is not known: all
 * of standard input, up to its end. */
#define CGI_UNKNOWN_LENGTH G_MAXULONG
/* cgi_discard_body() gives up when no byte has come for this long... */
#ifndef CGI_DISCARD_IDLE_SECONDS
#define CGI_DISCARD_IDLE_SECONDS 30
#endif
/* ...or when this long has passed since it began. */
#ifndef CGI_DISCARD_SECONDS
#define CGI_DISCARD_SECONDS 300
#endif

/* CONTENT_LENGTH "0" is a valid empty body, but the library reports it with
 * the same code as a value that is not a number: this looks at the text. */
gboolean cgi_content_length_is_zero(void);

/* An unset or empty CONTENT_LENGTH means that no body came (RFC 3875
 * 4.1.2), unless the request was sent with a Transfer-Encoding, as a chunked
 * body is: then a body came whose length is not known.  Most servers
 * de-chunk such a body and set CONTENT_LENGTH; BusyBox httpd passes the
 * chunked bytes on as they are, and the header as HTTP_TRANSFER_ENCODING.
 * (BusyBox sets no CONTENT_LENGTH for a body of length 0 either, so an unset
 * one alone does not tell.)  TRUE for such a request. */
gboolean cgi_body_length_unknown(void);

/* Reads exactly length bytes; FALSE when standard input ends early or
 * fails.  It reads with read(), not through stdio. */
gboolean cgi_read_body(char *buffer, gsize length);

/* Reads what standard input has, up to length bytes, past any stdio
 * buffering: the number of bytes, 0 at its end, -1 on an error. */
gssize cgi_read_chunk(char *buffer, gsize length);

/* CGI/1.1 does not oblige a program to read the body, but some gateways
 * need it read before they pass the answer on: fcgiwrap (nginx's usual way
 * to CGI programs) writes all of the body to the program first, and turns
 * the answer into 502 "An error occurred while reading the request" when
 * the program has gone before it could.  So after refusing a body (the
 * answer written and flushed first), read what is left of it, length bytes
 * or CGI_UNKNOWN_LENGTH for all up to the end of standard input, and drop
 * it.  The bound is one of time, not of bytes, since any size that the
 * server let through must be read for its answer to get out: reading stops
 * when standard input ends, when no byte has come for
 * CGI_DISCARD_IDLE_SECONDS (a client that stalled, or a server that keeps
 * the pipe open and sends nothing), or CGI_DISCARD_SECONDS after it began
 * (a client trickling a few bytes at a time holds no process for longer;
 * at a router's LAN speed of 10 MB/s that is 3 GB).  Standard input must not
 * have been read through stdio. */
void cgi_discard_body(gulong length);

#endif
