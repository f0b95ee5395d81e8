# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Sending requests to the example programs and checking their answers,
shared by the case modules: through a web server with curl (Client), or
run directly with a CGI environment (run_direct, run_program).  Each
exchange is kept in TRANSCRIPT, what was sent and what came back, so that
a failing case (cases.py) can say both."""

import hashlib
import json
import os
import shlex
import subprocess
import tempfile
import time

MIB = 1024 * 1024
# What the servers' configuration lets upload.cgi take: above every body
# the tests send through a server.
UPLOAD_MAX_BODY = 300 * MIB
CURL_SECONDS = 20
START_SECONDS = 15
GNU_TIME = "/usr/bin/time"

# The exchanges of the case under way: (what was sent, what came back).
TRANSCRIPT = []


class Failure(Exception):
    pass


def expect(what, got, want):
    if got != want:
        if isinstance(got, list) and isinstance(want, list) and len(got) + len(want) > 20:
            raise Failure("%s: missing %r, more %r" % (what, sorted(set(want) - set(got)),
                                                       sorted(set(got) - set(want))))
        raise Failure("%s: expected %r, got %r" % (what, want, got))


def wait_for(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def shown(data, limit=300):
    """Bytes as a failure report shows them: the first limit of them."""
    more = " ... (%d bytes)" % len(data) if len(data) > limit else ""
    return "%r%s" % (data[:limit], more)


def record(sent, got):
    TRANSCRIPT.append([sent, got])
    return TRANSCRIPT[-1]


# --------------------------------------------------------------------------
# Through a web server

class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # lower-case name -> list of values
        self.body = body

    def header(self, name):
        values = self.headers.get(name.lower(), [])
        if len(values) != 1:
            raise Failure("expected one %s header, got %r" % (name, values))
        return values[0]

    def json(self):
        try:
            return json.loads(self.body.decode("utf-8"))
        except ValueError as e:
            raise Failure("the body is not valid JSON (%s): %r" % (e, self.body[:300]))


def parse_head(raw):
    """The last header block that curl wrote with -D (there may be an interim
    "100 Continue" block before it)."""
    blocks = [b for b in raw.replace(b"\r\n", b"\n").split(b"\n\n") if b.startswith(b"HTTP/")]
    if not blocks:
        raise Failure("no response header from the server: %r" % raw)
    lines = blocks[-1].decode("latin-1").split("\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers.setdefault(name.strip().lower(), []).append(value.strip())
    return status, headers


class Client:
    def __init__(self, server, workdir):
        self.server = server
        self.workdir = workdir
        self.count = 0

    def file(self, name, data):
        path = os.path.join(self.workdir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def request(self, path, *args):
        self.count += 1
        head = os.path.join(self.workdir, "response-%d.head" % self.count)
        body = os.path.join(self.workdir, "response-%d.body" % self.count)
        argv = ["curl", "--silent", "--show-error", "--max-time", str(CURL_SECONDS),
                "--dump-header", head, "--output", body] + list(args) + [self.server.url(path)]
        entry = record("curl %s %s" % (" ".join(shlex.quote(a) for a in self.sent(args)), path),
                       "nothing yet")
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=CURL_SECONDS + 10)
        if result.returncode != 0:
            entry[1] = "curl's exit status %d: %s" % (result.returncode,
                                                      result.stderr.decode().strip())
            raise Failure("curl failed with status %d: %s"
                          % (result.returncode, result.stderr.decode().strip()))
        with open(head, "rb") as f:
            status, headers = parse_head(f.read())
        with open(body, "rb") as f:
            response = Response(status, headers, f.read())
        entry[1] = "%d, Content-Type %s: %s" % (
            status, ", ".join(headers.get("content-type", [])) or "none", shown(response.body))
        return response

    def sent(self, args):
        """curl's arguments as a report shows them: a file sent by
        --data-binary or -F named with its size, a value cut short."""
        out = []
        for arg in args:
            if isinstance(arg, bytes):
                arg = arg.decode("utf-8", "replace")
            path = arg[1:] if arg.startswith("@") else arg.partition("=@")[2].split(";")[0]
            if path and os.path.isfile(path):
                arg = arg.replace(path, "%s (%d bytes)" % (os.path.basename(path),
                                                          os.path.getsize(path)))
            out.append(arg if len(arg) <= 200 else arg[:200] + "...")
        return out


# --------------------------------------------------------------------------
# Checks


def check_headers(response, status, content_type):
    """The status and the headers that the programs' header block gives,
    as the client received them through the server."""
    expect("status", response.status, status)
    expect("Content-Type", response.header("Content-Type"), content_type)
    expect("Content-Length", response.header("Content-Length"), str(len(response.body)))
    expect("Cache-Control", response.header("Cache-Control"), "no-store")


def body_bytes(answer):
    """The body bytes that the echo program's JSON stands for."""
    encoding = {"utf-8": "utf-8", "latin1": "latin-1"}[answer["body_encoding"]]
    return answer["body"].encode(encoding)


def check_echo(response, method, body, content_type=None, params=(), query=None):
    check_headers(response, 200, "application/json")
    answer = response.json()
    names = {p[0].lower(): p[1] for p in reversed(params)}
    want = {
        "method": method,
        "length": len(body),
        "content_type": content_type,
        "params": [{"name": n, "value": v} for n, v in params],
        "charset": names.get("charset"),
        "boundary": names.get("boundary"),
    }
    for key, value in want.items():
        expect("echo " + key, answer[key], value)
    if query is not None:
        expect("echo query", answer["query"], query)
    expect("echo body", body_bytes(answer), body)
    return answer


def check_refusal(response, status, *fragments, server=None):
    """An error answer of upload.cgi or echo.cgi; with the server, also that
    no file was left in the upload directory."""
    check_headers(response, status, "text/plain; charset=utf-8")
    text = response.body.decode("utf-8")
    for fragment in fragments:
        if fragment not in text:
            raise Failure("expected %r in the %d answer %r" % (fragment, status, text))
    if server is not None:
        check_stored(server, [])


def part(name, data, filename=None, content_type=None, params=(), stored_as=None):
    """A part as upload.cgi lists it.  The servers give it a directory, so a
    part with a file name is stored, under that name unless told otherwise."""
    return {"name": name, "filename": filename, "content_type": content_type,
            "content_type_params": [{"name": n, "value": v} for n, v in params],
            "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
            "stored_as": stored_as if stored_as is not None or filename is None else filename}


def check_stored(server, parts):
    """The upload directory holds exactly the files that the answer lists,
    with the bytes that were sent, and nothing was written beside it."""
    stored = {p["stored_as"]: p for p in parts if p["stored_as"] is not None}
    expect("files in the upload directory", sorted(os.listdir(server.uploads)), sorted(stored))
    for name, p in stored.items():
        st = os.lstat(os.path.join(server.uploads, name))
        expect("mode and owner of %r" % name, (oct(st.st_mode), st.st_uid),
               (oct(0o100600), os.geteuid()))
        with open(os.path.join(server.uploads, name), "rb") as f:
            data = f.read()
        expect("stored %r" % name, (len(data), hashlib.sha256(data).hexdigest()),
               (p["size"], p["sha256"]))
    expect("entries beside the upload directory", os.listdir(server.area), ["uploads"])


def check_upload(response, server, parts, boundary=None):
    check_headers(response, 200, "application/json")
    answer = response.json()
    if boundary is not None:
        expect("upload boundary", answer["boundary"], boundary)
    expect("upload parts", answer["parts"], parts)
    check_stored(server, answer["parts"])
    server.clear_uploads()
    return answer


def multipart(boundary, parts):
    """A multipart/form-data body written by hand: (headers, data) pairs."""
    out = b"This preamble is to be ignored.\r\n"
    for headers, data in parts:
        out += b"--" + boundary + b"\r\n" + b"".join(h + b"\r\n" for h in headers) + b"\r\n"
        out += data + b"\r\n"
    return out + b"--" + boundary + b"--\r\nand an epilogue\r\n"


CD = b'Content-Disposition: form-data; name="%s"'


def file_part(name, filename, data, content_type=b"application/octet-stream"):
    """A part of a hand-made body, its file name as raw bytes."""
    return ([CD % name + b'; filename="' + filename + b'"', b"Content-Type: " + content_type],
            data)


def post_multipart(client, path, boundary, body, *args):
    body_file = client.file("form-%d.multipart" % (client.count + 1), body)
    return client.request(path, "--data-binary", "@" + body_file, "--header",
                          "Content-Type: multipart/form-data; boundary=" + boundary.decode(),
                          *args)



# --------------------------------------------------------------------------
# Run directly

DIRECT_BOUNDARY = b"velto-direct"


def direct_env(env):
    """The CGI environment of a program run directly: a POST of a
    multipart body, with env on top."""
    full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
            "CONTENT_TYPE": "multipart/form-data; boundary=" + DIRECT_BOUNDARY.decode()}
    full.update(env)
    return full


def describe(result):
    """How a program run ended, for a failure's message: its exit status (or
    the signal), the size of its output and its standard error."""
    code = result.returncode
    how = "killed by signal %d" % -code if code < 0 else "exit status %d" % code
    stderr = result.stderr.decode("utf-8", "replace").strip()
    return "%s: %s, %d bytes of output, standard error %s" % (
        " ".join(result.args), how, len(result.stdout),
        ("%r" % stderr[-2000:]) if stderr else "empty")


def run_program(argv, env, stdin):
    """Runs argv with env and stdin; its CompletedProcess."""
    entry = record("%s, %s, %s on standard input" % (
        " ".join(os.path.basename(a) if os.path.isabs(a) else a for a in argv),
        " ".join("%s=%s" % item for item in sorted(env.items()) if item[0] != "PATH"),
        shown(stdin if isinstance(stdin, bytes) else b"", 120)), "nothing yet")
    try:
        result = subprocess.run(argv, input=stdin, env=env, capture_output=True, timeout=300)
    except subprocess.TimeoutExpired as e:
        raise Failure("%s: no end within %d s; standard error %r"
                      % (" ".join(argv), e.timeout, (e.stderr or b"")[-2000:]))
    code = result.returncode
    entry[1] = "%s, output %s%s" % (
        "killed by signal %d" % -code if code < 0 else "exit status %d" % code,
        shown(result.stdout), ", standard error %s" % shown(result.stderr[-600:], 600)
        if result.stderr.strip() else "")
    return result


def run_direct(upload, emulator, env, stdin, peaks=None):
    """upload.cgi run directly with a CGI environment: its status and text.
    With peaks, the peak memory in KiB is appended to that list.  A program
    that fails, or answers without a complete header block (an empty output
    included), is a Failure that names its exit status and standard error."""
    argv = emulator + [upload]
    if peaks is not None:
        report = tempfile.NamedTemporaryFile(prefix="velto-peak-")
        argv = [GNU_TIME, "-f", "%M", "-o", report.name] + argv
    result = run_program(argv, direct_env(env), stdin)
    out = result.stdout
    head, separator, text = out.partition(b"\r\n\r\n")
    if result.returncode != 0 or not separator:
        raise Failure("upload.cgi gave no complete answer: %s" % describe(result))
    if peaks is not None:
        with report:
            peaks.append(int(report.read().split()[-1]))
    status = 200
    if head.startswith(b"Status: "):
        try:
            status = int(head[8:11])
        except ValueError:
            raise Failure("upload.cgi gave a malformed Status line: %r" % head.split(b"\r\n")[0])
    return status, text.decode("utf-8", "replace"), result

