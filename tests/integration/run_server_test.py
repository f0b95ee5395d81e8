#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Runs the example CGI programs under a real web server and talks to it
with curl.

    run_server_test.py --server lighttpd|busybox|nginx|gateway \
        --echo ECHO.CGI --upload UPLOAD.CGI --workdir DIR \
        [--emulator=ARG ...]

The server gets a configuration of its own in DIR (emptied first), listens
on 127.0.0.1 on a free port and serves both programs from DIR/root/cgi-bin.
"gateway" needs no web server: this driver takes the requests itself and
runs each program with the CGI environment and the request body on standard
input, behind the --emulator command (QEMU, for a cross build) if one is
given.
Every request is checked for its status, the response headers that curl
received and the JSON the program answered.  The server is stopped when the
run ends, whether it passed or not.  Exit status 0 means every check passed.
"""

import argparse
import ctypes
import hashlib
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

MAX_BODY = 1024 * 1024
CURL_SECONDS = 20
START_SECONDS = 15
# What AddressSanitizer, LeakSanitizer and UBSan write on a finding.
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


class Failure(Exception):
    pass


# --------------------------------------------------------------------------
# Servers


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _die_with_parent():
    """Runs in the child before exec: a server whose driver is killed (as by
    a test timeout) gets SIGKILL instead of living on."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class Process:
    """A server process in a process group of its own, logging to a file."""

    def __init__(self, name, argv, log_path):
        self.name = name
        self.argv = argv
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            argv,
            stdin=subprocess.DEVNULL,
            stdout=self.log,
            stderr=subprocess.STDOUT,
            start_new_session=True,
            preexec_fn=_die_with_parent,
        )

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.log.closed:
            return
        if self.running():
            for sig, seconds in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
                try:
                    os.killpg(self.proc.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.proc.wait(seconds)
                    break
                except subprocess.TimeoutExpired:
                    continue
        # The group may outlive its leader (nginx workers, CGI children).
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.log.close()


class Server:
    """Starts one kind of web server on a free port; a subclass writes its
    configuration and names the programs to run."""

    def __init__(self, workdir, echo, upload):
        self.workdir = workdir
        self.root = os.path.join(workdir, "root")
        cgi_bin = os.path.join(self.root, "cgi-bin")
        os.makedirs(cgi_bin)
        for path, name in ((echo, "echo.cgi"), (upload, "upload.cgi")):
            shutil.copy2(path, os.path.join(cgi_bin, name))
        self.port = free_port()
        self.processes = []

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def path(self, name):
        return os.path.join(self.workdir, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def spawn(self, name, argv):
        process = Process(name, argv, self.path(name + ".out"))
        self.processes.append(process)
        return process

    def logs(self):
        """Every log file of the run, for a failure report."""
        text = []
        for name in sorted(os.listdir(self.workdir)):
            if name.endswith((".log", ".out")):
                with open(self.path(name), "rb") as f:
                    content = f.read()[-8000:].decode("utf-8", "replace")
                text.append("----- %s -----\n%s" % (name, content))
        return "\n".join(text)

    def wait_until_listening(self):
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            for process in self.processes:
                if not process.running():
                    raise Failure(
                        "%s exited with status %s while starting"
                        % (process.name, process.proc.returncode)
                    )
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise Failure("nothing listens on port %d after %d s" % (self.port, START_SECONDS))

    def start(self):
        self.launch()
        self.wait_until_listening()

    def stop(self):
        for process in reversed(self.processes):
            process.stop()


class Lighttpd(Server):
    def launch(self):
        os.makedirs(self.path("tmp"))
        conf = self.write(
            "lighttpd.conf",
            """\
server.modules = ("mod_cgi")
server.document-root = "{root}"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{work}/lighttpd-error.log"
# The programs' standard error.
server.breakagelog = "{work}/lighttpd-cgi-stderr.log"
server.upload-dirs = ("{work}/tmp")
server.max-request-size = 4096
cgi.assign = (".cgi" => "")
""".format(root=self.root, port=self.port, work=self.workdir),
        )
        self.spawn("lighttpd", ["lighttpd", "-D", "-f", conf])


class Busybox(Server):
    def launch(self):
        # Only the loopback address may connect; CGI programs live in
        # /cgi-bin, where BusyBox looks for them.
        conf = self.write("httpd.conf", "A:127.0.0.1\nD:*\n")
        self.spawn(
            "busybox-httpd",
            ["busybox", "httpd", "-f", "-v", "-p", "127.0.0.1:%d" % self.port,
             "-h", self.root, "-c", conf],
        )


class Nginx(Server):
    # What Debian's fastcgi_params passes, written out so that the test does
    # not depend on files outside the build tree.
    PARAMS = [
        ("QUERY_STRING", "$query_string"),
        ("REQUEST_METHOD", "$request_method"),
        ("CONTENT_TYPE", "$content_type"),
        ("CONTENT_LENGTH", "$content_length"),
        ("SCRIPT_NAME", "$fastcgi_script_name"),
        ("SCRIPT_FILENAME", "$document_root$fastcgi_script_name"),
        ("REQUEST_URI", "$request_uri"),
        ("DOCUMENT_URI", "$document_uri"),
        ("DOCUMENT_ROOT", "$document_root"),
        ("SERVER_PROTOCOL", "$server_protocol"),
        ("GATEWAY_INTERFACE", "CGI/1.1"),
        ("SERVER_SOFTWARE", "nginx/$nginx_version"),
        ("REMOTE_ADDR", "$remote_addr"),
        ("REMOTE_PORT", "$remote_port"),
        ("SERVER_ADDR", "$server_addr"),
        ("SERVER_PORT", "$server_port"),
        ("SERVER_NAME", "$server_name"),
    ]

    def launch(self):
        # A unix socket path may hold only about 100 bytes.
        socket_path = self.path("fcgiwrap.sock")
        if len(socket_path) > 100:
            self.socket_dir = tempfile.mkdtemp(prefix="velto-fcgi-")
            socket_path = os.path.join(self.socket_dir, "fcgiwrap.sock")
        for name in ("client_body", "fastcgi", "proxy", "uwsgi", "scgi"):
            os.makedirs(self.path("tmp/" + name))
        params = "".join(
            "            fastcgi_param %s %s;\n" % (name, value) for name, value in self.PARAMS
        )
        conf = self.write(
            "nginx.conf",
            """\
daemon off;
{user}
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/nginx-error.log info;
events {{ worker_connections 64; }}
http {{
    access_log {work}/nginx-access.log;
    client_body_temp_path {work}/tmp/client_body;
    fastcgi_temp_path {work}/tmp/fastcgi;
    proxy_temp_path {work}/tmp/proxy;
    uwsgi_temp_path {work}/tmp/uwsgi;
    scgi_temp_path {work}/tmp/scgi;
    # Larger than the programs' own limit, so that they are the ones to refuse.
    client_max_body_size 8m;
    server {{
        listen 127.0.0.1:{port};
        root {root};
        location /cgi-bin/ {{
{params}            fastcgi_pass unix:{socket};
        }}
    }}
}}
""".format(
                # Workers run as "nobody" unless told otherwise; as root they
                # must run as root to reach the build tree and the socket.
                user="user root;" if os.geteuid() == 0 else "",
                work=self.workdir, port=self.port, root=self.root,
                params=params, socket=socket_path,
            ),
        )
        fcgiwrap = self.spawn("fcgiwrap", ["fcgiwrap", "-c", "2", "-s", "unix:" + socket_path])
        deadline = time.monotonic() + START_SECONDS
        while not os.path.exists(socket_path):
            if not fcgiwrap.running() or time.monotonic() > deadline:
                raise Failure("fcgiwrap did not create its socket " + socket_path)
            time.sleep(0.05)
        self.spawn(
            "nginx",
            ["nginx", "-p", self.workdir + "/", "-c", conf, "-e", self.path("nginx-startup.log")],
        )

    def stop(self):
        super().stop()
        if hasattr(self, "socket_dir"):
            shutil.rmtree(self.socket_dir, ignore_errors=True)


class GatewayHandler(http.server.BaseHTTPRequestHandler):
    """One request: the CGI meta-variables of RFC 3875 section 4.1 from the
    request, the body on the program's standard input, and the program's
    header block (its Status line included) turned into the response."""

    protocol_version = "HTTP/1.1"  # answers curl's "Expect: 100-continue"
    gateway = None  # set on the subclass that a Gateway makes

    def do_GET(self):
        self.run_program()

    do_POST = do_PUT = do_HEAD = do_DELETE = do_GET

    def log_message(self, format, *args):
        self.gateway.log("%s %s\n" % (self.address_string(), format % args))

    def run_program(self):
        gateway = self.gateway
        path, _, query = self.path.partition("?")
        program = os.path.join(gateway.root, path.lstrip("/"))
        if not path.startswith("/cgi-bin/") or not os.path.isfile(program):
            self.send_error(404)
            return
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "GATEWAY_INTERFACE": "CGI/1.1",
            "SERVER_PROTOCOL": self.request_version,
            "SERVER_SOFTWARE": "velto-test-gateway",
            "SERVER_NAME": "127.0.0.1",
            "SERVER_PORT": str(gateway.port),
            "REMOTE_ADDR": self.client_address[0],
            "REQUEST_METHOD": self.command,
            "SCRIPT_NAME": path,
            "QUERY_STRING": query,
        }
        body = b""
        length = self.headers.get("Content-Length")
        if length is not None:
            env["CONTENT_LENGTH"] = length
            body = self.rfile.read(int(length))
        for name, value in self.headers.items():
            if name.lower() == "content-type":
                env["CONTENT_TYPE"] = value
            elif name.lower() != "content-length":
                env["HTTP_" + name.upper().replace("-", "_")] = value
        try:
            result = subprocess.run(gateway.emulator + [program], input=body, env=env,
                                    capture_output=True, timeout=CURL_SECONDS)
        except subprocess.TimeoutExpired:
            gateway.log("%s: no answer within %d s\n" % (path, CURL_SECONDS))
            self.send_error(504)
            return
        gateway.log(result.stderr.decode("utf-8", "replace"))
        out = result.stdout
        # The header block ends at the first empty line, CRLF or LF.
        ends = [(i, len(sep)) for sep in (b"\r\n\r\n", b"\n\n") for i in [out.find(sep)]
                if i >= 0]
        if result.returncode != 0 or not ends:
            gateway.log("%s exited with status %d after %d bytes of output\n"
                        % (path, result.returncode, len(out)))
            self.send_error(502)
            return
        end, separator = min(ends)
        head = out[:end].decode("latin-1").replace("\r\n", "\n").split("\n")
        content = out[end + separator:]
        status, headers = 200, []
        for line in head:
            name, _, value = line.partition(":")
            if name.lower() == "status":
                status = int(value.split()[0])
            else:
                headers.append((name, value.strip()))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        # Whatever Content-Length the program gave is passed on as it is, for
        # the client to check against the body.
        if not any(name.lower() == "content-length" for name, _ in headers):
            self.send_header("Content-Length", str(len(content)))
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(content)


class Gateway(Server):
    emulator = []

    def log(self, text):
        with self.log_lock, open(self.path("gateway.log"), "a") as f:
            f.write(text)

    def launch(self):
        self.log_lock = threading.Lock()
        handler = type("Handler", (GatewayHandler,), {"gateway": self})
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        if getattr(self, "httpd", None) is not None:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None
        super().stop()


SERVERS = {"lighttpd": Lighttpd, "busybox": Busybox, "nginx": Nginx, "gateway": Gateway}


# --------------------------------------------------------------------------
# Requests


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
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=CURL_SECONDS + 10)
        if result.returncode != 0:
            raise Failure("%s failed with status %d: %s"
                          % (" ".join(argv), result.returncode, result.stderr.decode()))
        with open(head, "rb") as f:
            status, headers = parse_head(f.read())
        with open(body, "rb") as f:
            return Response(status, headers, f.read())


# --------------------------------------------------------------------------
# Checks


def expect(what, got, want):
    if got != want:
        raise Failure("%s: expected %r, got %r" % (what, want, got))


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


def check_refusal(response, status, *fragments):
    check_headers(response, status, "text/plain; charset=utf-8")
    text = response.body.decode("utf-8")
    for fragment in fragments:
        if fragment not in text:
            raise Failure("expected %r in the %d answer %r" % (fragment, status, text))


def part(name, data, filename=None, content_type=None, params=()):
    return {"name": name, "filename": filename, "content_type": content_type,
            "content_type_params": [{"name": n, "value": v} for n, v in params],
            "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}


def multipart(boundary, parts):
    """A multipart/form-data body written by hand: (headers, data) pairs."""
    out = b"This preamble is to be ignored.\r\n"
    for headers, data in parts:
        out += b"--" + boundary + b"\r\n" + b"".join(h + b"\r\n" for h in headers) + b"\r\n"
        out += data + b"\r\n"
    return out + b"--" + boundary + b"--\r\nand an epilogue\r\n"


def run_cases(client, server_name):
    echo, upload = "/cgi-bin/echo.cgi", "/cgi-bin/upload.cgi"
    binary = bytes(range(256)) * 64  # every byte value, CR LF and "--" included
    text = "Grüße\r\nfrom the test\n".encode("utf-8")

    # GET with a query string and no body.
    r = client.request(echo + "?name=velto&list=a%2Cb&empty=", "--get")
    check_echo(r, "GET", b"", query="name=velto&list=a%2Cb&empty=")

    # A urlencoded POST, and an empty one (Content-Length: 0).
    form = b"a=1&b=two+words&c=%26%3D"
    r = client.request(echo, "--data-binary", form)
    check_echo(r, "POST", form, "application/x-www-form-urlencoded")
    r = client.request(echo, "--data-binary", "")
    check_echo(r, "POST", b"", "application/x-www-form-urlencoded")

    # A PUT of JSON with a charset.
    doc = '{"name": "Zoë", "values": [1, 2.5, null], "quote": "\\"\\\\"}'.encode("utf-8")
    r = client.request(echo, "--request", "PUT", "--data-binary", doc,
                       "--header", "Content-Type: application/json; charset=UTF-8")
    if server_name == "busybox":
        # BusyBox httpd (1.35) sets CONTENT_LENGTH for a POST only; for other
        # methods it passes HTTP_CONTENT_LENGTH, so a CGI program sees no body.
        doc = b""
    check_echo(r, "PUT", doc, "application/json", [("charset", "UTF-8")])

    # The lookup by a name from the query, regardless of ASCII case, finds
    # the first parameter of that name; a quoted ";" stays in its value.
    quoted_type = 'text/html; Charset="a;b"; q=1; charset=second'
    for name, value in [("CHARSET", "a;b"), ("q", "1"), ("Q", "1"), ("absent", None),
                        ("a b", None)]:
        query = "lookup=" + name.replace(" ", "+")
        r = client.request(echo + "?" + query, "--data-binary", "x",
                           "--header", "Content-Type: " + quoted_type)
        answer = check_echo(r, "POST", b"x", "text/html",
                            [("Charset", "a;b"), ("q", "1"), ("charset", "second")], query)
        expect("echo lookup " + name, answer["lookup"], {"name": name, "value": value})
    r = client.request(echo, "--data-binary", "x", "--header", "Content-Type: " + quoted_type)
    expect("echo lookup unasked", r.json()["lookup"], None)

    # A header text from the query, parsed on its own, or its error.
    for header_text, lookup, want in [
        ('multipart/form-data; Boundary="x;y"', "boundary",
         {"value": "multipart/form-data", "params": [{"name": "Boundary", "value": "x;y"}],
          "lookup": {"name": "boundary", "value": "x;y"}}),
        ("text/plain; charset", "charset",
         {"error": {"code": 5, "name": "VELTO_ERROR_MALFORMED_PARAM",
                    "message": "Header parameter is incorrectly formatted:  charset"}}),
    ]:
        query = urllib.parse.urlencode({"header": header_text, "lookup": lookup})
        r = client.request(echo + "?" + query, "--get")
        answer = check_echo(r, "GET", b"", query=query)
        expect("echo header", answer["header"], dict(want, text=header_text))
        # The name is looked up in that text alone: one "lookup" in the answer.
        expect("echo lookup beside header", "lookup" in answer, False)

    # A content type that does not parse: 400 with the library's error.
    r = client.request(echo, "--data-binary", "x", "--header", "Content-Type: text/plain; charset")
    check_headers(r, 400, "application/json")
    answer = r.json()
    answer.pop("query")  # unset or empty, as the server passes it
    expect("echo refusal", answer, {
        "method": "POST", "content_type_text": "text/plain; charset",
        "error": {"code": 5, "name": "VELTO_ERROR_MALFORMED_PARAM",
                  "message": "Header parameter is incorrectly formatted:  charset"}})

    # A POST without a content type, of bytes that are not UTF-8.
    raw = b"raw \x00\x01\xff\xfe bytes\r\n"
    raw_file = client.file("raw.bin", raw)
    r = client.request(echo, "--data-binary", "@" + raw_file, "--header", "Content-Type:")
    answer = check_echo(r, "POST", raw)
    expect("echo body_encoding", answer["body_encoding"], "latin1")
    r = client.request(upload, "--data-binary", "@" + raw_file, "--header", "Content-Type:")
    check_refusal(r, 400, "Content-Type header is not set")

    # A multipart POST with files, as curl writes it.
    text_file = client.file("greeting.txt", text)
    binary_file = client.file("blob", binary)
    empty_file = client.file("empty.txt", b"")
    fields = ["-F", "note=plain field", "-F", "greeting=@" + text_file,
              "-F", "blob=@%s;type=application/x-velto-test" % binary_file,
              "-F", "empty=@%s;filename=nothing.txt" % empty_file]
    r = client.request(upload, *fields)
    check_headers(r, 200, "application/json")
    answer = r.json()
    expect("upload parts", answer["parts"], [
        part("note", b"plain field"),
        part("greeting", text, "greeting.txt", "text/plain"),
        part("blob", binary, "blob", "application/x-velto-test"),
        part("empty", b"", "nothing.txt", "text/plain"),
    ])
    # The same form to echo: the boundary that curl chose, as the library
    # found it, opens and closes the body.
    r = client.request(echo, *fields)
    check_headers(r, 200, "application/json")
    answer = r.json()
    boundary = answer["boundary"]
    expect("echo params", answer["params"], [{"name": "boundary", "value": boundary}])
    expect("echo content_type", answer["content_type"], "multipart/form-data")
    sent = body_bytes(answer)
    expect("echo length", answer["length"], len(sent))
    expect("multipart body start", sent[: len(boundary) + 4], b"--%s\r\n" % boundary.encode())
    expect("multipart body end", sent[-len(boundary) - 6:], b"--%s--\r\n" % boundary.encode())

    # A quoted boundary holding characters that need the quotes.
    quoted = b"velto=boundary 1:2 (quoted)"
    body = multipart(quoted, [
        ([b'Content-Disposition: form-data; name="title"'], b"A title"),
        ([b'content-disposition: form-data; name="doc"; filename="r\xc3\xa9sum\xc3\xa9.bin"',
          b"Content-Type: application/octet-stream"], binary),
    ])
    content_type = 'multipart/form-data; boundary="%s"' % quoted.decode()
    body_file = client.file("quoted.multipart", body)
    r = client.request(upload, "--data-binary", "@" + body_file,
                       "--header", "Content-Type: " + content_type)
    check_headers(r, 200, "application/json")
    answer = r.json()
    expect("upload boundary", answer["boundary"], quoted.decode())
    expect("upload parts", answer["parts"], [
        part("title", b"A title"),
        part("doc", binary, "résumé.bin", "application/octet-stream"),
    ])
    r = client.request(echo, "--data-binary", "@" + body_file,
                       "--header", "Content-Type: " + content_type)
    check_echo(r, "POST", body, "multipart/form-data", [("boundary", quoted.decode())])

    # File names holding ";" and "; x=y" inside their quotes, as curl sends
    # them, arrive whole.
    r = client.request(upload, "-F", 'doc=@%s;filename="semi;colon.txt"' % text_file,
                       "-F", 'other=@%s;filename="a; x=y.txt"' % binary_file)
    check_headers(r, 200, "application/json")
    expect("upload parts", r.json()["parts"], [
        part("doc", text, "semi;colon.txt", "text/plain"),
        part("other", binary, "a; x=y.txt", "text/plain"),
    ])
    # A field whose name holds '; filename=' stays a field, and a part's
    # Content-Type parameters are listed in order.
    body = multipart(b"AaB03x", [
        ([b'Content-Disposition: form-data; name="x; filename=evil.exe"'], b"plain"),
        ([b'Content-Disposition: form-data; name="f"; filename="r\xc3\xa9; v=2.txt"',
          b'Content-Type: text/plain; charset="utf-8;x"; format=flowed'], text),
    ])
    body_file = client.file("semicolons.multipart", body)
    r = client.request(upload, "--data-binary", "@" + body_file,
                       "--header", "Content-Type: multipart/form-data; boundary=AaB03x")
    check_headers(r, 200, "application/json")
    expect("upload parts", r.json()["parts"], [
        part("x; filename=evil.exe", b"plain"),
        part("f", text, "ré; v=2.txt", "text/plain", [("charset", "utf-8;x"), ("format", "flowed")]),
    ])

    # Content types that the upload program refuses, with the reason.
    for content_type, reason in [
        ("text/plain", 'not "text/plain"'),
        ("multipart/form-data", "needs a boundary"),
        ("multipart/form-data; charset=utf-8", "needs a boundary"),
        ("multipart/form-data; boundary", "Header parameter is incorrectly formatted:  boundary"),
        ("multipart/form-data; boundary=nowhere",
         'does not begin with "--nowhere", the boundary that the content type gives.'),
        ('multipart/form-data; boundary=nowhere; boundary="%s"' % quoted.decode(),
         '"--nowhere", the boundary that the content type gives (the first of its boundaries)'),
    ]:
        r = client.request(upload, "--data-binary", "@" + body_file,
                           "--header", "Content-Type: " + content_type)
        check_refusal(r, 400, reason)
    r = client.request(upload, "--get")
    check_refusal(r, 405, "POST")

    # The size limit: exactly MAX_BODY is taken, one byte more is refused.
    limit_file = client.file("limit.bin", b"x" * MAX_BODY)
    r = client.request(echo, "--data-binary", "@" + limit_file,
                       "--header", "Content-Type: application/octet-stream")
    check_echo(r, "POST", b"x" * MAX_BODY, "application/octet-stream")
    over_file = client.file("over.bin", b"x" * (MAX_BODY + 1))
    r = client.request(echo, "--data-binary", "@" + over_file,
                       "--header", "Content-Type: application/octet-stream")
    check_refusal(r, 413, str(MAX_BODY + 1))
    r = client.request(upload, "--data-binary", "@" + over_file,
                       "--header", "Content-Type: multipart/form-data; boundary=x")
    check_refusal(r, 413, str(MAX_BODY + 1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", choices=sorted(SERVERS), required=True)
    parser.add_argument("--echo", required=True)
    parser.add_argument("--upload", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--emulator", action="append", default=[],
                        help="one word of the command to run the programs under "
                        "(gateway only); give it as --emulator=WORD")
    args = parser.parse_args()

    # A termination signal (such as from a test timeout) still stops the server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))

    needed = {"lighttpd": ["lighttpd"], "busybox": ["busybox"], "nginx": ["nginx", "fcgiwrap"],
              "gateway": args.emulator[:1]}
    missing = [p for p in needed[args.server] + ["curl"] if shutil.which(p) is None]
    if missing:
        print("SKIP: %s not installed" % ", ".join(missing))
        return 77

    workdir = os.path.abspath(args.workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    client_dir = os.path.join(workdir, "client")
    server_dir = os.path.join(workdir, "server")
    os.makedirs(client_dir)
    os.makedirs(server_dir)

    started = time.monotonic()
    server = SERVERS[args.server](server_dir, args.echo, args.upload)
    server.emulator = args.emulator
    client = Client(server, client_dir)
    try:
        server.start()
        run_cases(client, args.server)
        server.stop()
        # A sanitized build reports into the server's logs, after the answer.
        for marker in SANITIZER_MARKERS:
            if marker in server.logs():
                raise Failure("a program reported %r" % marker)
    except Exception as e:
        if isinstance(e, (Failure, subprocess.TimeoutExpired)):
            print("FAIL (%s, request %d): %s" % (args.server, client.count, e))
        else:
            print("FAIL (%s, request %d):" % (args.server, client.count))
            traceback.print_exc(file=sys.stdout)
        server.stop()
        print(server.logs())
        return 1
    finally:
        server.stop()
    print("%s: %d requests passed in %.2f s"
          % (args.server, client.count, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
