# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""The ends of a request body, for run_server_test.py: refused bodies of
any size whose answer the client must still see, bodies of unknown length
(411), and the part rules of upload.cgi that the reader leaves to it (folded
header lines, NUL bytes, form-data and its name, the part limit).

Each function takes the driver module as t, for its client, checks and
helpers."""

import os
import select
import subprocess
import tempfile
import time

MIB = 1024 * 1024
# upload.cgi's limit on the number of parts.
MAX_PARTS = 64


def sparse_file(client, name, size, head=b""):
    """A file of size bytes, head and then zeros, that takes no room on disk."""
    path = client.file(name, head)
    with open(path, "r+b") as f:
        f.truncate(size)
    return path


def run_stream_cases(t, client, server):
    echo, upload = "/cgi-bin/echo.cgi", "/cgi-bin/upload.cgi"
    chunked = ["--header", "Transfer-Encoding: chunked"]
    # BusyBox httpd passes a chunked body on as it is, without a
    # CONTENT_LENGTH, and so does the driver's gateway; lighttpd and nginx
    # de-chunk it and set the length.
    passes_chunked = isinstance(server, (t.Busybox, t.Gateway))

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
        for path, text in targets:
            r = client.request(path, "--data-binary", "@" + body_file, "--header",
                               "Content-Type: multipart/form-data; boundary=x")
            try:
                t.check_refusal(r, 413, text % (size, t.MAX_BODY), server=server)
            except t.Failure as e:
                raise t.Failure("%s, %d MiB over its limit: %s" % (path, size // MIB, e))
    # Refused after a part has been read, with 20 MiB still to come.
    head = (b"--x\r\n" + t.CD % b"f" + b"\r\n\r\nfirst\r\n--x\r\nX-Other: y\r\n\r\n")
    body_file = sparse_file(client, "bad-part.bin", 20 * MIB, head)
    r = client.request(upload, "--data-binary", "@" + body_file,
                       "--header", "Content-Type: multipart/form-data; boundary=x")
    t.check_refusal(r, 400, "Part 2 of the form: no Content-Disposition header", server=server)
    os.unlink(body_file)

    # A chunked body: 411 where it comes without a length, small or large;
    # read as usual where the server gives its length.
    boundary = b"velto-chunked"
    form = t.multipart(boundary, [t.file_part(b"f", b"chunked.bin", b"chunked data")])
    form_file = client.file("chunked.multipart", form)
    form_type = "Content-Type: multipart/form-data; boundary=" + boundary.decode()
    # The form without its closing boundary line, then zeros.
    big_file = sparse_file(client, "chunked-big.bin", 17 * MIB, form[:form.rindex(b"\r\n--")])
    for path, body_file, size in [(echo, form_file, len(form)), (upload, form_file, len(form)),
                                  (upload, big_file, 17 * MIB)]:
        r = client.request(path, "--data-binary", "@" + body_file, "--header", form_type,
                           *chunked)
        what = "%s, a chunked body of %d bytes" % (path, size)
        try:
            if passes_chunked:
                word = "form" if path == upload else "body"
                t.check_refusal(r, 411, "The %s has no Content-Length; send it with one." % word,
                                server=server)
            elif path == echo:
                t.check_echo(r, "POST", form, "multipart/form-data",
                             [("boundary", boundary.decode())])
            elif size == len(form):
                t.check_upload(r, server, [t.part("f", b"chunked data", "chunked.bin",
                                                  "application/octet-stream")])
            else:
                t.check_refusal(r, 400, "Malformed multipart/form-data body", server=server)
        except t.Failure as e:
            raise t.Failure("%s: %s" % (what, e))
    os.unlink(big_file)
    # Without a body: Content-Length 0 (which BusyBox httpd passes as no
    # CONTENT_LENGTH at all) is an empty body, not one of unknown length,
    # and so is a POST with no Content-Length and no body, where the server
    # lets it through (lighttpd answers 411 itself).
    for args in (["--data-binary", ""], ["--request", "POST"]):
        r = client.request(echo, *args)
        if isinstance(server, t.Lighttpd) and args[0] == "--request":
            t.expect("lighttpd's answer to a POST without a length", r.status, 411)
            continue
        t.check_echo(r, "POST", b"", "application/x-www-form-urlencoded" if args[1] == "" else None)
        r = client.request(upload, *args)
        t.check_refusal(r, 400, "The form is empty.", server=server)

    # Part header rules, each case a form of a file part and a field.
    def form_with(headers, data=b"file data"):
        return t.multipart(b"velto-parts", [(headers, data), ([t.CD % b"note"], b"a note")])

    note = t.part("note", b"a note")
    fd = b"Content-Disposition: form-data"
    accepted = [
        # Folded lines (CR LF and a space or tab) are unfolded, each fold one
        # space, whether the line before ends with ";" or not.
        ("a fold before ';'", [t.CD % b"f", b' ; filename="x.bin"'],
         t.part("f", b"file data", "x.bin")),
        ("a tab fold after ';'", [t.CD % b"f" + b";", b'\tfilename="y.bin"'],
         t.part("f", b"file data", "y.bin")),
        ("a fold inside a quoted name", [t.CD % b"f" + b'; filename="two', b'  words.txt"'],
         t.part("f", b"file data", "two  words.txt")),
        ("folds over three lines", [fd + b";", b' name="f";', b'\tfilename="z.bin"',
                                    b"Content-Type: text/plain;", b" charset=utf-8"],
         t.part("f", b"file data", "z.bin", "text/plain", [("charset", "utf-8")])),
        ("a folded header before the one that counts",
         [b"X-Other: a", b' Content-Disposition: form-data; name="g"',
          t.CD % b"f" + b'; filename="w.bin"'],
         t.part("f", b"file data", "w.bin")),
        ("form-data in another case", [b'Content-Disposition: Form-Data; name="f"'],
         t.part("f", b"file data")),
    ]
    for what, headers, want in accepted:
        r = t.post_multipart(client, upload, b"velto-parts", form_with(headers))
        try:
            t.check_upload(r, server, [want, note])
        except t.Failure as e:
            raise t.Failure("%s: %s" % (what, e))
    refused = [
        ("a NUL byte in a header line", [t.CD % b"f\x00" + b'; filename="nul.sh"'],
         "Part 1 of the form: its header lines hold a NUL byte"),
        ("a NUL byte in another header", [t.CD % b"f", b"X-Other: a\x00b"],
         "Part 1 of the form: its header lines hold a NUL byte"),
        ("a Content-Disposition other than form-data",
         [b'Content-Disposition: attachment; name="f"; filename="a.bin"'],
         "Part 1 of the form: its Content-Disposition is not form-data"),
        ("form-data without a name", [fd + b'; filename="a.bin"'],
         "Part 1 of the form: its Content-Disposition has no name"),
        ("a name only on a header of its own", [fd, b'X-Name: name="f"'],
         "Part 1 of the form: its Content-Disposition has no name"),
    ]
    for what, headers, reason in refused:
        r = t.post_multipart(client, upload, b"velto-parts", form_with(headers))
        try:
            t.check_refusal(r, 400, reason, server=server)
        except t.Failure as e:
            raise t.Failure("%s: %s" % (what, e))

    # The part limit: exactly MAX_PARTS parts are taken, one more is not.
    for count in (MAX_PARTS, MAX_PARTS + 1):
        parts = [([t.CD % (b"p%d" % i)], b"%d" % i) for i in range(count)]
        r = t.post_multipart(client, upload, b"velto-parts", t.multipart(b"velto-parts", parts))
        if count <= MAX_PARTS:
            t.check_upload(r, server, [t.part("p%d" % i, b"%d" % i) for i in range(count)])
        else:
            t.check_refusal(r, 400, "The form has more than %d parts." % MAX_PARTS,
                            server=server)


def run_stream_direct_cases(t, echo, upload, server):
    """Body lengths and the limit's configuration, with the programs run
    directly (behind the emulator if there is one)."""
    boundary = t.DIRECT_BOUNDARY
    body = t.multipart(boundary, [t.file_part(b"f", b"f.bin", b"data")])
    typeface = t.multipart(boundary, [([t.CD % b"f" + b'; filename="f.bin"',
                                         b"Content-Typeface: text/evil"], b"x")])
    lone_crs = t.multipart(boundary, [([t.CD % b"f" + b'; filename="f.bin"',
                                         b'Content-Type: text/plain; q="x\ry\rz"'], b"x")])
    dispositions = t.multipart(boundary, [([b'Content-Dispositions: form-data; name="f"'], b"x")])
    default = t.UPLOAD_DEFAULT_MAX_BODY
    for what, program, env, stdin, status, fragment in [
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
    ]:
        env = dict(env)
        env.setdefault("UPLOAD_DIR", server.uploads)
        got, text, _ = t.run_direct(program, server.emulator, env, stdin)
        if got != status or fragment not in text:
            raise t.Failure("%s run directly, %s: expected %d with %r, got %d: %r"
                            % (os.path.basename(program), what, status, fragment, got, text))
        t.expect(what + ": files left", os.listdir(server.uploads),
                 ["f.bin"] if status == 200 and program == upload else [])
        server.clear_uploads()


def run_drain_cases(t, echo, upload, server):
    """A refused body is read to its end after the answer: 2 MiB written to
    the program's standard input, far more than a pipe holds, go in only if
    it reads them all (when it stops, the writer gets EPIPE)."""
    size = 2 * MIB
    bad_part = (b"--" + t.DIRECT_BOUNDARY + b"\r\nX-Other: y\r\n\r\n").ljust(size, b"z")
    for what, program, env, body, status in [
        ("over the limit", upload, {"CONTENT_LENGTH": str(size), "UPLOAD_MAX_BODY": "1000"},
         b"z" * size, 413),
        ("echo, over its limit", echo, {"CONTENT_LENGTH": str(size)}, b"z" * size, 413),
        ("a bad first part", upload, {"CONTENT_LENGTH": str(size)}, bad_part, 400),
        ("chunked, no length", upload, {"HTTP_TRANSFER_ENCODING": "chunked"}, b"z" * size, 411),
        ("echo, chunked, no length", echo, {"HTTP_TRANSFER_ENCODING": "chunked"}, b"z" * size,
         411),
    ]:
        full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
                "UPLOAD_DIR": server.uploads,
                "CONTENT_TYPE": "multipart/form-data; boundary=" + t.DIRECT_BOUNDARY.decode()}
        full.update(env)
        proc = subprocess.Popen(server.emulator + [program], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=full)
        name = os.path.basename(program)
        try:
            proc.stdin.write(body[:size // 2])
            proc.stdin.flush()
            # The answer comes before the rest of the body: the client of a
            # server that passes it on as it comes (BusyBox httpd) sees it
            # while still sending.
            if not select.select([proc.stdout], [], [], t.CURL_SECONDS)[0]:
                raise t.Failure("%s run directly, %s: no answer while the body goes on"
                                % (name, what))
            proc.stdin.write(body[size // 2:])
            proc.stdin.close()
        except BrokenPipeError:
            raise t.Failure("%s run directly, %s: it stopped reading the refused body"
                            % (name, what))
        finally:
            if not proc.stdin.closed:
                proc.kill()
                proc.wait()
        out = proc.stdout.read()
        proc.stdout.close()
        proc.wait(timeout=t.CURL_SECONDS)
        t.expect("%s, %s: status" % (os.path.basename(program), what), out[:11],
                 b"Status: %d" % status)
        t.expect(what + ": files left", os.listdir(server.uploads), [])
    run_drain_length_cases(t, echo, upload, server)


def run_drain_length_cases(t, echo, upload, server):
    """No program reads past CONTENT_LENGTH, whether it refused the body
    (and drained it) or read it: its standard input is a file with more
    bytes after the announced ones, and where the file's offset stands when
    the program has ended tells how much it read."""
    body = t.multipart(t.DIRECT_BOUNDARY, [t.file_part(b"f", b"f.bin", b"data")])
    after = b"after the announced length" * 4
    for what, program, env, sent, status in [
        ("upload.cgi, refused", upload, {"UPLOAD_MAX_BODY": "10"}, body, 413),
        ("upload.cgi, a bad length of body", upload, {}, b"x" * 100, 400),
        ("upload.cgi, read", upload, {}, body, 200),
        ("echo.cgi, refused", echo, {}, b"z" * (MIB + 1), 413),
        ("echo.cgi, read", echo, {}, b"echo", 200),
    ]:
        full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
                "UPLOAD_DIR": server.uploads, "CONTENT_LENGTH": str(len(sent)),
                "CONTENT_TYPE": "multipart/form-data; boundary=" + t.DIRECT_BOUNDARY.decode()}
        full.update(env)
        with tempfile.TemporaryFile() as stdin:
            stdin.write(sent + after)
            stdin.seek(0)
            result = subprocess.run(server.emulator + [program], stdin=stdin,
                                    capture_output=True, env=full, timeout=t.CURL_SECONDS)
            offset = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
        got = int(result.stdout[8:11]) if result.stdout.startswith(b"Status: ") else 200
        t.expect(what + ": status", got, status)
        t.expect(what + ": bytes read", offset, len(sent))
        server.clear_uploads()


def run_stalled_body_case(t, short_drain_echo, server):
    """A refused body that stalls, its pipe left open: the program does not
    wait for it for ever.  This echo.cgi gives up after 1 s without a byte
    (upload.cgi and echo.cgi after 30 s)."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
           "CONTENT_LENGTH": str(2 * MIB)}
    proc = subprocess.Popen(server.emulator + [short_drain_echo], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        proc.stdin.write(b"z" * MIB)
        proc.stdin.flush()
        # The answer, then nothing more comes, and the pipe stays open.
        try:
            proc.wait(timeout=t.CURL_SECONDS)
        except subprocess.TimeoutExpired:
            raise t.Failure("echo.cgi still reads a stalled body after %d s" % t.CURL_SECONDS)
        t.expect("echo.cgi's answer to a stalled body", proc.stdout.read()[:11],
                 b"Status: 413")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdin.close()
        proc.stdout.close()
    run_trickled_body_case(t, short_drain_echo, server)


def run_trickled_body_case(t, short_drain_echo, server):
    """A refused body that trickles in, a byte every 0.1 s for 12 s: each
    byte renews the idle bound (1 s in this echo.cgi), and the overall bound
    (4 s in it, 300 s in the programs) ends the drain all the same."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
           "CONTENT_LENGTH": str(2 * MIB)}
    proc = subprocess.Popen(server.emulator + [short_drain_echo], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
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
        proc.wait(timeout=t.CURL_SECONDS)
        took = time.monotonic() - started
        if not 3.5 <= took <= 9:
            raise t.Failure("echo.cgi drained a trickled body for %.1f s, not about 4 s" % took)
        t.expect("echo.cgi's answer to a trickled body", proc.stdout.read()[:11],
                 b"Status: 413")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass
        proc.stdout.close()
