# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""The ends of a request body, for run_server_test.py: refused bodies of
any size whose answer the client must still see, bodies of unknown length
(411), and the part rules of upload.cgi that the reader leaves to it (folded
header lines, NUL bytes, form-data and its name, the part limit, MAX_PARTS
as upload.c defines it).  Each row of a table is a case: its name, what it
sends, what it expects."""

import os
import select
import subprocess
import tempfile
import time

import exchange
from exchange import (CD, CURL_SECONDS, DIRECT_BOUNDARY, MIB, Failure, check_echo,
                      check_refusal, check_upload, expect, file_part, multipart, part,
                      post_multipart, run_direct)


def sparse_file(client, name, size, head=b""):
    """A file of size bytes, head and then zeros, that takes no room on disk."""
    path = client.file(name, head)
    with open(path, "r+b") as f:
        f.truncate(size)
    return path


def run_stream_cases(run, client, server, echo_limit, max_parts):
    """Through the server; echo_limit is echo.cgi's MAX_BODY, max_parts
    upload.c's MAX_PARTS."""
    echo, upload = "/cgi-bin/echo.cgi", "/cgi-bin/upload.cgi"
    chunked = ["--header", "Transfer-Encoding: chunked"]
    # BusyBox httpd passes a chunked body on as it is, without a
    # CONTENT_LENGTH, and so does the driver's gateway; lighttpd and nginx
    # de-chunk it and set the length.
    passes_chunked = type(server).__name__ in ("Busybox", "Gateway")
    multipart_x = ["--header", "Content-Type: multipart/form-data; boundary=x"]

    # Bodies over the limit, below and above the 16 MiB that a program once
    # read of a refused body, and well above: the client gets the program's
    # 413, whatever the server does with what the program does not read
    # (fcgiwrap writes all of it to the program before it passes the answer
    # on).  echo.cgi's limit is MAX_BODY; upload-small.cgi's is the same.
    targets = [(echo, "The body is %d bytes; at most %d are accepted.")]
    if server.small_limit:
        targets.append(("/cgi-bin/upload-small.cgi",
                        "The form is %d bytes; at most %d are accepted."))
    for size in (15 * MIB, 17 * MIB, 70 * MIB):
        body_file = sparse_file(client, "over.bin", size)
        run.cases([("stream: %s, a body of %d MiB over its limit" % (path, size // MIB), path, text)
                   for path, text in targets],
                  lambda row: check_refusal(
                      client.request(row[1], "--data-binary", "@" + body_file, *multipart_x),
                      413, row[2] % (size, echo_limit), server=server))
        os.unlink(body_file)
    # Refused after a part has been read, with 20 MiB still to come.
    with run.case("stream: a bad second part with 20 MiB still to come"):
        head = (b"--x\r\n" + CD % b"f" + b"\r\n\r\nfirst\r\n--x\r\nX-Other: y\r\n\r\n")
        body_file = sparse_file(client, "bad-part.bin", 20 * MIB, head)
        r = client.request(upload, "--data-binary", "@" + body_file, *multipart_x)
        os.unlink(body_file)
        check_refusal(r, 400, "Part 2 of the form: no Content-Disposition header", server=server)

    # A chunked body: 411 where it comes without a length, small or large;
    # read as usual where the server gives its length.
    boundary = b"velto-chunked"
    form = multipart(boundary, [file_part(b"f", b"chunked.bin", b"chunked data")])
    form_file = client.file("chunked.multipart", form)
    form_type = "Content-Type: multipart/form-data; boundary=" + boundary.decode()
    # The form without its closing boundary line, then zeros.
    big_file = sparse_file(client, "chunked-big.bin", 17 * MIB, form[:form.rindex(b"\r\n--")])

    def chunked_case(row):
        _, path, body_file, size = row
        r = client.request(path, "--data-binary", "@" + body_file, "--header", form_type,
                           *chunked)
        if passes_chunked:
            word = "form" if path == upload else "body"
            check_refusal(r, 411, "The %s has no Content-Length; send it with one." % word,
                          server=server)
        elif path == echo:
            check_echo(r, "POST", form, "multipart/form-data", [("boundary", boundary.decode())])
        elif size == len(form):
            check_upload(r, server, [part("f", b"chunked data", "chunked.bin",
                                          "application/octet-stream")])
        else:
            check_refusal(r, 400, "Malformed multipart/form-data body", server=server)

    run.cases([("stream: %s, a chunked body of %d bytes" % (path, size), path, body_file, size)
               for path, body_file, size in [(echo, form_file, len(form)),
                                             (upload, form_file, len(form)),
                                             (upload, big_file, 17 * MIB)]], chunked_case)
    os.unlink(big_file)
    # Without a body: Content-Length 0 (which BusyBox httpd passes as no
    # CONTENT_LENGTH at all) is an empty body, not one of unknown length,
    # and so is a POST with no Content-Length and no body, where the server
    # lets it through (lighttpd answers 411 itself).
    lighttpd = type(server).__name__ == "Lighttpd"

    def empty_case(row):
        _, path, args = row
        r = client.request(path, *args)
        if lighttpd and args[0] == "--request":
            expect("lighttpd's answer to a POST without a length", r.status, 411)
        elif path == echo:
            check_echo(r, "POST", b"", "application/x-www-form-urlencoded" if args[1] == ""
                       else None)
        else:
            check_refusal(r, 400, "The form is empty.", server=server)

    run.cases([("stream: %s, %s" % (path, what), path, args)
               for what, args in (("Content-Length: 0", ["--data-binary", ""]),
                                  ("a POST without a length or a body", ["--request", "POST"]))
               for path in (echo, upload)
               if path == echo or not lighttpd or args[0] != "--request"],
              empty_case)

    # Part header rules, each case a form of a file part and a field.
    def form_with(headers, data=b"file data"):
        return multipart(b"velto-parts", [(headers, data), ([CD % b"note"], b"a note")])

    note = part("note", b"a note")
    fd = b"Content-Disposition: form-data"
    accepted = [
        # Folded lines (CR LF and a space or tab) are unfolded, each fold one
        # space, whether the line before ends with ";" or not.
        ("a fold before ';'", [CD % b"f", b' ; filename="x.bin"'],
         part("f", b"file data", "x.bin")),
        ("a tab fold after ';'", [CD % b"f" + b";", b'\tfilename="y.bin"'],
         part("f", b"file data", "y.bin")),
        ("a fold inside a quoted name", [CD % b"f" + b'; filename="two', b'  words.txt"'],
         part("f", b"file data", "two  words.txt")),
        ("folds over three lines", [fd + b";", b' name="f";', b'\tfilename="z.bin"',
                                    b"Content-Type: text/plain;", b" charset=utf-8"],
         part("f", b"file data", "z.bin", "text/plain", [("charset", "utf-8")])),
        ("a folded header before the one that counts",
         [b"X-Other: a", b' Content-Disposition: form-data; name="g"',
          CD % b"f" + b'; filename="w.bin"'],
         part("f", b"file data", "w.bin")),
        ("form-data in another case", [b'Content-Disposition: Form-Data; name="f"'],
         part("f", b"file data")),
    ]
    run.cases([("stream: part headers, " + what, headers, want)
               for what, headers, want in accepted],
              lambda row: check_upload(post_multipart(client, upload, b"velto-parts",
                                                      form_with(row[1])), server, [row[2], note]))
    refused = [
        ("a NUL byte in a header line", [CD % b"f\x00" + b'; filename="nul.sh"'],
         "Part 1 of the form: its header lines hold a NUL byte"),
        ("a NUL byte in another header", [CD % b"f", b"X-Other: a\x00b"],
         "Part 1 of the form: its header lines hold a NUL byte"),
        ("a Content-Disposition other than form-data",
         [b'Content-Disposition: attachment; name="f"; filename="a.bin"'],
         "Part 1 of the form: its Content-Disposition is not form-data"),
        ("form-data without a name", [fd + b'; filename="a.bin"'],
         "Part 1 of the form: its Content-Disposition has no name"),
        ("a name only on a header of its own", [fd, b'X-Name: name="f"'],
         "Part 1 of the form: its Content-Disposition has no name"),
    ]
    run.cases([("stream: part headers, " + what, headers, reason)
               for what, headers, reason in refused],
              lambda row: check_refusal(post_multipart(client, upload, b"velto-parts",
                                                       form_with(row[1])), 400, row[2],
                                        server=server))

    # The part limit: exactly MAX_PARTS parts are taken, one more is not.
    def part_limit(row):
        _, count = row
        parts = [([CD % (b"p%d" % i)], b"%d" % i) for i in range(count)]
        r = post_multipart(client, upload, b"velto-parts", multipart(b"velto-parts", parts))
        if count <= max_parts:
            check_upload(r, server, [part("p%d" % i, b"%d" % i) for i in range(count)])
        else:
            check_refusal(r, 400, "The form has more than %d parts." % max_parts, server=server)

    run.cases([("stream: the part limit, a form of MAX_PARTS (%d) parts" % max_parts, max_parts),
               ("stream: the part limit, a form of MAX_PARTS + 1 parts", max_parts + 1)],
              part_limit)


def run_stream_direct_cases(run, echo, upload, server, default_limit):
    """Body lengths and the limit's configuration, with the programs run
    directly (behind the emulator if there is one)."""
    boundary = DIRECT_BOUNDARY
    body = multipart(boundary, [file_part(b"f", b"f.bin", b"data")])
    typeface = multipart(boundary, [([CD % b"f" + b'; filename="f.bin"',
                                         b"Content-Typeface: text/evil"], b"x")])
    lone_crs = multipart(boundary, [([CD % b"f" + b'; filename="f.bin"',
                                         b'Content-Type: text/plain; q="x\ry\rz"'], b"x")])
    dispositions = multipart(boundary, [([b'Content-Dispositions: form-data; name="f"'], b"x")])
    default = default_limit
    rows = [
        # An empty UPLOAD_MAX_BODY is unset: the default limit holds.
        ("an empty limit, over the default", upload,
         {"CONTENT_LENGTH": str(default + 1), "UPLOAD_MAX_BODY": ""}, b"", 413,
         "The form is %d bytes; at most %d are accepted." % (default + 1, default)),
        ("an empty limit, a body under it", upload,
         {"CONTENT_LENGTH": str(len(body)), "UPLOAD_MAX_BODY": ""}, body, 200, '"f.bin"'),
        # No CONTENT_LENGTH (unset or empty) and a Transfer-Encoding: a body
        # of unknown length; without the Transfer-Encoding, no body.
        ("chunked, no length", upload, {"HTTP_TRANSFER_ENCODING": "chunked"}, body, 411,
         "The form has no Content-Length; send it with one."),
        ("chunked, an empty length", upload,
         {"HTTP_TRANSFER_ENCODING": "chunked", "CONTENT_LENGTH": ""}, body, 411,
         "The form has no Content-Length"),
        ("chunked, and a length", upload,
         {"HTTP_TRANSFER_ENCODING": "chunked", "CONTENT_LENGTH": str(len(body))}, body, 200,
         '"f.bin"'),
        ("an empty Transfer-Encoding, no length", upload, {"HTTP_TRANSFER_ENCODING": ""}, body,
         400, "The form is empty."),
        ("no length", upload, {}, b"", 400, "The form is empty."),
        ("an empty length", upload, {"CONTENT_LENGTH": ""}, b"", 400, "The form is empty."),
        ("a length of 0", upload, {"CONTENT_LENGTH": "0"}, b"", 400, "The form is empty."),
        ("a length of 0, chunked", upload,
         {"CONTENT_LENGTH": "0", "HTTP_TRANSFER_ENCODING": "chunked"}, b"", 400,
         "The form is empty."),
        ("a length that is not a number", upload, {"CONTENT_LENGTH": "x12"}, b"", 400,
         "Bad Content-Length"),
        ("echo, chunked, no length", echo, {"HTTP_TRANSFER_ENCODING": "chunked"}, body, 411,
         "The body has no Content-Length; send it with one."),
        ("echo, a PUT chunked, no length", echo,
         {"REQUEST_METHOD": "PUT", "HTTP_TRANSFER_ENCODING": "chunked"}, body, 411,
         "The body has no Content-Length"),
        ("echo, no length", echo, {}, b"", 200, '"length": 0'),
        ("echo, a length of 0", echo, {"CONTENT_LENGTH": "0"}, b"", 200, '"length": 0'),
    ] + [
        # Which texts are a length of 0: white space before it, a "+" and
        # more zeros are; a "0" with more after it, or a lone "+", are not.
        (what, program, {"CONTENT_LENGTH": text}, b"", status, fragment)
        for text, zero in (("  0", True), ("+0", True), ("00", True), ("0x", False),
                           ("+", False))
        for what, program, status, fragment in (
            ("a length of %r" % text, upload, 400,
             "The form is empty." if zero else "Bad Content-Length"),
            ("echo, a length of %r" % text, echo, 200 if zero else 400,
             '"length": 0' if zero else "Bad Content-Length"))
    ] + [
        # A header or a query field is matched by its whole name, not by a
        # name that begins with it.
        ("a Content-Typeface header", upload, {"CONTENT_LENGTH": str(len(typeface))}, typeface,
         200, '"content_type": null'),
        ("a header value holding two lone CRs", upload, {"CONTENT_LENGTH": str(len(lone_crs))},
         lone_crs, 200, '"value": "x\\u000dy\\u000dz"'),
        ("a Content-Dispositions header only", upload,
         {"CONTENT_LENGTH": str(len(dispositions))}, dispositions, 400,
         "Part 1 of the form: no Content-Disposition header"),
        ("echo, a query field lookupx", echo, {"QUERY_STRING": "lookupx=boundary"}, b"", 200,
         '"lookup": null'),
        ("echo, a query field headers", echo, {"QUERY_STRING": "headers=text%2Fplain"}, b"",
         200, '"header": null'),
    ]

    def body(row):
        what, program, env, stdin, status, fragment = row
        env = dict(env)
        env.setdefault("UPLOAD_DIR", server.uploads)
        got, text, _ = run_direct(program, server.emulator, env, stdin)
        if got != status or fragment not in text:
            raise Failure("expected %d with %r, got %d: %r" % (status, fragment, got, text))
        expect("files left", os.listdir(server.uploads),
               ["f.bin"] if status == 200 and program == upload else [])
        server.clear_uploads()

    run.cases([("%s run directly: %s" % ("echo" if program == echo else "upload",
                                         what[len("echo, "):] if program == echo else what),
                program, env, stdin, status, fragment)
               for what, program, env, stdin, status, fragment in rows], body)


def run_drain_cases(run, echo, upload, server, echo_limit):
    """A refused body is read to its end after the answer: 2 MiB written to
    the program's standard input, far more than a pipe holds, go in only if
    it reads them all (when it stops, the writer gets EPIPE)."""
    size = max(2 * MIB, echo_limit + 1)
    bad_part = (b"--" + DIRECT_BOUNDARY + b"\r\nX-Other: y\r\n\r\n").ljust(size, b"z")
    rows = [
        ("over the limit", upload, {"CONTENT_LENGTH": str(size), "UPLOAD_MAX_BODY": "1000"},
         b"z" * size, 413),
        ("echo, over its limit", echo, {"CONTENT_LENGTH": str(size)}, b"z" * size, 413),
        ("a bad first part", upload, {"CONTENT_LENGTH": str(size)}, bad_part, 400),
        ("chunked, no length", upload, {"HTTP_TRANSFER_ENCODING": "chunked"}, b"z" * size, 411),
        ("echo, chunked, no length", echo, {"HTTP_TRANSFER_ENCODING": "chunked"}, b"z" * size,
         411),
    ]
    run.cases([("drain: %s run directly, %s" % (os.path.basename(program), what), program, env,
                body, status) for what, program, env, body, status in rows],
              lambda row: drain_case(server, *row))
    run_drain_length_cases(run, echo, upload, server, echo_limit)


def drain_case(server, what, program, env, body, status):
    """Half the body, the answer awaited, then the other half."""
    size = len(body)
    full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
            "UPLOAD_DIR": server.uploads,
            "CONTENT_TYPE": "multipart/form-data; boundary=" + DIRECT_BOUNDARY.decode()}
    full.update(env)
    entry = exchange.record("%s, %s, %d bytes on standard input, half of them held until "
                            "the answer" % (os.path.basename(program), env, size), "nothing yet")
    proc = subprocess.Popen(server.emulator + [program], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=full)
    try:
        proc.stdin.write(body[:size // 2])
        proc.stdin.flush()
        # The answer comes before the rest of the body: the client of a
        # server that passes it on as it comes (BusyBox httpd) sees it
        # while still sending.
        if not select.select([proc.stdout], [], [], CURL_SECONDS)[0]:
            raise Failure("no answer while the body goes on")
        proc.stdin.write(body[size // 2:])
        proc.stdin.close()
    except BrokenPipeError:
        raise Failure("it stopped reading the refused body")
    finally:
        if not proc.stdin.closed:
            proc.kill()
            proc.wait()
    out = proc.stdout.read()
    proc.stdout.close()
    proc.wait(timeout=CURL_SECONDS)
    entry[1] = exchange.shown(out)
    expect("status", out[:11], b"Status: %d" % status)
    expect("files left", os.listdir(server.uploads), [])


def run_drain_length_cases(run, echo, upload, server, echo_limit):
    """No program reads past CONTENT_LENGTH, whether it refused the body
    (and drained it) or read it: its standard input is a file with more
    bytes after the announced ones, and where the file's offset stands when
    the program has ended tells how much it read."""
    body = multipart(DIRECT_BOUNDARY, [file_part(b"f", b"f.bin", b"data")])
    after = b"after the announced length" * 4
    rows = [
        ("upload.cgi, refused", upload, {"UPLOAD_MAX_BODY": "10"}, body, 413),
        ("upload.cgi, a bad length of body", upload, {}, b"x" * 100, 400),
        ("upload.cgi, read", upload, {}, body, 200),
        ("echo.cgi, refused", echo, {}, b"z" * (echo_limit + 1), 413),
        ("echo.cgi, read", echo, {}, b"echo", 200),
    ]
    run.cases([("drain: no read past CONTENT_LENGTH, " + row[0],) + row[1:] for row in rows],
              lambda row: length_case(server, after, *row[1:]))


def length_case(server, after, program, env, sent, status):
    """The body and more after it from a file; the file's offset after."""
    full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
            "UPLOAD_DIR": server.uploads, "CONTENT_LENGTH": str(len(sent)),
            "CONTENT_TYPE": "multipart/form-data; boundary=" + DIRECT_BOUNDARY.decode()}
    full.update(env)
    with tempfile.TemporaryFile() as stdin:
        stdin.write(sent + after)
        stdin.seek(0)
        result = subprocess.run(server.emulator + [program], stdin=stdin,
                                capture_output=True, env=full, timeout=CURL_SECONDS)
        offset = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
    got = int(result.stdout[8:11]) if result.stdout.startswith(b"Status: ") else 200
    expect("status", got, status)
    expect("bytes read", offset, len(sent))
    server.clear_uploads()


def run_stalled_body_case(run, short_drain_echo, server, echo_limit):
    """A refused body that stalls, its pipe left open: the program does not
    wait for it for ever.  This echo.cgi gives up after 1 s without a byte
    (upload.cgi and echo.cgi after 30 s)."""
    with run.case("drain: a stalled refused body, echo.cgi giving up after 1 s"):
        stalled_case(short_drain_echo, server, echo_limit)
    with run.case("drain: a trickled refused body, echo.cgi giving up after 4 s in all"):
        trickled_case(short_drain_echo, server, echo_limit)


def refused_env(echo_limit):
    """A body over echo.cgi's limit, of which a MiB is sent."""
    length = max(2 * MIB, echo_limit + 1)
    exchange.record("echo.cgi (short drain), CONTENT_LENGTH=%d, a MiB on standard input, then "
                    "nothing" % length, "see below")
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
            "CONTENT_LENGTH": str(length)}


def stalled_case(short_drain_echo, server, echo_limit):
    proc = subprocess.Popen(server.emulator + [short_drain_echo], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=refused_env(echo_limit))
    try:
        proc.stdin.write(b"z" * MIB)
        proc.stdin.flush()
        # The answer, then nothing more comes, and the pipe stays open.
        try:
            proc.wait(timeout=CURL_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure("echo.cgi still reads a stalled body after %d s" % CURL_SECONDS)
        expect("echo.cgi's answer to a stalled body", proc.stdout.read()[:11], b"Status: 413")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdin.close()
        proc.stdout.close()


def trickled_case(short_drain_echo, server, echo_limit):
    """A refused body that trickles in, a byte every 0.1 s for 12 s: each
    byte renews the idle bound (1 s in this echo.cgi), and the overall bound
    (4 s in it, 300 s in the programs) ends the drain all the same."""
    proc = subprocess.Popen(server.emulator + [short_drain_echo], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=refused_env(echo_limit))
    started = time.monotonic()
    try:
        proc.stdin.write(b"z" * MIB)
        proc.stdin.flush()
        while proc.poll() is None and time.monotonic() - started < 12:
            time.sleep(0.1)
            try:
                proc.stdin.write(b"z")
                proc.stdin.flush()
            except BrokenPipeError:
                break
        proc.wait(timeout=CURL_SECONDS)
        took = time.monotonic() - started
        if not 3.5 <= took <= 9:
            raise Failure("echo.cgi drained a trickled body for %.1f s, not about 4 s" % took)
        expect("echo.cgi's answer to a trickled body", proc.stdout.read()[:11], b"Status: 413")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass
        proc.stdout.close()
