/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The libvelto developers */
/* upload.c: upload.cgi, a CGI program that takes a multipart/form-data POST
 * (RFC 7578) of any size in constant memory, stores its files when told
 * where (UPLOAD_DIR), and answers with a JSON list of the parts it received.
 * Its manual, for the people who run it (the answer, the environment, what is
 * refused and why, how files are stored, the sandbox), is upload.cgi(1):
 * man/upload.cgi.1, `mandoc -a man/upload.cgi.1` from the tree.  The reader
 * (multipart.h), the store (store.h) and the sandbox (sandbox.h) say how they
 * work in their headers.
 */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <glib.h>
#include <velto.h>

#include "cgi_body.h"
#include "multipart.h"
#include "sandbox.h"
#include "store.h"

/* 64 MiB for a firmware image, and a MiB for the rest of the form. */
#define DEFAULT_MAX_BODY (65ul * 1024ul * 1024ul)
#define MAX_PARTS 64
/* Each part may be a file, and each file stays open until the answer. */
G_STATIC_ASSERT(MAX_PARTS <= STORE_MAX_FILES);

/* One part of the form, as far as the answer needs it. */
typedef struct {
    VeltoHeader disposition;
    VeltoHeader type;
    guint64 size;
    gchar *sha256;
    StoreFile *file;  /* until the answer: being written, or named */
    gchar *stored_as; /* the name it got */
} Part;

/* What the reader's handler works with. */
typedef struct {
    GPtrArray *parts; /* of Part */
    GChecksum *checksum;
    StoreDir *dir; /* NULL: nothing is stored */
    /* Set when the handler stops the reader. */
    const char *status;
    gchar *problem;
} Upload;

/* Writes a complete CGI response.  The header block comes from the library;
 * a CGI "Status:" line and any extra header lines go before it (CGI/1.1 lets
 * the script's header fields come in any order, RFC 3875 6.3.3).  The answer
 * is composed whole and then written with write(): through stdio, an answer
 * longer than the stream's buffer (1 KiB on musl, 4 KiB on glibc) would go
 * out in pieces before the flush, so that the moment the client starts to
 * get it would depend on the C library and on the answer's length. */
static int respond(const char *status, const char *extra, const char *content_type,
                   const char *body, gsize length) {
    gchar *block = velto_create_response_header(content_type, "no-store", (guint)length);
    if (block == NULL)
        return 1;
    GString *answer = g_string_new(NULL);
    if (status != NULL)
        g_string_append_printf(answer, "Status: %s\r\n", status);
    if (extra != NULL)
        g_string_append(answer, extra);
    g_string_append(answer, block);
    g_string_append_len(answer, body, (gssize)length);
    g_free(block);
    int rc = 0;
    for (gsize done = 0; done < answer->len;) {
        ssize_t n = write(STDOUT_FILENO, answer->str + done, answer->len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            rc = 1;
            break;
        }
        done += (gsize)n;
    }
    g_string_free(answer, TRUE);
    return rc;
}

/* A plain-text error answer; the text is formatted like printf(). */
static int fail(const char *status, const char *extra, const char *format, ...) G_GNUC_PRINTF(3, 4);
static int fail(const char *status, const char *extra, const char *format, ...) {
    va_list args;
    va_start(args, format);
    gchar *text = g_strdup_vprintf(format, args);
    va_end(args);
    gchar *body = g_strconcat(text, "\n", NULL);
    int rc = respond(status, extra, "text/plain; charset=utf-8", body, strlen(body));
    g_free(body);
    g_free(text);
    return rc;
}

/* Appends a NUL-terminated string, or null, as a JSON value. */
static void append_json_string(GString *out, const char *text) {
    if (text == NULL) {
        g_string_append(out, "null");
        return;
    }
    gboolean utf8 = g_utf8_validate(text, -1, NULL);
    g_string_append_c(out, '"');
    for (const unsigned char *c = (const unsigned char *)text; *c != '\0'; c++) {
        if (*c == '"' || *c == '\\')
            g_string_append_printf(out, "\\%c", *c);
        else if (*c < 0x20 || *c == 0x7f || (*c >= 0x80 && !utf8))
            g_string_append_printf(out, "\\u%04x", *c);
        else
            g_string_append_c(out, (char)*c);
    }
    g_string_append_c(out, '"');
}

static void part_free(gpointer data) {
    Part *part = data;
    velto_release_header(&part->disposition);
    velto_release_header(&part->type);
    store_file_free(part->file);
    g_free(part->sha256);
    g_free(part->stored_as);
    g_free(part);
}

/* Stops the reader with an answer of the given status. */
static gboolean stop(Upload *upload, const char *status, const char *format, ...)
    G_GNUC_PRINTF(3, 4);
static gboolean stop(Upload *upload, const char *status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    upload->status = status;
    upload->problem = g_strdup_vprintf(format, args);
    va_end(args);
    return FALSE;
}

/* The part being read: the last one begun. */
static Part *current_part(const Upload *upload) {
    return g_ptr_array_index(upload->parts, upload->parts->len - 1);
}

/* Stops the reader with a 500 for the current part's failure to store,
 * and frees the error. */
static gboolean stop_storing(Upload *upload, GError *error) {
    stop(upload, "500 Internal Server Error", "Part %u of the form: %s", upload->parts->len,
         error->message);
    g_error_free(error);
    return FALSE;
}

/* The end of the header line at line: its CR LF (the reader gives only
 * lines ended by CR LF, and a lone CR may come inside one). */
static const char *line_end(const char *line, const char *end) {
    const char *at = memchr(line, '\r', (gsize)(end - line));
    while (at[1] != '\n')
        at = memchr(at + 1, '\r', (gsize)(end - at - 1));
    return at;
}

/* Parses the header line called name (such as "Content-Type") from the
 * block into header, which stays empty when the part has no such line; the
 * first one counts.  A line folded onto the next ones (CR LF and a space or
 * a tab) is one line, each fold one space.  FALSE with error set when its
 * value does not parse. */
static gboolean parse_part_header(const char *headers, gsize length, const char *name,
                                  VeltoHeader *header, GError **error) {
    const char *line = headers;
    const char *end = headers + length;
    gsize name_length = strlen(name);

    while (line < end) {
        const char *at = line_end(line, end);
        gsize line_length = (gsize)(at - line);
        if (line_length > name_length && line[name_length] == ':' &&
            g_ascii_strncasecmp(line, name, name_length) == 0) {
            /* The parser drops the field name up to the first ":" itself. */
            GString *text = g_string_new_len(line, (gssize)line_length);
            while (at + 2 < end && (at[2] == ' ' || at[2] == '\t')) {
                const char *next = at + 3;
                at = line_end(next, end);
                g_string_append_c(text, ' ');
                g_string_append_len(text, next, at - next);
            }
            gboolean ok = velto_parse_header(text->str, header, error);
            g_string_free(text, TRUE);
            return ok;
        }
        line = at + 2;
    }
    return TRUE;
}

static gboolean part_begin(void *data, const char *headers, gsize length) {
    Upload *upload = data;
    guint number = upload->parts->len + 1;
    if (number > MAX_PARTS)
        return stop(upload, "400 Bad Request", "The form has more than %d parts.", MAX_PARTS);

    Part *part = g_new0(Part, 1);
    g_ptr_array_add(upload->parts, part);
    GError *error = NULL;
    const char *problem = NULL;
    if (memchr(headers, '\0', length) != NULL)
        problem = "its header lines hold a NUL byte";
    else if (!parse_part_header(headers, length, "Content-Disposition", &part->disposition,
                                &error) ||
             !parse_part_header(headers, length, "Content-Type", &part->type, &error))
        problem = error->message;
    else if (part->disposition.value == NULL)
        problem = "no Content-Disposition header";
    else if (g_ascii_strcasecmp(part->disposition.value, "form-data") != 0)
        problem = "its Content-Disposition is not form-data";
    else if (velto_get_header_param_value(&part->disposition, "name") == NULL)
        problem = "its Content-Disposition has no name";
    if (problem != NULL) {
        stop(upload, "400 Bad Request", "Part %u of the form: %s", number, problem);
        g_clear_error(&error);
        return FALSE;
    }

    g_checksum_reset(upload->checksum);
    if (upload->dir != NULL && velto_get_header_param_value(&part->disposition, "filename")) {
        part->file = store_file_create(upload->dir, &error);
        if (part->file == NULL)
            return stop_storing(upload, error);
    }
    return TRUE;
}

static gboolean part_content(void *data, const char *bytes, gsize length) {
    Upload *upload = data;
    Part *part = current_part(upload);
    GError *error = NULL;
    g_checksum_update(upload->checksum, (const guchar *)bytes, (gssize)length);
    part->size += length;
    if (part->file != NULL && !store_file_write(part->file, bytes, length, &error))
        return stop_storing(upload, error);
    return TRUE;
}

static gboolean part_end(void *data) {
    Upload *upload = data;
    Part *part = current_part(upload);
    GError *error = NULL;
    part->sha256 = g_strdup(g_checksum_get_string(upload->checksum));
    if (part->file != NULL && !store_file_close(part->file, &error))
        return stop_storing(upload, error);
    return TRUE;
}

/* The answer's JSON for a part, up to the value of its "stored_as". */
static gchar *part_json_head(const Part *part) {
    GString *json = g_string_new("{\"name\": ");
    append_json_string(json, velto_get_header_param_value(&part->disposition, "name"));
    g_string_append(json, ", \"filename\": ");
    append_json_string(json, velto_get_header_param_value(&part->disposition, "filename"));
    g_string_append(json, ", \"content_type\": ");
    append_json_string(json, part->type.value);
    g_string_append(json, ", \"content_type_params\": [");
    for (guint k = 0; k < part->type.n_params; k++) {
        g_string_append(json, k == 0 ? "{\"name\": " : ", {\"name\": ");
        append_json_string(json, part->type.param_names[k]);
        g_string_append(json, ", \"value\": ");
        append_json_string(json, part->type.param_values[k]);
        g_string_append(json, "}");
    }
    g_string_append_printf(json, "], \"size\": %" G_GUINT64_FORMAT ", \"sha256\": \"%s\"",
                           part->size, part->sha256);
    g_string_append(json, ", \"stored_as\": ");
    return g_string_free(json, FALSE);
}

/* Gives every stored file its name, then answers with the parts as JSON;
 * the names stay when the answer has been written.  Everything that does
 * not depend on the names (the safe names wanted, the answer but for the
 * names given) is made before the first name, so that between the first
 * name and the answer there are only the other names, the answer's
 * assembly and its writing: no byte of any file, no fsync (store.h). */
static int publish_and_answer(const char *boundary, Upload *upload) {
    guint count = upload->parts->len;
    gchar **wanted = g_new0(gchar *, count + 1);
    gchar **heads = g_new0(gchar *, count + 1);
    for (guint i = 0; i < count; i++) {
        Part *part = g_ptr_array_index(upload->parts, i);
        heads[i] = part_json_head(part);
        if (part->file != NULL)
            wanted[i] =
                store_safe_name(velto_get_header_param_value(&part->disposition, "filename"));
    }
    GString *json = g_string_new("{\"boundary\": ");
    append_json_string(json, boundary);
    g_string_append(json, ", \"parts\": [");
    gsize room = json->len + 4;
    for (guint i = 0; i < count; i++)
        room += strlen(heads[i]) + 2 * STORE_MAX_NAME + 16;
    gsize used = json->len;
    g_string_set_size(json, room); /* no allocation once names are given */
    g_string_truncate(json, used);

    int rc = 0;
    for (guint i = 0; i < count && rc == 0; i++) {
        Part *part = g_ptr_array_index(upload->parts, i);
        GError *error = NULL;
        if (part->file == NULL)
            continue;
        part->stored_as = store_file_publish(part->file, wanted[i], &error);
        if (part->stored_as == NULL) {
            /* All or nothing: the names given so far are taken back first. */
            g_ptr_array_set_size(upload->parts, 0);
            rc = fail("500 Internal Server Error", NULL, "Part %u of the form: %s", i + 1,
                      error->message);
            g_error_free(error);
            rc = rc == 0 ? -1 : rc;
        }
    }
    if (rc == 0) {
        for (guint i = 0; i < count; i++) {
            const Part *part = g_ptr_array_index(upload->parts, i);
            if (i > 0)
                g_string_append(json, ", ");
            g_string_append(json, heads[i]);
            append_json_string(json, part->stored_as);
            g_string_append_c(json, '}');
        }
        g_string_append(json, "]}\n");

        /* The names stay only once the answer is out; otherwise freeing the
         * parts takes them back. */
        rc = respond(NULL, NULL, "application/json", json->str, json->len);
        for (guint i = 0; rc == 0 && i < count; i++) {
            Part *part = g_ptr_array_index(upload->parts, i);
            if (part->stored_as != NULL)
                store_file_keep(part->file);
        }
        if (rc != 0)
            g_ptr_array_set_size(upload->parts, 0);
    } else if (rc < 0) {
        rc = 0; /* the 500 was written */
    }
    g_string_free(json, TRUE);
    for (guint i = 0; i < count; i++) /* wanted has holes: not g_strfreev() */
        g_free(wanted[i]);
    g_free(wanted);
    g_strfreev(heads);
    return rc;
}

/* From the first name given to the last byte of the answer, SIGTERM,
 * SIGHUP and SIGPIPE wait: a complete answer means the files stay (lighttpd
 * sends SIGTERM as soon as it has the answer), an answer that cannot be
 * written (EPIPE) means they go, and the signal ends the program after. */
static int answer(const char *boundary, Upload *upload) {
    store_signals_defer();
    int rc = publish_and_answer(boundary, upload);
    store_signals_allow();
    return rc;
}

/* How many parameters of the record are called "boundary", in any case. */
static guint boundary_count(const VeltoHeader *type) {
    guint count = 0;
    for (guint k = 0; k < type->n_params; k++)
        count += g_ascii_strcasecmp(type->param_names[k], "boundary") == 0;
    return count;
}

/* UPLOAD_MAX_BODY, or the default; FALSE when it is not a number. */
static gboolean max_body(gulong *limit) {
    const char *text = getenv("UPLOAD_MAX_BODY");
    guint64 value;
    if (text == NULL || text[0] == '\0') {
        *limit = DEFAULT_MAX_BODY;
        return TRUE;
    }
    if (!g_ascii_string_to_unsigned(text, 10, 0, G_MAXULONG, &value, NULL))
        return FALSE;
    *limit = (gulong)value;
    return TRUE;
}

int main(void) {
    GError *error = NULL;
    VeltoHeader type = {0};
    Upload upload = {g_ptr_array_new_with_free_func(part_free), g_checksum_new(G_CHECKSUM_SHA256),
                     NULL, NULL, NULL};
    MultipartReader *reader = NULL;
    gulong length = 0, limit;
    gulong unread = 0; /* announced bytes of body not read yet */
    int rc;

    gchar *method = velto_get_request_method(&error);
    if (method == NULL) {
        rc = fail("500 Internal Server Error", NULL, "Not started as a CGI program: %s",
                  error->message);
        goto out;
    }
    if (strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0) {
        length = velto_get_content_length(&error);
        unread = length;
    }
    if (strcmp(method, "POST") != 0) {
        rc = fail("405 Method Not Allowed", "Allow: POST\r\n", "Send the form with POST, not %s.",
                  method);
        goto out;
    }
    if (error != NULL) {
        /* Unset or empty means no body, unless it came chunked and the
         * server passed it on so: then where the form ends is not known. */
        if (error->code == VELTO_ERROR_NO_CONTENT_LENGTH && cgi_body_length_unknown()) {
            unread = CGI_UNKNOWN_LENGTH;
            rc = fail("411 Length Required", NULL,
                      "The form has no Content-Length; send it with one.");
        } else if (error->code == VELTO_ERROR_NO_CONTENT_LENGTH || cgi_content_length_is_zero())
            rc = fail("400 Bad Request", NULL, "The form is empty.");
        else
            rc = fail("400 Bad Request", NULL, "Bad Content-Length: %s", error->message);
        goto out;
    }
    if (!max_body(&limit)) {
        rc = fail("500 Internal Server Error", NULL,
                  "UPLOAD_MAX_BODY is not a number of bytes: \"%s\".", getenv("UPLOAD_MAX_BODY"));
        goto out;
    }
    /* Check the length before reading anything. */
    if (length > limit) {
        rc = fail("413 Payload Too Large", NULL, "The form is %lu bytes; at most %lu are accepted.",
                  length, limit);
        goto out;
    }

    if (!velto_get_content_type(&type, &error)) {
        rc = fail("400 Bad Request", NULL, "Send the form as multipart/form-data: %s",
                  error->message);
        goto out;
    }
    if (g_ascii_strcasecmp(type.value, "multipart/form-data") != 0) {
        rc = fail("400 Bad Request", NULL, "Send the form as multipart/form-data, not \"%s\".",
                  type.value);
        goto out;
    }
    const char *boundary = velto_get_header_param_value(&type, "boundary");
    static const MultipartHandler handler = {part_begin, part_content, part_end};
    if (boundary == NULL || (reader = multipart_reader_new(boundary, &handler, &upload)) == NULL) {
        rc = fail("400 Bad Request", NULL,
                  "The multipart/form-data content type needs a boundary of 1 to %d characters.",
                  MULTIPART_MAX_BOUNDARY);
        goto out;
    }

    const char *directory = getenv("UPLOAD_DIR");
    if (directory != NULL && directory[0] != '\0' &&
        (upload.dir = store_dir_open(directory, &error)) == NULL) {
        rc = fail("500 Internal Server Error", NULL, "Cannot store the form: %s", error->message);
        goto out;
    }
    /* From here on, nothing but the upload directory's files, and no
     * socket, signal to another process or program run (sandbox.h). */
    if (upload.dir != NULL && store_dir_restrict(upload.dir, &error) < 0) {
        rc = fail("500 Internal Server Error", NULL, "Cannot store the form: %s", error->message);
        goto out;
    }
    if ((upload.dir == NULL && sandbox_landlock(-1, &error) < 0) ||
        sandbox_seccomp(upload.dir != NULL ? SANDBOX_STORE : 0, &error) < 0) {
        rc = fail("500 Internal Server Error", NULL, "Cannot restrict the program: %s",
                  error->message);
        goto out;
    }

    /* Read straight into the reader's buffer, a chunk at a time. */
    MultipartStatus status = MULTIPART_OK;
    while (unread > 0 && status == MULTIPART_OK) {
        gsize room;
        char *space = multipart_reader_space(reader, &room);
        gssize n = cgi_read_chunk(space, MIN(unread, MIN(room, MULTIPART_CHUNK)));
        if (n <= 0)
            break;
        unread -= (gulong)n;
        status = multipart_reader_commit(reader, (gsize)n);
    }
    if (status == MULTIPART_OK && unread == 0)
        status = multipart_reader_finish(reader);

    /* On any error, the files of the request go before the answer does. */
    if (status != MULTIPART_OK || unread > 0)
        g_ptr_array_set_size(upload.parts, 0);
    if (status == MULTIPART_STOPPED)
        rc = fail(upload.status, NULL, "%s", upload.problem);
    else if (status == MULTIPART_NO_BOUNDARY)
        rc = fail("400 Bad Request", NULL,
                  "Malformed multipart/form-data body: it does not begin with \"--%s\", the "
                  "boundary that the content type gives%s.",
                  boundary, boundary_count(&type) > 1 ? " (the first of its boundaries)" : "");
    else if (status != MULTIPART_OK)
        rc = fail("400 Bad Request", NULL, "Malformed multipart/form-data body: %s.",
                  multipart_status_text(status));
    else if (unread > 0)
        rc = fail("400 Bad Request", NULL, "The body ended after %lu of the %lu bytes announced.",
                  length - unread, length);
    else
        rc = answer(boundary, &upload);

out:
    cgi_discard_body(unread);
    /* Frees the parts: a file that was not published is removed. */
    g_ptr_array_free(upload.parts, TRUE);
    store_dir_close(upload.dir);
    multipart_reader_free(reader);
    g_checksum_free(upload.checksum);
    g_free(upload.problem);
    velto_release_header(&type);
    g_clear_error(&error);
    g_free(method);
    return rc;
}
