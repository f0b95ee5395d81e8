// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
//
// Fuzzer for upload.cgi's streaming multipart reader (examples/multipart.c),
// compared with a plain reading of the whole body by the same rules: the
// same verdict, the same parts with the same header blocks, sizes and
// SHA-256 of their content, whether the body comes whole, in pieces of a
// size that the input picks, or a byte at a time.
//
// Input layout: byte 0 picks the boundary (one of kBoundaries), byte 1 the
// size of the pieces (1 to 256 bytes), and the rest is the body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "show_bytes.h"

extern "C" {
#include "multipart.h"
}

namespace {

const char *const kBoundaries[] = {
    "b", "AaB03x", "-", "--b", "a\rb", " ", "xx\r\n--xx", "----WebKitFormBoundary7MA4YWxkTrZu0gW"};

struct Part {
    std::string headers;
    gsize size = 0;
    std::string sha256; // empty while the part is incomplete
    bool operator==(const Part &o) const {
        return headers == o.headers && size == o.size && sha256 == o.sha256;
    }
};

struct Result {
    MultipartStatus status = MULTIPART_OK;
    std::vector<Part> parts;
    bool operator==(const Result &o) const { return status == o.status && parts == o.parts; }
};

std::string describe(const Result &r) {
    std::string out = "status " + std::to_string(r.status) + ";";
    for (const Part &p : r.parts)
        out += " [" + show(p.headers) + " " + std::to_string(p.size) + " " +
               (p.sha256.empty() ? "incomplete" : p.sha256.substr(0, 12)) + "]";
    return out;
}

std::string sha256(std::string_view bytes) {
    gchar *digest = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
    std::string out = digest;
    g_free(digest);
    return out;
}

// --- The streaming reader, driven in pieces.

struct Recorder {
    Result result;
    GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
    ~Recorder() { g_checksum_free(checksum); }

    static gboolean begin(void *data, const char *headers, gsize length) {
        auto *self = static_cast<Recorder *>(data);
        self->result.parts.push_back({std::string(headers, length), 0, ""});
        g_checksum_reset(self->checksum);
        return TRUE;
    }
    static gboolean content(void *data, const char *bytes, gsize length) {
        auto *self = static_cast<Recorder *>(data);
        if (length == 0)
            std::abort(); // the reader promises never to pass no bytes
        self->result.parts.back().size += length;
        g_checksum_update(self->checksum, reinterpret_cast<const guchar *>(bytes),
                          static_cast<gssize>(length));
        return TRUE;
    }
    static gboolean end(void *data) {
        auto *self = static_cast<Recorder *>(data);
        self->result.parts.back().sha256 = g_checksum_get_string(self->checksum);
        return TRUE;
    }
};

Result stream(const char *boundary, std::string_view body, size_t piece) {
    static const MultipartHandler handler = {Recorder::begin, Recorder::content, Recorder::end};
    Recorder recorder;
    MultipartReader *reader = multipart_reader_new(boundary, &handler, &recorder);
    for (size_t at = 0; at < body.size(); at += piece)
        multipart_reader_feed(reader, body.data() + at, std::min(piece, body.size() - at));
    recorder.result.status = multipart_reader_finish(reader);
    multipart_reader_free(reader);
    // Content passed before a failure is not compared: the reader may hold
    // back the last bytes of a part that never ends.
    if (!recorder.result.parts.empty() && recorder.result.parts.back().sha256.empty())
        recorder.result.parts.back().size = 0;
    return recorder.result;
}

// --- The same rules on the whole body.

bool crlf_at(std::string_view s, size_t at) {
    return at + 1 < s.size() && s[at] == '\r' && s[at + 1] == '\n';
}

Result whole(const std::string &boundary, std::string_view body) {
    const std::string delimiter = "\r\n--" + boundary;
    const std::string text = "\r\n" + std::string(body); // as if a line ended before it
    const size_t end = text.size();
    Result r;
    auto fail = [&r](MultipartStatus status) {
        r.status = status;
        return r;
    };

    size_t pos = text.find(delimiter);
    if (pos == std::string::npos)
        return fail(MULTIPART_NO_BOUNDARY);
    pos += delimiter.size();
    for (;;) {
        // Just past a delimiter.
        if (pos == end)
            return fail(MULTIPART_UNCLOSED);
        bool closing = text[pos] == '-';
        if (closing) {
            if (pos + 1 == end || text[pos + 1] != '-')
                return fail(MULTIPART_BAD_DELIMITER);
            pos += 2;
        }
        while (pos < end && (text[pos] == ' ' || text[pos] == '\t'))
            pos++;
        if (pos == end)
            return closing ? r : fail(MULTIPART_UNCLOSED);
        if (!crlf_at(text, pos))
            return fail(MULTIPART_BAD_DELIMITER);
        if (closing)
            return r; // the epilogue is skipped
        pos += 2;

        // The part's span ends at the next delimiter; its header block at
        // the first empty line, when that ends inside the span.
        size_t next = text.find(delimiter, pos);
        size_t blank_end = std::string::npos;
        if (crlf_at(text, pos))
            blank_end = pos + 2;
        else if (size_t at = text.find("\r\n\r\n", pos); at != std::string::npos)
            blank_end = at + 4;
        if (next == std::string::npos) {
            if (blank_end == std::string::npos)
                return fail(end - pos >= MULTIPART_MAX_HEADERS + 2 + delimiter.size()
                                ? MULTIPART_HEADERS_TOO_LONG
                                : MULTIPART_UNCLOSED);
            if (blank_end - 2 - pos > MULTIPART_MAX_HEADERS)
                return fail(MULTIPART_HEADERS_TOO_LONG);
            r.parts.push_back({text.substr(pos, blank_end - 2 - pos), 0, ""});
            return fail(MULTIPART_UNCLOSED);
        }
        if (blank_end != std::string::npos && blank_end <= next) {
            size_t length = blank_end - 2 - pos;
            if (length > MULTIPART_MAX_HEADERS)
                return fail(MULTIPART_HEADERS_TOO_LONG);
            std::string_view content(text.data() + blank_end, next - blank_end);
            r.parts.push_back({text.substr(pos, length), content.size(), sha256(content)});
        } else {
            size_t length = next - pos;
            if (length > MULTIPART_MAX_HEADERS)
                return fail(MULTIPART_HEADERS_TOO_LONG);
            if (length > 0 && !crlf_at(text, next - 2))
                return fail(MULTIPART_HEADERS_UNENDED);
            r.parts.push_back({text.substr(pos, length), 0, sha256("")});
        }
        pos = next + delimiter.size();
    }
}

// Streams the body in pieces of the given size and aborts when that gives
// another result than want.
void check(const char *boundary, std::string_view body, const Result &want, size_t piece) {
    const Result got = stream(boundary, body, piece);
    if (got == want)
        return;
    const std::string how = piece > body.size() ? "read whole"
                            : piece == 1        ? "a byte at a time"
                                                : "in pieces of " + std::to_string(piece);
    std::fprintf(stderr,
                 "\n*** multipart reader, boundary %s, body %s, %s\n"
                 "whole-body reading: %s\n"
                 "streaming reader:   %s\n",
                 show(boundary).c_str(), show(body).c_str(), how.c_str(), describe(want).c_str(),
                 describe(got).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const char *boundary = kBoundaries[data[0] % G_N_ELEMENTS(kBoundaries)];
    size_t piece = data[1] + 1u;
    std::string_view body(reinterpret_cast<const char *>(data) + 2, size - 2);

    const Result want = whole(boundary, body);
    check(boundary, body, want, body.size() + 1);
    check(boundary, body, want, piece);
    if (body.size() <= 1024)
        check(boundary, body, want, 1);
    return 0;
}
