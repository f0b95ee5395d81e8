// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The libvelto developers
// upload.cgi's streaming multipart reader (examples/multipart.c) and its file
// store (examples/store.c).
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include "multipart.h"
#include "store.h"
}

namespace {

// One part as the callbacks saw it. The header block keeps the CR LF of each line but not the
// empty line that ends it; complete turns true only when end() is called.
struct Part {
    std::string headers;
    std::string content;
    bool complete = false;
    bool operator==(const Part &other) const {
        return headers == other.headers && content == other.content && complete == other.complete;
    }
};

struct Result {
    MultipartStatus status = MULTIPART_OK;
    std::vector<Part> parts;
    bool operator==(const Result &other) const {
        return status == other.status && parts == other.parts;
    }
};

// PrintToString escapes control bytes, so a stray CR, LF or NUL in a part can be seen in a failure
// message. The status is printed as a number.
std::ostream &operator<<(std::ostream &out, const Result &result) {
    out << "status " << result.status << ", parts:";
    for (const Part &part : result.parts)
        out << " [" << testing::PrintToString(part.headers) << " | "
            << testing::PrintToString(part.content) << (part.complete ? "" : " (incomplete)")
            << "]";
    return out;
}

// Records what the reader reports; stops at the part numbered stop_at, if
// any, as upload.cgi does for a part it refuses.
struct Recorder {
    // The callbacks are static, to fit the C handler, and reach this object through the data
    // pointer given to multipart_reader_new.
    Result result;
    // Counts from 1, as it is compared with the number of parts after the new one is added. The
    // default is a count that is never reached.
    size_t stop_at = SIZE_MAX;
    bool zero_content = false;

    static gboolean begin(void *data, const char *headers, gsize length) {
        auto *self = static_cast<Recorder *>(data);
        // The part is recorded before the answer is given, so a refused part is still in the list,
        // with no content.
        self->result.parts.push_back({std::string(headers, length), "", false});
        return self->result.parts.size() != self->stop_at;
    }
    static gboolean content(void *data, const char *bytes, gsize length) {
        auto *self = static_cast<Recorder *>(data);
        // Only ever set, never cleared: one empty call anywhere in the body is enough for
        // read_pieces to report it.
        self->zero_content |= length == 0;
        // Content may come in several calls, so it is appended. Using back() relies on begin()
        // having been called first, as does end().
        self->result.parts.back().content.append(bytes, length);
        return TRUE;
    }
    static gboolean end(void *data) {
        static_cast<Recorder *>(data)->result.parts.back().complete = true;
        return TRUE;
    }
};

const MultipartHandler kHandler = {Recorder::begin, Recorder::content, Recorder::end};

// Feeds the body in pieces cut at the given offsets (ascending), then ends it.
Result read_pieces(const std::string &boundary, const std::string &body,
                   const std::vector<size_t> &cuts, size_t stop_at = SIZE_MAX) {
    // The reader holds a pointer to this local, so it is freed before the function returns.
    Recorder recorder;
    recorder.stop_at = stop_at;
    MultipartReader *reader = multipart_reader_new(boundary.c_str(), &kHandler, &recorder);
    EXPECT_NE(reader, nullptr);
    size_t from = 0;
    // Cuts 3 and 6 in a body of 8 bytes feed bytes 0 to 2, then 3 to 5, and the call after the
    // loop feeds the last two. A descending cut would make the unsigned length wrap. The status of
    // these feeds is not looked at, since a failure has to show again at the end.
    for (size_t cut : cuts) {
        multipart_reader_feed(reader, body.data() + from, cut - from);
        from = cut;
    }
    MultipartStatus status = multipart_reader_feed(reader, body.data() + from, body.size() - from);
    MultipartStatus finished = multipart_reader_finish(reader);
    // After a good last feed the right side is finished itself, so any outcome passes, such as
    // MULTIPART_UNCLOSED. After a failed one, finish must return that same failure.
    EXPECT_EQ(finished, status == MULTIPART_OK ? finished : status)
        << "a failure is reported again at the end";
    recorder.result.status = finished;
    EXPECT_FALSE(recorder.zero_content) << "content() was called with no bytes";
    multipart_reader_free(reader);
    return recorder.result;
}

Result read_whole(const std::string &boundary, const std::string &body) {
    return read_pieces(boundary, body, {});
}

// A body of 10 bytes read by 4 is cut at 4 and 8, giving pieces of 4, 4 and 2. A size of at least
// the body's length makes no cut. The size must not be 0, or the loop would not advance.
Result read_by(const std::string &boundary, const std::string &body, size_t size) {
    std::vector<size_t> cuts;
    for (size_t at = size; at < body.size(); at += size)
        cuts.push_back(at);
    return read_pieces(boundary, body, cuts);
}

const std::string CD = "Content-Disposition: form-data; name=";
// For parts that were ended; the rows with an unfinished part write out false instead.
Part part(const std::string &headers, const std::string &content) {
    return {headers, content, true};
}

// With a failing status, parts lists what had been reported before the failure, so a row also
// fixes how far the reader gets.
struct Case {
    const char *what;
    std::string boundary;
    std::string body;
    MultipartStatus status;
    std::vector<Part> parts;
};

std::vector<Case> cases() {
    // Holds a NUL as well, which is why contents are compared as std::string with a length and not
    // as C strings.
    std::string binary;
    for (int i = 0; i < 256; i++)
        binary += static_cast<char>(i);
    // The greatest length accepted; BoundaryLength shows that 71 is refused.
    std::string long_boundary(70, 'q');
    // "X: " is 3 bytes and CR LF is 2, so MULTIPART_MAX_HEADERS - 5 letters fill the limit
    // exactly. The next block is one byte longer.
    std::string max_headers = "X: " + std::string(MULTIPART_MAX_HEADERS - 5, 'h') + "\r\n";
    std::string over_headers = "X: " + std::string(MULTIPART_MAX_HEADERS - 4, 'h') + "\r\n";
    // The CR LF before "--" belongs to the delimiter and not to the content. The CR LF of the
    // empty line after the headers can play that role too, so "\r\n\r\n--b" ends a part with empty
    // content. For boundary "b" the delimiter has 5 bytes, of which up to 4 at the end of the
    // input may be an unfinished one: of "xyz12345" only "xyz1" is reported and "2345" is held
    // back.
    return {
        {"two parts, a preamble and an epilogue",
         "AaB03x",
         "preamble\r\n--AaB03x\r\n" + CD + "a\r\n\r\nfirst\r\n--AaB03x\r\n" + CD +
             "b\r\nContent-Type: "
             "text/plain\r\n\r\nsecond\r\n--AaB03x--\r\nepilogue\r\n--AaB03x\r\n",
         MULTIPART_OK,
         {part(CD + "a\r\n", "first"), part(CD + "b\r\nContent-Type: text/plain\r\n", "second")}},
        {"no preamble, no CR LF after the closing delimiter",
         "b",
         "--b\r\n" + CD + "a\r\n\r\nx\r\n--b--",
         MULTIPART_OK,
         {part(CD + "a\r\n", "x")}},
        {"padding on the delimiter lines",
         "b",
         "--b \t \r\n" + CD + "a\r\n\r\nx\r\n--b\t\r\n" + CD + "c\r\n\r\ny\r\n--b--  \t\r\n",
         MULTIPART_OK,
         {part(CD + "a\r\n", "x"), part(CD + "c\r\n", "y")}},
        {"a body that begins with CR LF",
         "b",
         "\r\n--b\r\n" + CD + "a\r\n\r\nx\r\n--b--",
         MULTIPART_OK,
         {part(CD + "a\r\n", "x")}},
        {"content that looks nearly like a delimiter",
         "bound",
         "--bound\r\n" + CD + "a\r\n\r\nx--bound\n--bound\r-bound\r\n-bound\r\n--boun\r\r\n\r\n" +
             "x--bound\r\n--bound--",
         MULTIPART_OK,
         {part(CD + "a\r\n", "x--bound\n--bound\r-bound\r\n-bound\r\n--boun\r\r\n\r\nx--bound")}},
        {"every byte value in the content",
         "b",
         "--b\r\n" + CD + "a\r\n\r\n" + binary + binary + "\r\n--b--",
         MULTIPART_OK,
         {part(CD + "a\r\n", binary + binary)}},
        {"a CR at the end of the content",
         "b",
         "--b\r\n" + CD + "a\r\n\r\nx\r\r\n--b--",
         MULTIPART_OK,
         {part(CD + "a\r\n", "x\r")}},
        {"empty content",
         "b",
         "--b\r\n" + CD + "a\r\n\r\n\r\n--b--",
         MULTIPART_OK,
         {part(CD + "a\r\n", "")}},
        {"headers and no content: an empty part",
         "b",
         "--b\r\n" + CD + "a\r\n\r\n--b\r\n" + CD + "c\r\n\r\ny\r\n--b--",
         MULTIPART_OK,
         {part(CD + "a\r\n", ""), part(CD + "c\r\n", "y")}},
        {"no headers", "b", "--b\r\n\r\nx\r\n--b--", MULTIPART_OK, {part("", "x")}},
        {"nothing between two delimiters", "b", "--b\r\n\r\n--b--", MULTIPART_OK, {part("", "")}},
        {"the longest boundary",
         long_boundary,
         "--" + long_boundary + "\r\n" + CD + "a\r\n\r\nx\r\n--" + long_boundary + "--",
         MULTIPART_OK,
         {part(CD + "a\r\n", "x")}},
        {"a header block of the most bytes",
         "b",
         "--b\r\n" + max_headers + "\r\nx\r\n--b\r\n" + max_headers + "\r\n--b--",
         MULTIPART_OK,
         {part(max_headers, "x"), part(max_headers, "")}},

        {"no delimiter", "b", "just text\r\n--c\r\n\r\n--c--\r\n", MULTIPART_NO_BOUNDARY, {}},
        {"an empty body", "b", "", MULTIPART_NO_BOUNDARY, {}},
        {"LF-only header lines run into the next part",
         "b",
         "--b\r\n" + CD + "a\nX: y\n\nfirst\r\n--b\r\n" + CD + "c\r\n\r\nsecond\r\n--b--",
         MULTIPART_HEADERS_UNENDED,
         {}},
        {"header lines without an empty line before content",
         "b",
         "--b\r\n" + CD + "a\r\nno empty line\r\n--b\r\n" + CD + "c\r\n\r\nsecond\r\n--b--",
         MULTIPART_HEADERS_UNENDED,
         {}},
        {"a header line without its CR LF",
         "b",
         "--b\r\n" + CD + "a\r\n--b--",
         MULTIPART_HEADERS_UNENDED,
         {}},
        {"a header block one byte too long",
         "b",
         "--b\r\n" + over_headers + "\r\nx\r\n--b--",
         MULTIPART_HEADERS_TOO_LONG,
         {}},
        {"a header block too long, without content",
         "b",
         "--b\r\n" + over_headers + "\r\n--b--",
         MULTIPART_HEADERS_TOO_LONG,
         {}},
        {"a header block that never ends",
         "b",
         "--b\r\n" + std::string(MULTIPART_MAX_HEADERS + 100, 'h'),
         MULTIPART_HEADERS_TOO_LONG,
         {}},
        {"other bytes after a delimiter",
         "b",
         "--b\r\n" + CD + "a\r\n\r\nx\r\n--bx\r\n" + CD + "c\r\n\r\ny\r\n--b--",
         MULTIPART_BAD_DELIMITER,
         {{CD + "a\r\n", "x", true}}},
        {"other bytes after the closing delimiter",
         "b",
         "--b\r\n" + CD + "a\r\n\r\nx\r\n--b--x\r\n--b\r\n" + CD + "c\r\n\r\ny\r\n--b--",
         MULTIPART_BAD_DELIMITER,
         {{CD + "a\r\n", "x", true}}},
        {"other bytes after the padding",
         "b",
         "--b  x\r\n" + CD + "a\r\n\r\nx\r\n--b--",
         MULTIPART_BAD_DELIMITER,
         {}},
        {"a lone CR on the delimiter's line",
         "b",
         "--b\r" + CD + "a\r\n\r\nx\r\n--b--",
         MULTIPART_BAD_DELIMITER,
         {}},
        {"one dash after the last delimiter",
         "b",
         "--b\r\n" + CD + "a\r\n\r\nx\r\n--b-",
         MULTIPART_BAD_DELIMITER,
         {{CD + "a\r\n", "x", true}}},
        // The last bytes, which might have begun a delimiter, are never
        // passed on.
        {"no closing delimiter",
         "b",
         "--b\r\n" + CD + "a\r\n\r\nxyz12345",
         MULTIPART_UNCLOSED,
         {{CD + "a\r\n", "xyz1", false}}},
        {"the first CR LF of an empty line begins a delimiter",
         "b",
         "--b\r\n" + CD + "a\r\n\r\n--b\n",
         MULTIPART_BAD_DELIMITER,
         {part(CD + "a\r\n", "")}},
        {"the end right after a delimiter",
         "b",
         "--b\r\n" + CD + "a\r\n\r\nx\r\n--b",
         MULTIPART_UNCLOSED,
         {{CD + "a\r\n", "x", true}}},
        {"the end inside a part's headers", "b", "--b\r\n" + CD + "a\r\n", MULTIPART_UNCLOSED, {}},
        // The body ends right after a header block at the limit's edge: the
        // part is begun, or the block is too long.
        {"a header block of the most bytes, then the end",
         "b",
         "--b\r\n" + max_headers + "\r\n",
         MULTIPART_UNCLOSED,
         {{max_headers, "", false}}},
        {"a header block one byte too long, then the end",
         "b",
         "--b\r\n" + over_headers + "\r\n",
         MULTIPART_HEADERS_TOO_LONG,
         {}},
        // Header bytes with no empty line and no delimiter: the block is
        // found too long once no end of it could make it short enough (its
        // empty line, or a delimiter right after its last CR LF, still to
        // come), and not a byte before.
        {"header bytes that could still end in time, then the end",
         "b",
         "--b\r\n" + std::string(MULTIPART_MAX_HEADERS + 2 + 5 - 1, 'h'),
         MULTIPART_UNCLOSED,
         {}},
        {"header bytes that cannot end in time, then the end",
         "b",
         "--b\r\n" + std::string(MULTIPART_MAX_HEADERS + 2 + 5, 'h'),
         MULTIPART_HEADERS_TOO_LONG,
         {}},
        {"the end on a delimiter's line", "b", "--b  ", MULTIPART_UNCLOSED, {}},
    };
}

// Each case read whole gives what the table says.
TEST(MultipartReader, WholeBodies) {
    for (const Case &c : cases()) {
        Result want{c.status, c.parts};
        // EXPECT and not ASSERT, so one wrong row does not hide the others.
        EXPECT_EQ(read_whole(c.boundary, c.body), want) << c.what;
    }
}

// Reads of every size, and a cut at every offset, give what one whole read
// gives: delimiters and header blocks are found across the pieces' edges.
TEST(MultipartReader, PiecesOfEverySize) {
    for (const Case &c : cases()) {
        // The whole read is the yardstick here and not the table, so a row that is wrong in itself
        // fails in WholeBodies, and this test fails only where the pieces matter.
        Result whole = read_whole(c.boundary, c.body);
        // A body of 10 bytes is read 19 times: in sizes 1 to 10, then with one cut at 1 to 9. The
        // empty body enters neither loop.
        for (size_t size = 1; size <= c.body.size(); size++) {
            Result pieces = read_by(c.boundary, c.body, size);
            ASSERT_EQ(pieces, whole) << c.what << ": reads of " << size << " bytes";
        }
        for (size_t cut = 1; cut < c.body.size(); cut++) {
            // The braces make a list of one offset, not a vector of that many zeros.
            Result pieces = read_pieces(c.boundary, c.body, {cut});
            ASSERT_EQ(pieces, whole) << c.what << ": cut at " << cut;
        }
    }
}

// A body far larger than the reader's buffer, in pieces larger than it.
TEST(MultipartReader, LargerThanItsBuffer) {
    std::string content;
    // Each round adds three near misses of the delimiter: "\r\n--c" has the wrong boundary,
    // "\r\n-b" lacks a dash and "\r--b" lacks the LF. The number and the letter change from round
    // to round, so a block lost, doubled or moved at a buffer's edge alters the text.
    for (size_t i = 0; content.size() < 5 * MULTIPART_BUFFER; i++)
        content +=
            "line " + std::to_string(i) + "\r\n--c\r\n-b\r--b" + static_cast<char>('a' + i % 26);
    std::string body = "--b\r\n" + CD + "a\r\n\r\n" + content + "\r\n--b--";
    Result want{MULTIPART_OK, {part(CD + "a\r\n", content)}};
    EXPECT_EQ(read_whole("b", body), want);
    // Every piece but the last is larger than the buffer, so a single feed has to fill and empty
    // it more than once.
    EXPECT_EQ(read_by("b", body, MULTIPART_BUFFER + 7), want);
    // An odd size makes the edges of the pieces drift against any power of two, so they fall at
    // ever different places in the pattern.
    EXPECT_EQ(read_by("b", body, 4093), want);
}

TEST(MultipartReader, HandlerStops) {
    std::string body = "--b\r\n" + CD + "a\r\n\r\nx\r\n--b\r\n" + CD + "c\r\n\r\ny\r\n--b--";
    Result got = read_whole("b", body);
    // Shows that without a stop both parts arrive, which gives the two stops below their meaning.
    ASSERT_EQ(got.parts.size(), 2u);
    for (size_t stop_at : {1, 2}) {
        Result stopped = read_pieces("b", body, {}, stop_at);
        EXPECT_EQ(stopped.status, MULTIPART_STOPPED);
        // The refused part is itself counted, as begin() records it before it returns FALSE.
        // Stopping at 2 leaves the first part with its "x" and the second with no content.
        EXPECT_EQ(stopped.parts.size(), stop_at) << "no part after the stop";
        EXPECT_EQ(stopped.parts.back().content, "") << "no content after the stop";
    }
}

// Once the reader has failed it offers no room to read into, and takes in
// nothing more: a caller reading straight into its buffer stops there.
TEST(MultipartReader, NoRoomAfterAFailure) {
    Recorder recorder;
    MultipartReader *reader = multipart_reader_new("b", &kHandler, &recorder);
    gsize room = 0;
    ASSERT_NE(multipart_reader_space(reader, &room), nullptr);
    // A new reader must offer at least one chunk; without this, the zero checked after the failure
    // would prove little.
    EXPECT_GE(room, static_cast<gsize>(MULTIPART_CHUNK));
    const std::string bad = "--b  x\r\n";
    ASSERT_EQ(multipart_reader_feed(reader, bad.data(), bad.size()), MULTIPART_BAD_DELIMITER);
    multipart_reader_space(reader, &room);
    EXPECT_EQ(room, 0u);
    // A whole valid body. A reader that began afresh after its failure would report a part and
    // MULTIPART_OK here.
    const std::string more = "\r\n--b\r\n" + CD + "a\r\n\r\nx\r\n--b--";
    EXPECT_EQ(multipart_reader_feed(reader, more.data(), more.size()), MULTIPART_BAD_DELIMITER);
    // Committing no bytes still gives the first failure, so a caller that reads straight into the
    // buffer learns of it from this call too.
    EXPECT_EQ(multipart_reader_commit(reader, 0), MULTIPART_BAD_DELIMITER);
    multipart_reader_space(reader, &room);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(multipart_reader_finish(reader), MULTIPART_BAD_DELIMITER);
    // The bad delimiter came before any header block, and the valid body fed afterwards must not
    // have reached begin() either.
    EXPECT_TRUE(recorder.result.parts.empty());
    multipart_reader_free(reader);
}

TEST(MultipartReader, BoundaryLength) {
    // The lengths just outside the accepted range of 1 to 70; the single "b" and the 70-byte
    // boundary in the table above are its ends.
    for (const std::string &boundary : {std::string(), std::string(71, 'q')})
        EXPECT_EQ(multipart_reader_new(boundary.c_str(), &kHandler, nullptr), nullptr)
            << boundary.size();
}

// count times the euro sign, three bytes in UTF-8.
std::string euros(int count) {
    std::string out;
    for (int i = 0; i < count; i++)
        out += "\xe2\x82\xac";
    return out;
}

TEST(StoreSafeName, Table) {
    std::string long_stem(300, 'a');
    std::string e_acute = "\xc3\xa9";
    // 300 bytes in two-byte characters, so a cut at an odd byte would split one.
    std::string accents;
    for (int i = 0; i < 150; i++)
        accents += e_acute;
    // The name is what follows the last "/" or "\\", and "upload" if nothing does. A leading dot
    // becomes "_", so ".." gives "_.". Only the last extension survives a cut: ".tar.gz" keeps
    // ".gz". The limit is 200 bytes, extension included: with ".bin" 196 bytes remain, which is 98
    // two-byte characters, or 65 euro signs (195 bytes), as a 66th would need 198.
    struct {
        std::string client;
        std::string stored;
    } table[] = {
        {"notes.txt", "notes.txt"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\windows\\win.ini", "win.ini"},
        {"C:\\fakepath\\firmware.bin", "firmware.bin"},
        {"/etc/shadow", "shadow"},
        {"dir/", "upload"},
        {"", "upload"},
        {".", "_"},
        {"..", "_."},
        {".htaccess", "_htaccess"},
        {"a/..", "_."},
        {"line\nbreak\r.txt", "line_break_.txt"},
        {"tab\there\x7f\x01.txt", "tab_here__.txt"},
        {"a%0Ab%0D%22c.txt", "a%0Ab%0D%22c.txt"},
        {"semi;colon \"quoted\".txt", "semi;colon \"quoted\".txt"},
        {"r" + e_acute + "sum" + e_acute + ".pdf", "r" + e_acute + "sum" + e_acute + ".pdf"},
        {"latin1 \xe9t\xe9.txt", "latin1 _t_.txt"},
        {long_stem + ".tar.gz", std::string(STORE_MAX_NAME - 3, 'a') + ".gz"},
        {long_stem, std::string(STORE_MAX_NAME, 'a')},
        {long_stem + "." + std::string(20, 'x'), std::string(STORE_MAX_NAME, 'a')},
        // Cut at a character's edge: 99 whole characters and the extension.
        {accents + ".bin", accents.substr(0, 2 * 98) + ".bin"},
        // The edges of the control bytes, raw.
        {"a\x1f\x20\x7e\x7f.txt", "a_ ~_.txt"},
        {"raw \x80\x9f\xa0.txt", "raw ___.txt"},
        // C1 controls and bidirectional overrides in UTF-8, one "_" each,
        // and the characters just outside those ranges kept.
        {"c1 \xc2\x80\xc2\x9f \xc2\xa0.txt", "c1 __ \xc2\xa0.txt"},
        {"\xe2\x80\xae"
         "exe.txt",
         "_exe.txt"},
        {"bidi \xe2\x80\xa7\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf.txt",
         "bidi \xe2\x80\xa7__\xe2\x80\xaf.txt"},
        {"iso \xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xb0.txt", "iso __\xe2\x81\xb0.txt"},
        // The extension at the cut: 15 and 16 bytes are kept, 17 are not.
        {long_stem + "." + std::string(14, 'x'),
         std::string(STORE_MAX_NAME - 15, 'a') + "." + std::string(14, 'x')},
        {long_stem + "." + std::string(15, 'x'),
         std::string(STORE_MAX_NAME - 16, 'a') + "." + std::string(15, 'x')},
        {long_stem + "." + std::string(16, 'x'), std::string(STORE_MAX_NAME, 'a')},
        // A 3-byte character across byte 200: 66 whole ones (198 bytes).
        {euros(70), euros(66)},
        {euros(70) + ".bin", euros(65) + ".bin"},
        // An invalid byte before the last "/" does not count: the name
        // itself is valid UTF-8 and is kept as it is.
        {"dir\xff/r" + e_acute + "sum" + e_acute + ".txt",
         "r" + e_acute + "sum" + e_acute + ".txt"},
    };
    for (const auto &row : table) {
        gchar *stored = store_safe_name(row.client.c_str());
        // One side is a std::string, so the texts are compared and not the pointers.
        EXPECT_EQ(stored, row.stored) << testing::PrintToString(row.client);
        // This and the UTF-8 check hold for every row, whatever the client sent, including the
        // rows with raw invalid bytes.
        EXPECT_LE(strlen(stored), static_cast<size_t>(STORE_MAX_NAME));
        EXPECT_TRUE(g_utf8_validate(stored, -1, nullptr));
        g_free(stored);
    }
}

// The characters as UTF-8.
std::string utf8(std::initializer_list<gunichar> characters) {
    std::string out;
    for (gunichar c : characters) {
        // g_unichar_to_utf8 writes at most 6 bytes and no terminator, so the length it returns
        // decides how much is appended.
        char bytes[8];
        out.append(bytes, static_cast<size_t>(g_unichar_to_utf8(c, bytes)));
    }
    return out;
}

// Each general category that is replaced, at its edges, between two letters:
// the character itself, and whether it stays.  Only code points whose
// category no Unicode version since 6.0 has changed.
TEST(StoreSafeName, UnicodeCategories) {
    // Most ranges are pinned from both sides: U+00AC stays, U+00AD goes, U+00AE stays. U+0000 is
    // left out because it would end the C string, and U+200D because its fate depends on its
    // neighbours, which the next test covers.
    struct {
        gunichar c;
        bool kept;
    } table[] = {
        // Cc, and the characters around it.
        {0x01, false},
        {0x1f, false},
        {0x20, true},
        {0x7e, true},
        {0x7f, false},
        {0x80, false},
        {0x9f, false},
        {0xa0, true},
        // Cf.
        {0xac, true},
        {0xad, false},
        {0xae, true},
        {0x61b, true},
        {0x61c, false},
        {0x200a, true},
        {0x200b, false},
        {0x200c, false},
        {0x200e, false},
        {0x200f, false},
        {0x2010, true},
        {0x202a, false},
        {0x202e, false},
        {0x202f, true},
        {0x205f, true},
        {0x2060, false},
        {0x2064, false},
        {0x2066, false},
        {0x2069, false},
        {0x206f, false},
        {0x2070, true},
        {0xfeff, false},
        {0xfff9, false},
        {0xfffb, false},
        {0xfffc, true},
        {0xfffd, true},
        {0xe0001, false},
        {0xe0020, false},
        {0xe007f, false},
        // Zl and Zp.
        {0x2027, true},
        {0x2028, false},
        {0x2029, false},
        // Co.
        {0xd7fb, true},
        {0xe000, false},
        {0xf8ff, false},
        {0xf900, true},
        {0xf0000, false},
        {0xffffd, false},
        {0x100000, false},
        {0x10fffd, false},
        // Cn: a gap in the Greek block, the noncharacters, plane ends.
        {0x377, true},
        {0x378, false},
        {0x379, false},
        {0x37a, true},
        {0x2065, false},
        {0xfdd0, false},
        {0xfdef, false},
        {0xfdf0, true},
        {0xfffe, false},
        {0xffff, false},
        {0x1fffe, false},
        {0x10ffff, false},
    };
    for (const auto &row : table) {
        // With a letter on either side, the rules for a leading dot and for the extension play no
        // part in the result.
        std::string client = "a" + utf8({row.c}) + "b.txt";
        gchar *stored = store_safe_name(client.c_str());
        // A character of several bytes gives a single "_": U+E0001 takes four bytes in UTF-8, yet
        // the result is "a_b.txt".
        EXPECT_EQ(stored, row.kept ? client : "a_b.txt") << std::hex << "U+" << row.c;
        g_free(stored);
    }

    // A surrogate is not valid UTF-8: each of its bytes is replaced.
    gchar *stored = store_safe_name("a\xed\xa0\x80"
                                    "b.txt");
    // Three bytes, three underscores, unlike a valid character. The literal above is split because
    // "b" is a hexadecimal digit and would otherwise be read as part of the escape before it.
    EXPECT_STREQ(stored, "a___b.txt");
    g_free(stored);
}

// The zero-width joiner stays between two emoji, and nowhere else.
TEST(StoreSafeName, ZeroWidthJoiner) {
    const gunichar zwj = 0x200d, man = 0x1f468, woman = 0x1f469, girl = 0x1f467;
    // The look back from a joiner passes over a presentation selector or a skin tone to the emoji
    // before it. Of two joiners in a row, each has the other as a neighbour and not an emoji, so
    // both are replaced. At the start or end of the name one neighbour is missing, and the joiner
    // goes as well.
    struct {
        std::string client;
        std::string stored;
    } table[] = {
        {utf8({man, zwj, woman, zwj, girl}), utf8({man, zwj, woman, zwj, girl})},
        // After a presentation selector or a skin tone.
        {utf8({0x1f441, 0xfe0f, zwj, 0x1f5e8, 0xfe0f}),
         utf8({0x1f441, 0xfe0f, zwj, 0x1f5e8, 0xfe0f})},
        {utf8({0x1f44b, 0x1f3fd, zwj, 0x1f44b}), utf8({0x1f44b, 0x1f3fd, zwj, 0x1f44b})},
        {utf8({'a', zwj, 'b'}), "a_b"},
        {utf8({man, zwj, 'b'}), utf8({man}) + "_b"},
        {utf8({'a', zwj, woman}), "a_" + utf8({woman})},
        {utf8({zwj, man}), "_" + utf8({man})},
        {utf8({man, zwj}), utf8({man}) + "_"},
        {utf8({man, zwj, zwj, woman}), utf8({man}) + "__" + utf8({woman})},
        // The non-joiner always goes.
        {utf8({man, 0x200c, woman}), utf8({man}) + "_" + utf8({woman})},
    };
    for (const auto &row : table) {
        gchar *stored = store_safe_name(row.client.c_str());
        EXPECT_EQ(stored, row.stored) << testing::PrintToString(row.client);
        g_free(stored);
    }
}

// Gives each test its own empty temporary directory and an open StoreDir on it. The helpers look
// at the directory through GLib and not through the store, so the tests see what is really on
// disk.
class StoreDirTest : public testing::Test {
  protected:
    void SetUp() override {
        GError *error = nullptr;
        // GLib replaces the X's to make a unique name and returns an allocated path, which
        // TearDown frees.
        path = g_dir_make_tmp("velto-store-XXXXXX", &error);
        ASSERT_NE(path, nullptr) << error->message;
        dir = store_dir_open(path, &error);
        ASSERT_NE(dir, nullptr) << error->message;
    }
    void TearDown() override {
        store_dir_close(dir);
        GDir *listing = g_dir_open(path, 0, nullptr);
        // The name belongs to the listing and lasts only until the next read, so the full path is
        // built and used within the loop. GLib leaves out "." and "..".
        while (const char *name = g_dir_read_name(listing)) {
            gchar *file = g_build_filename(path, name, nullptr);
            // Unlinking a symbolic link removes the link and not its target, so the link made by
            // NeverReplaces goes like any file.
            g_unlink(file);
            g_free(file);
        }
        g_dir_close(listing);
        // Removes only an empty directory, hence the loop before it.
        g_rmdir(path);
        g_free(path);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        GDir *listing = g_dir_open(path, 0, nullptr);
        while (const char *name = g_dir_read_name(listing))
            out.push_back(name);
        g_dir_close(listing);
        // Directory order is not defined, so the names are sorted by byte: "-" comes before ".",
        // which puts "fw-1.bin" ahead of "fw.bin". Hidden names are listed too.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string contents(const std::string &name) {
        gchar *file = g_build_filename(path, name.c_str(), nullptr);
        gchar *text = nullptr;
        gsize length = 0;
        // A failed read gives a marker text instead of ending the test. The buffer then stays
        // NULL, which g_free accepts.
        std::string out = g_file_get_contents(file, &text, &length, nullptr)
                              ? std::string(text, length)
                              : "(unreadable)";
        g_free(text);
        g_free(file);
        return out;
    }
    // Takes one file through the full order of calls: create, write, close, publish, keep, free.
    // Returns the name it was really given, which differs from the one asked for when that is
    // taken.
    std::string store(const char *name, const std::string &data) {
        GError *error = nullptr;
        StoreFile *file = store_file_create(dir, &error);
        EXPECT_NE(file, nullptr);
        EXPECT_TRUE(store_file_write(file, data.data(), data.size(), &error));
        EXPECT_TRUE(store_file_close(file, &error));
        gchar *stored = store_file_publish(file, name, &error);
        std::string out = stored != nullptr ? stored : "(failed)";
        // Has to come between publish and free, because freeing a published file that is not kept
        // removes its name again.
        if (stored != nullptr)
            store_file_keep(file);
        g_free(stored);
        store_file_free(file);
        return out;
    }
    gchar *path = nullptr;
    StoreDir *dir = nullptr;
};

// A name that is taken, by a file or by a link, is never replaced or
// followed: the file gets a number.
TEST_F(StoreDirTest, NeverReplaces) {
    EXPECT_EQ(store("fw.bin", "one"), "fw.bin");
    // The number goes before the extension, and at the end of a name that has none.
    EXPECT_EQ(store("fw.bin", "two"), "fw-1.bin");
    EXPECT_EQ(store("fw.bin", "three"), "fw-2.bin");
    EXPECT_EQ(store("noext", "four"), "noext");
    EXPECT_EQ(store("noext", "five"), "noext-1");
    // Points next to the temporary directory, at a file that is never created, so the link
    // dangles.
    gchar *outside = g_build_filename(path, "..", "velto-store-outside", nullptr);
    gchar *link = g_build_filename(path, "link.txt", nullptr);
    ASSERT_EQ(symlink(outside, link), 0);
    // A link counts as taken even though its target does not exist. A check that followed it would
    // find nothing there and use the name.
    EXPECT_EQ(store("link.txt", "six"), "link-1.txt");
    EXPECT_FALSE(g_file_test(outside, G_FILE_TEST_EXISTS)) << "written through the link";
    g_free(outside);
    g_free(link);
    // The link itself must still be listed under its own name, neither removed nor replaced by a
    // file.
    EXPECT_EQ(names(), (std::vector<std::string>{"fw-1.bin", "fw-2.bin", "fw.bin", "link-1.txt",
                                                 "link.txt", "noext", "noext-1"}));
    EXPECT_EQ(contents("fw.bin"), "one");
    EXPECT_EQ(contents("fw-2.bin"), "three");
    EXPECT_EQ(contents("noext-1"), "five");
    EXPECT_EQ(contents("link-1.txt"), "six");
}

// A file that is freed before it is published leaves nothing; one being
// written has no name (or, where the file system cannot do that, only its
// hidden temporary one).  A published name is taken back unless it is kept.
TEST_F(StoreDirTest, UnpublishedLeavesNothing) {
    GError *error = nullptr;
    StoreFile *file = store_file_create(dir, &error);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(store_file_write(file, "partial", 7, &error));
    // Passes as well when there is nothing to list, which is the case of a file without a name.
    for (const std::string &name : names())
        EXPECT_TRUE(g_str_has_prefix(name.c_str(), ".upload-")) << name;
    // Freed without being closed or published, as when an upload breaks off halfway.
    store_file_free(file);
    EXPECT_EQ(names(), std::vector<std::string>{});

    // Both files are open at once and will ask for the same name, so the order of publishing
    // decides who gets it, not the order of creation.
    StoreFile *kept = store_file_create(dir, &error);
    StoreFile *taken_back = store_file_create(dir, &error);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(taken_back, nullptr);
    for (StoreFile *each : {kept, taken_back}) {
        ASSERT_TRUE(store_file_write(each, "whole", 5, &error));
        ASSERT_TRUE(store_file_close(each, &error));
    }
    gchar *first = store_file_publish(kept, "kept.txt", &error);
    gchar *second = store_file_publish(taken_back, "kept.txt", &error);
    EXPECT_STREQ(first, "kept.txt");
    EXPECT_STREQ(second, "kept-1.txt");
    // Both names are visible before either file is kept: publishing takes effect at once, and
    // keeping only decides what the free does.
    EXPECT_EQ(names(), (std::vector<std::string>{"kept-1.txt", "kept.txt"}));
    store_file_keep(kept);
    // Both are freed alike, and the only difference is the keep above: "kept.txt" stays and
    // "kept-1.txt" disappears.
    store_file_free(kept);
    store_file_free(taken_back);
    EXPECT_EQ(names(), std::vector<std::string>{"kept.txt"});
    // Taking back the second file must not touch the first, which had been published under the
    // name both asked for.
    EXPECT_EQ(contents("kept.txt"), "whole");
    g_free(first);
    g_free(second);
}

} // namespace
