/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* multipart.c: a streaming reader of multipart bodies; see multipart.h. */
#include "multipart.h"

#include <string.h>

typedef enum {
    PREAMBLE,      /* looking for the first delimiter */
    AFTER_DELIM,   /* just past a delimiter: "--", padding or CR LF next */
    PADDING,       /* on a delimiter's line, before its CR LF */
    HEADERS,       /* in a part, before the end of its header block */
    CONTENT,       /* in a part's content */
    CLOSE_PADDING, /* on the closing delimiter's line */
    EPILOGUE       /* past the closing delimiter's line */
} State;

struct MultipartReader {
    MultipartHandler handler;
    void *data;
    State state;
    /* Anything but MULTIPART_OK once the reader has failed: it then reads
     * no more. */
    MultipartStatus status;
    /* CR LF "--" boundary */
    char delimiter[MULTIPART_MAX_BOUNDARY + 4];
    gsize delimiter_length;
    /* Bytes taken in and not dealt with yet: buffer[start, fill). */
    gsize start;
    gsize fill;
    /* In a part's headers: how many bytes of them have been searched, and
     * where the next delimiter and the end of the empty line are, once
     * found (offsets from start; -1 until then).  Each byte is searched
     * once however the body comes, a byte at a time included. */
    gsize scanned;
    gssize next;
    gssize blank_end;
    char buffer[MULTIPART_BUFFER];
};

/* The offset of the first needle in the length bytes at haystack, or -1. */
static gssize find(const char *haystack, gsize length, const char *needle, gsize needle_length) {
    const char *p = haystack;
    gsize left = length;
    while (left >= needle_length) {
        const char *first = memchr(p, needle[0], left - needle_length + 1);
        if (first == NULL)
            return -1;
        if (memcmp(first, needle, needle_length) == 0)
            return first - haystack;
        left -= (gsize)(first - p) + 1;
        p = first + 1;
    }
    return -1;
}

MultipartReader *multipart_reader_new(const char *boundary, const MultipartHandler *handler,
                                      void *data) {
    gsize length = strlen(boundary);
    if (length == 0 || length > MULTIPART_MAX_BOUNDARY)
        return NULL;
    MultipartReader *reader = g_malloc(sizeof *reader);
    reader->handler = *handler;
    reader->data = data;
    reader->state = PREAMBLE;
    reader->status = MULTIPART_OK;
    memcpy(reader->delimiter, "\r\n--", 4);
    memcpy(reader->delimiter + 4, boundary, length);
    reader->delimiter_length = length + 4;
    /* The body reads as if a CR LF came before it, so that a delimiter at
     * its very start is found like every other one. */
    memcpy(reader->buffer, "\r\n", 2);
    reader->start = 0;
    reader->fill = 2;
    return reader;
}

void multipart_reader_free(MultipartReader *reader) {
    g_free(reader);
}

static MultipartStatus fail(MultipartReader *reader, MultipartStatus status) {
    reader->status = status;
    return status;
}

/* Deals with as much of the buffered bytes as can be decided; "end" says
 * that no more will come.  MULTIPART_OK means that more bytes are needed, or
 * (at the end) that the body was complete. */
static MultipartStatus step(MultipartReader *reader, gboolean end) {
    const char *delimiter = reader->delimiter;
    gsize dlen = reader->delimiter_length;

    for (;;) {
        const char *p = reader->buffer + reader->start;
        gsize left = reader->fill - reader->start;
        gssize at;

        switch (reader->state) {
        case PREAMBLE:
            at = find(p, left, delimiter, dlen);
            if (at < 0) {
                if (end)
                    return fail(reader, MULTIPART_NO_BOUNDARY);
                /* Keep what may be the start of a delimiter. */
                reader->start = reader->fill - MIN(left, dlen - 1);
                return MULTIPART_OK;
            }
            reader->start += (gsize)at + dlen;
            reader->state = AFTER_DELIM;
            break;

        case AFTER_DELIM:
            if (left == 0)
                return end ? fail(reader, MULTIPART_UNCLOSED) : MULTIPART_OK;
            if (p[0] != '-') {
                reader->state = PADDING;
                break;
            }
            if (left < 2)
                return end ? fail(reader, MULTIPART_BAD_DELIMITER) : MULTIPART_OK;
            if (p[1] != '-')
                return fail(reader, MULTIPART_BAD_DELIMITER);
            reader->start += 2;
            reader->state = CLOSE_PADDING;
            break;

        case PADDING:
        case CLOSE_PADDING: {
            gsize n = 0;
            while (n < left && (p[n] == ' ' || p[n] == '\t'))
                n++;
            reader->start += n;
            p += n;
            left -= n;
            if (left == 0) {
                if (!end)
                    return MULTIPART_OK;
                if (reader->state == CLOSE_PADDING) {
                    reader->state = EPILOGUE;
                    return MULTIPART_OK;
                }
                return fail(reader, MULTIPART_UNCLOSED);
            }
            if (p[0] != '\r')
                return fail(reader, MULTIPART_BAD_DELIMITER);
            if (left < 2)
                return end ? fail(reader, MULTIPART_BAD_DELIMITER) : MULTIPART_OK;
            if (p[1] != '\n')
                return fail(reader, MULTIPART_BAD_DELIMITER);
            reader->start += 2;
            reader->state = reader->state == PADDING ? HEADERS : EPILOGUE;
            reader->scanned = 0;
            reader->next = -1;
            reader->blank_end = -1;
            break;
        }

        case HEADERS: {
            /* The part's span ends at the next delimiter; its header block
             * ends at the first empty line, if that lies wholly before the
             * delimiter. */
            gsize scanned = reader->scanned;
            if (reader->next < 0) {
                gsize from = scanned > dlen - 1 ? scanned - (dlen - 1) : 0;
                if ((at = find(p + from, left - from, delimiter, dlen)) >= 0)
                    reader->next = (gssize)from + at;
            }
            if (reader->blank_end < 0) {
                gsize from = scanned > 3 ? scanned - 3 : 0;
                if (left >= 2 && p[0] == '\r' && p[1] == '\n')
                    reader->blank_end = 2;
                else if ((at = find(p + from, left - from, "\r\n\r\n", 4)) >= 0)
                    reader->blank_end = (gssize)from + at + 4;
            }
            reader->scanned = left;
            gssize next = reader->next;
            gssize blank_end = reader->blank_end;

            if (next >= 0 && (blank_end < 0 || blank_end > next)) {
                /* A part without content: complete header lines, or none. */
                gsize length = (gsize)next;
                if (length > MULTIPART_MAX_HEADERS)
                    return fail(reader, MULTIPART_HEADERS_TOO_LONG);
                if (length > 0 && (length < 2 || p[length - 2] != '\r' || p[length - 1] != '\n'))
                    return fail(reader, MULTIPART_HEADERS_UNENDED);
                if (!reader->handler.begin(reader->data, p, length) ||
                    !reader->handler.end(reader->data))
                    return fail(reader, MULTIPART_STOPPED);
                reader->start += length + dlen;
                reader->state = AFTER_DELIM;
                break;
            }
            if (blank_end >= 0) {
                gsize length = (gsize)blank_end - 2;
                if (length > MULTIPART_MAX_HEADERS)
                    return fail(reader, MULTIPART_HEADERS_TOO_LONG);
                /* The empty line's CR LF may yet turn out to begin a
                 * delimiter; wait until that can be seen. */
                if (next < 0 && !end && left < length + dlen)
                    return MULTIPART_OK;
                if (!reader->handler.begin(reader->data, p, length))
                    return fail(reader, MULTIPART_STOPPED);
                reader->start += (gsize)blank_end;
                reader->state = CONTENT;
                break;
            }
            /* Past this much, any end found later would make the header
             * block too long. */
            if (left >= MULTIPART_MAX_HEADERS + 2 + dlen)
                return fail(reader, MULTIPART_HEADERS_TOO_LONG);
            return end ? fail(reader, MULTIPART_UNCLOSED) : MULTIPART_OK;
        }

        case CONTENT:
            at = find(p, left, delimiter, dlen);
            if (at >= 0) {
                if ((at > 0 && !reader->handler.content(reader->data, p, (gsize)at)) ||
                    !reader->handler.end(reader->data))
                    return fail(reader, MULTIPART_STOPPED);
                reader->start += (gsize)at + dlen;
                reader->state = AFTER_DELIM;
                break;
            }
            if (end)
                return fail(reader, MULTIPART_UNCLOSED);
            if (left >= dlen) {
                /* All but what may be the start of a delimiter. */
                gsize n = left - (dlen - 1);
                if (!reader->handler.content(reader->data, p, n))
                    return fail(reader, MULTIPART_STOPPED);
                reader->start += n;
            }
            return MULTIPART_OK;

        case EPILOGUE:
            reader->start = reader->fill;
            return MULTIPART_OK;
        }
    }
}

char *multipart_reader_space(MultipartReader *reader, gsize *length) {
    if (reader->start > 0) {
        memmove(reader->buffer, reader->buffer + reader->start, reader->fill - reader->start);
        reader->fill -= reader->start;
        reader->start = 0;
    }
    *length = reader->status != MULTIPART_OK ? 0 : sizeof reader->buffer - reader->fill;
    return reader->buffer + reader->fill;
}

MultipartStatus multipart_reader_commit(MultipartReader *reader, gsize length) {
    if (reader->status == MULTIPART_OK && length > 0) {
        reader->fill += length;
        step(reader, FALSE);
    }
    return reader->status;
}

MultipartStatus multipart_reader_feed(MultipartReader *reader, const char *bytes, gsize length) {
    while (reader->status == MULTIPART_OK && length > 0) {
        gsize room;
        char *space = multipart_reader_space(reader, &room);
        gsize n = MIN(length, room);
        memcpy(space, bytes, n);
        multipart_reader_commit(reader, n);
        bytes += n;
        length -= n;
    }
    return reader->status;
}

MultipartStatus multipart_reader_finish(MultipartReader *reader) {
    if (reader->status == MULTIPART_OK)
        step(reader, TRUE);
    return reader->status;
}

const char *multipart_status_text(MultipartStatus status) {
    switch (status) {
    case MULTIPART_OK:
        return "no error";
    case MULTIPART_NO_BOUNDARY:
        return "it holds no line of its boundary";
    case MULTIPART_BAD_DELIMITER:
        return "a boundary line goes on with other bytes than spaces before its CR LF";
    case MULTIPART_HEADERS_UNENDED:
        return "a part's header lines are not ended by an empty line before the next boundary";
    case MULTIPART_HEADERS_TOO_LONG:
        return "a part's header lines are longer than " G_STRINGIFY(MULTIPART_MAX_HEADERS) " bytes";
    case MULTIPART_UNCLOSED:
        return "the body ends without its closing boundary line";
    case MULTIPART_STOPPED:
        return "stopped";
    }
    return "unknown";
}
