/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* multipart.h: a streaming reader of multipart bodies (RFC 2046 5.1.1).
 *
 * The reader is given the body in pieces of any size and calls its handler
 * for each part: begin() with the part's header block, content() for each
 * run of the part's content as it passes, end() when the part's delimiter
 * has been seen.  It never holds more than MULTIPART_BUFFER bytes of the
 * body, whatever its size.
 *
 * How it reads (upload.cgi(1), man/upload.cgi.1, says the same for its users):
 *   - The body is searched for delimiters first: "--boundary" at the very
 *     start of the body or after a CR LF, the CR LF belonging to the
 *     delimiter.  Whatever comes before the first one (the preamble) and
 *     after the closing one (the epilogue) is skipped.
 *   - A delimiter may be followed by spaces and tabs, then it must end with
 *     CR LF; "--" right after it makes it the closing delimiter, which may
 *     be followed by spaces and tabs and then CR LF or the end of the body.
 *     Any other byte on a delimiter's line, closing or not, is an error
 *     (MULTIPART_BAD_DELIMITER).
 *   - A part is the span between one delimiter line and the next delimiter.
 *     Its header block ends at the first empty line inside that span; a
 *     span that holds only complete header lines (or nothing) is a part
 *     with those headers and no content; a span whose header lines are not
 *     ended that way inside it is an error (MULTIPART_HEADERS_UNENDED):
 *     header lines end with CR LF, LF alone ends none.
 *   - A header block longer than MULTIPART_MAX_HEADERS bytes is an error
 *     (MULTIPART_HEADERS_TOO_LONG).
 *   - A body that ends before its closing delimiter is an error
 *     (MULTIPART_UNCLOSED); one without any delimiter gives
 *     MULTIPART_NO_BOUNDARY.
 * Each verdict depends on the bytes alone, never on how they were cut into
 * pieces.
 */
#ifndef MULTIPART_H
#define MULTIPART_H

#include <glib.h>

/* RFC 2046 5.1.1: a boundary is 1 to 70 characters long. */
#define MULTIPART_MAX_BOUNDARY 70
/* The longest header block of a part, its last CR LF included. */
#ifndef MULTIPART_MAX_HEADERS
#define MULTIPART_MAX_HEADERS 8192
#endif
/* The most bytes of content the reader takes in at a time. */
#ifndef MULTIPART_CHUNK
#define MULTIPART_CHUNK 65536
#endif
/* The reader's one buffer: a chunk, and room to look at a whole header
 * block and the delimiter that may follow it. */
#define MULTIPART_BUFFER                                                                           \
    (MULTIPART_CHUNK + MULTIPART_MAX_HEADERS + 2 * (MULTIPART_MAX_BOUNDARY + 4))

typedef enum {
    MULTIPART_OK,               /* nothing wrong so far, or the body is complete */
    MULTIPART_NO_BOUNDARY,      /* the body holds no delimiter at all */
    MULTIPART_BAD_DELIMITER,    /* a delimiter's line goes on with other bytes */
    MULTIPART_HEADERS_UNENDED,  /* a part's header block does not end inside its part */
    MULTIPART_HEADERS_TOO_LONG, /* a part's header block is over MULTIPART_MAX_HEADERS */
    MULTIPART_UNCLOSED,         /* the body ends before its closing delimiter */
    MULTIPART_STOPPED           /* the handler asked the reader to stop */
} MultipartStatus;

/* Each function returns FALSE to stop the reader (MULTIPART_STOPPED); the
 * handler keeps its own reason.  The bytes passed are the reader's and stay
 * valid only during the call. */
typedef struct {
    /* A part begins; its header lines, each ended by CR LF (length 0 when
     * the part has none). */
    gboolean (*begin)(void *data, const char *headers, gsize length);
    /* The next bytes of the part's content (never 0 of them). */
    gboolean (*content)(void *data, const char *bytes, gsize length);
    /* The part is complete. */
    gboolean (*end)(void *data);
} MultipartHandler;

typedef struct MultipartReader MultipartReader;

/* A reader for the boundary (1 to MULTIPART_MAX_BOUNDARY bytes, without the
 * leading "--"); NULL for a boundary out of that range. */
MultipartReader *multipart_reader_new(const char *boundary, const MultipartHandler *handler,
                                      void *data);
void multipart_reader_free(MultipartReader *reader);

/* The next length bytes of the body.  Once a call has returned something
 * else than MULTIPART_OK, every later one returns the same. */
MultipartStatus multipart_reader_feed(MultipartReader *reader, const char *bytes, gsize length);

/* The same without a copy: room in the reader's buffer to read the next
 * bytes of the body into (at least MULTIPART_CHUNK bytes; none once the
 * reader has failed), then how many of them were read. */
char *multipart_reader_space(MultipartReader *reader, gsize *length);
MultipartStatus multipart_reader_commit(MultipartReader *reader, gsize length);

/* The body has ended: MULTIPART_OK when it was complete. */
MultipartStatus multipart_reader_finish(MultipartReader *reader);

/* What the status means, as a phrase for an error message. */
const char *multipart_status_text(MultipartStatus status);

#endif
