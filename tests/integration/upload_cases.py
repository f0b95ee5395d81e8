# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""upload.cgi through a web server, and run directly: forms as curl and
browsers write them, content types it refuses, its body limit (read from
upload.c), hostile file names, and bodies that end early.  Each row of a
table is one case: its name, what it sends and what it expects."""

import os
import socket

import exchange
import store_cases
from echo_cases import BINARY, QUOTED, TEXT
from exchange import (CD, CURL_SECONDS, MIB, Failure, check_headers, check_refusal,
                      check_stored, check_upload, expect, file_part, multipart, part,
                      post_multipart, run_direct, wait_for)

UPLOAD = "/cgi-bin/upload.cgi"
SMALL = "/cgi-bin/upload-small.cgi"


def form_rows(client, server, samples, echo_limit):
    """(name, URL, curl's arguments, the check of the answer)."""
    semicolons = client.file("semicolons.multipart", multipart(b"AaB03x", [
        ([b'Content-Disposition: form-data; name="x; filename=evil.exe"'], b"plain"),
        ([b'Content-Disposition: form-data; name="f"; filename="r\xc3\xa9; v=2.txt"',
          b'Content-Type: text/plain; charset="utf-8;x"; format=flowed'], TEXT),
    ]))
    table = [
        ("upload: bytes without a content type", UPLOAD,
         ["--data-binary", "@" + samples.raw, "--header", "Content-Type:"],
         lambda r: check_refusal(r, 400, "Content-Type header is not set", server=server)),
        ("upload: a form of a field and three files, as curl writes it", UPLOAD, samples.fields,
         lambda r: check_upload(r, server, [
             part("note", b"plain field"),
             part("greeting", TEXT, "greeting.txt", "text/plain"),
             part("blob", BINARY, "blob", "application/x-velto-test"),
             part("empty", b"", "nothing.txt", "text/plain")])),
        ("upload: a form with a quoted boundary", UPLOAD,
         ["--data-binary", "@" + samples.quoted,
          "--header", "Content-Type: " + samples.quoted_type],
         lambda r: check_upload(r, server, [
             part("title", b"A title"),
             part("doc", BINARY, "résumé.bin", "application/octet-stream")], QUOTED.decode())),
        # File names holding ";" and "; x=y" inside their quotes, as curl
        # sends them, arrive whole.
        ("upload: file names holding ';' and '; x=y', from curl", UPLOAD,
         ["-F", 'doc=@%s;filename="semi;colon.txt"' % samples.text,
          "-F", 'other=@%s;filename="a; x=y.txt"' % samples.binary],
         lambda r: check_upload(r, server, [
             part("doc", TEXT, "semi;colon.txt", "text/plain"),
             part("other", BINARY, "a; x=y.txt", "text/plain")])),
        # A field whose name holds '; filename=' stays a field, and a part's
        # Content-Type parameters are listed in order.
        ("upload: a field named '; filename=', and a part's Content-Type parameters", UPLOAD,
         ["--data-binary", "@" + semicolons,
          "--header", "Content-Type: multipart/form-data; boundary=AaB03x"],
         lambda r: check_upload(r, server, [
             part("x; filename=evil.exe", b"plain"),
             part("f", TEXT, "ré; v=2.txt", "text/plain",
                  [("charset", "utf-8;x"), ("format", "flowed")])])),
    ]
    # Content types that the upload program refuses, with the reason.
    for content_type, reason in [
        ("text/plain", 'not "text/plain"'),
        ("multipart/form-data", "needs a boundary"),
        ("multipart/form-data; charset=utf-8", "needs a boundary"),
        ("multipart/form-data; boundary", "Header parameter is incorrectly formatted:  boundary"),
        ("multipart/form-data; boundary=nowhere",
         'does not begin with "--nowhere", the boundary that the content type gives.'),
        ('multipart/form-data; boundary=nowhere; boundary="%s"' % QUOTED.decode(),
         '"--nowhere", the boundary that the content type gives (the first of its boundaries)'),
    ]:
        table.append(("upload: the content type %r, refused" % content_type, UPLOAD,
                      ["--data-binary", "@" + semicolons,
                       "--header", "Content-Type: " + content_type],
                      lambda r, reason=reason: check_refusal(r, 400, reason, server=server)))
    table.append(("upload: a GET (405)", UPLOAD, ["--get"],
                  lambda r: check_refusal(r, 405, "POST")))
    # upload.cgi with echo.cgi's limit, which its script sets: the body at
    # the limit is read (and found not to be multipart), one byte more is not.
    if server.small_limit:
        boundary_x = ["--header", "Content-Type: multipart/form-data; boundary=x"]
        at_limit = client.file("limit.bin", b"x" * echo_limit)
        over = client.file("over.bin", b"x" * (echo_limit + 1))
        table += [
            ("upload: a body at a configured limit of %d bytes" % echo_limit, SMALL,
             ["--data-binary", "@" + at_limit] + boundary_x,
             lambda r: check_refusal(r, 400, 'does not begin with "--x"', server=server)),
            ("upload: a body one byte over a configured limit", SMALL,
             ["--data-binary", "@" + over] + boundary_x,
             lambda r: check_refusal(r, 413, "%d bytes; at most %d" % (echo_limit + 1, echo_limit),
                                     server=server)),
        ]
    return table


def run_form_cases(run, client, server, samples, echo_limit):
    run.cases(form_rows(client, server, samples, echo_limit),
              lambda row: row[3](client.request(row[1], *row[2])))


# Hostile and odd file names: (as the client sends it, as it is stored).
NAMES = [
    (b"../escaped-1.txt", "escaped-1.txt"),
    (b"../../../escaped-2.txt", "escaped-2.txt"),
    (b"..\\..\\escaped-3.txt", "escaped-3.txt"),
    (b"C:\\fakepath\\firmware.bin", "firmware.bin"),
    (None, "escaped-abs.txt"),  # an absolute path beside the upload directory
    (b"/", "upload"),
    (b"", "upload-1"),
    (b".", "_"),
    (b"..", "_."),
    (b"uploads/..", "_-1."),
    (b".htaccess", "_htaccess"),
    # A name with LF, CR and '"' as browsers send it (HTML's
    # multipart/form-data encoding escapes those three), and raw control
    # bytes as other clients may.
    (b"new%0Aline%0D%22quoted%22.txt", "new%0Aline%0D%22quoted%22.txt"),
    (b"raw\x01\x1b[1m\x7f\ttab\r.txt", "raw__[1m__tab_.txt"),
    (b'say "hi".txt', 'say "hi".txt'),
    (b"semi;colon; x=y.txt", "semi;colon; x=y.txt"),
    (b"n" * 251 + b".bin", "n" * 196 + ".bin"),  # 255 bytes
    (b"l" * 1000, "l" * 200),
    ("résumé.pdf".encode(), "résumé.pdf"),
    (b"latin1 \xe9t\xe9.txt", "latin1 _t_.txt"),
    (b"firmware.bin", "firmware-1.bin"),  # taken by an earlier part
    (b"planted.txt", "planted-1.txt"),  # taken by a link
]


def run_name_cases(run, client, server, max_parts):
    """Hostile and odd file names, in forms of up to MAX_PARTS parts: each
    is stored under a safe name inside the upload directory (a name taken
    by an earlier part, of this form or of an earlier one, gets a number),
    and nothing is written anywhere else."""
    escaped = os.path.join(server.area, "escaped-abs.txt")
    names = [(escaped.encode() if sent is None else sent, stored) for sent, stored in NAMES]
    # A link in the directory, to a file that must not come to be.
    target = os.path.join(server.workdir, "planted-target")
    os.symlink(target, os.path.join(server.uploads, "planted.txt"))
    boundary = b"velto-store"
    stored_so_far = []
    for start in range(0, len(names), max_parts):
        chunk = names[start:start + max_parts]
        with run.case("upload: hostile and odd file names, %d to %d of %d in one form"
                      % (start + 1, start + len(chunk), len(names))):
            parts = [file_part(b"f%d" % (start + i), name, b"content %d\n" % (start + i))
                     for i, (name, _) in enumerate(chunk)]
            r = post_multipart(client, UPLOAD, boundary, multipart(boundary, parts))
            check_headers(r, 200, "application/json")
            answer = r.json()
            for i, (name, stored) in enumerate(chunk):
                try:
                    sent = name.decode("utf-8")
                except UnicodeDecodeError:
                    sent = name.decode("latin-1")
                expect("file name %r" % name, answer["parts"][i]["filename"], sent)
                expect("stored name of %r" % name, answer["parts"][i]["stored_as"], stored)
            stored_so_far += answer["parts"]
            # The link is no file of the answers: out of the way while the
            # directory is compared with them, and back for the next form.
            link = os.path.join(server.uploads, "planted.txt")
            os.unlink(link)
            try:
                check_stored(server, stored_so_far)
            finally:
                os.symlink(target, link)
            expect("the link's target", os.path.lexists(target), False)
            for root, _, files in os.walk(server.workdir):
                for name in files:
                    if name.startswith("escaped-") and root != server.uploads:
                        raise Failure("a file was written outside the upload directory: %s"
                                      % os.path.join(root, name))
    server.clear_uploads()


def run_early_end_cases(run, client, server):
    """A body that ends before its closing boundary line, and a client that
    leaves in the middle of a part: a 400 (or nothing, when the server has
    no one to answer) and no file left."""
    boundary = b"velto-early"
    first = file_part(b"first", b"first.bin", b"a whole first part")
    second = file_part(b"second", b"second.bin", b"y" * 100000)
    whole = multipart(boundary, [first, second])
    rows = [
        ("upload: a body without its closing boundary line",
         whole[:whole.rindex(b"\r\n--")] + b"\r\n",
         "the body ends without its closing boundary line"),
        ("upload: a body cut inside its second part", whole[:whole.index(b"yyyy") + 5000],
         "the body ends without its closing boundary line"),
        ("upload: a second part without Content-Disposition",
         whole.replace(b"Content-Disposition: form-data; name=\"second\"", b"X-Other: y"),
         "Part 2 of the form: no Content-Disposition header"),
        # Header lines ended by LF alone run into the next part.
        ("upload: LF-only header lines", whole.replace(b'"first.bin"\r\n', b'"first.bin"\n')
         .replace(b"octet-stream\r\n\r\na whole", b"octet-stream\n\na whole"),
         "header lines are not ended by an empty line before the next boundary"),
        ("upload: a closing boundary line with more after it",
         whole.replace(b"--" + boundary + b"--", b"--" + boundary + b"--more"),
         "a boundary line goes on with other bytes"),
    ]
    run.cases(rows, lambda row: check_refusal(post_multipart(client, UPLOAD, boundary, row[1]),
                                              400, row[2], server=server))

    # The client leaves halfway through a 4 MiB part.  BusyBox httpd passes
    # the body on as it comes, so upload.cgi is storing the part by then;
    # the others wait for the whole body and never start it.
    with run.case("upload: the client leaving halfway through a 4 MiB part"):
        leave_halfway(server, boundary, first)


def leave_halfway(server, boundary, first):
    body = multipart(boundary, [first, file_part(b"big", b"big.bin", b"z" * (4 * MIB))])
    head = (b"POST /cgi-bin/upload.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            b"Content-Type: multipart/form-data; boundary=" + boundary + b"\r\n"
            b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body))
    entry = exchange.record("POST /cgi-bin/upload.cgi, half of a %d-byte body, then the "
                            "connection's end" % len(body), "nothing yet")
    with socket.create_connection(("127.0.0.1", server.port), timeout=CURL_SECONDS) as sock:
        sock.sendall(head + body[: len(body) // 2])
        if type(server).__name__ == "Busybox":
            if not wait_for(lambda: store_cases.being_stored(server.uploads), 10):
                raise Failure("no file being stored while the body comes")
        sock.shutdown(socket.SHUT_WR)
        answer = b""
        try:
            while True:
                data = sock.recv(65536)
                if not data:
                    break
                answer += data
        except (ConnectionResetError, socket.timeout):
            pass
    entry[1] = exchange.shown(answer) if answer else "no answer"
    if answer:
        expect("answer to a client that left", answer.split(b"\r\n", 1)[0].split(b" ")[1], b"400")
    if not wait_for(lambda: not os.listdir(server.uploads), 10):
        raise Failure("files left after the client left: %r" % os.listdir(server.uploads))
    expect("entries beside the upload directory", os.listdir(server.area), ["uploads"])


def direct_rows(store, default, header_limit):
    """upload.cgi run directly: (name, environment, standard input, status,
    a fragment of the answer); default is upload.c's DEFAULT_MAX_BODY,
    header_limit multipart.h's MULTIPART_MAX_HEADERS."""
    boundary = exchange.DIRECT_BOUNDARY
    body = multipart(boundary, [file_part(b"f", b"f.bin", b"data")])
    too_long = multipart(boundary, [([CD % b"f", b"X-Long: " + b"h" * (header_limit + 8)],
                                      b"data")])
    return [
        ("upload run directly: DEFAULT_MAX_BODY + 1 bytes announced",
         {"CONTENT_LENGTH": str(default + 1)}, b"", 413, "at most %d are accepted" % default),
        ("upload run directly: DEFAULT_MAX_BODY announced, less sent",
         {"CONTENT_LENGTH": str(default), "UPLOAD_DIR": store}, body, 400,
         "The body ended after %d of the %d bytes announced" % (len(body), default)),
        ("upload run directly: over a configured limit", {"CONTENT_LENGTH": str(len(body)),
                                                          "UPLOAD_MAX_BODY": str(len(body) - 1)},
         body, 413, "at most %d are accepted" % (len(body) - 1)),
        ("upload run directly: at a configured limit", {"CONTENT_LENGTH": str(len(body)),
                                                        "UPLOAD_MAX_BODY": str(len(body))},
         body, 200, '"f.bin"'),
        ("upload run directly: a limit that is not a number",
         {"CONTENT_LENGTH": str(len(body)), "UPLOAD_MAX_BODY": "64M"}, body, 500,
         'UPLOAD_MAX_BODY is not a number of bytes: "64M"'),
        ("upload run directly: fewer bytes than announced",
         {"CONTENT_LENGTH": str(len(body) + 1), "UPLOAD_DIR": store}, body, 400,
         "The body ended after %d of the %d bytes announced" % (len(body), len(body) + 1)),
        ("upload run directly: bytes after CONTENT_LENGTH",
         {"CONTENT_LENGTH": str(len(body)), "UPLOAD_DIR": store}, body + b"more", 200,
         '"stored_as": "f.bin"'),
        ("upload run directly: no upload directory",
         {"CONTENT_LENGTH": str(len(body)), "UPLOAD_DIR": os.path.join(store, "absent")}, body,
         500, "Cannot store the form: cannot open the upload directory"),
        ("upload run directly: a header block over MULTIPART_MAX_HEADERS (%d) bytes"
         % header_limit, {"CONTENT_LENGTH": str(len(too_long))}, too_long, 400,
         "longer than %d bytes" % header_limit),
    ]


def run_direct_cases(run, upload, server, default, header_limit):
    """The limits and the configuration, with upload.cgi run directly (as
    the gateway does, behind the emulator if there is one)."""
    store = server.uploads

    def body(row):
        what, env, stdin, status, fragment = row
        got, text, _ = run_direct(upload, server.emulator, env, stdin)
        if got != status or fragment not in text:
            raise Failure("expected %d with %r, got %d: %r" % (status, fragment, got, text))
        expect("files left", os.listdir(store),
               ["f.bin"] if status == 200 and "UPLOAD_DIR" in env else [])
        server.clear_uploads()

    run.cases(direct_rows(store, default, header_limit), body)
