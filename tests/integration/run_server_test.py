#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Runs the example CGI programs under a real web server and talks to it
with curl.

    run_server_test.py --server lighttpd|busybox|nginx|gateway \
        --echo ECHO.CGI --upload UPLOAD.CGI --workdir DIR \
        [--peak-rss PEAK_RSS [--sanitized]] [--emulator=ARG ...] \
        [--memory-limit-upload HOLD_BODY] [--shim FAIL_CALLS.SO]

The server gets a configuration of its own in DIR (emptied first), listens
on 127.0.0.1 on a free port and serves both programs from DIR/root/cgi-bin.
Its configuration gives upload.cgi a directory to store files in and a body
limit above the largest upload sent (UPLOAD_DIR, UPLOAD_MAX_BODY).  With
--peak-rss (the peak_rss program), upload.cgi's peak memory is measured for
uploads of 1 MiB and 256 MiB and checked against its bound.  With
--memory-limit-upload (a cross build), a 64 MiB upload goes to upload.cgi
under the emulator with a guest address space that HOLD_BODY, a program
that holds the body, cannot keep to.  With --shim (fail_calls.so),
store_cases.py's server cases: a later part that cannot be named, hidden characters in
names, and SIGTERM, SIGKILL and a client leaving in the middle of an upload
(under lighttpd with each server.stream-request-body mode).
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
import http.client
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

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import store_cases  # noqa: E402
import stream_cases  # noqa: E402

MAX_BODY = 1024 * 1024
# What the servers' configuration lets upload.cgi take, and its default.
UPLOAD_MAX_BODY = 300 * 1024 * 1024
MIB = 1024 * 1024
UPLOAD_DEFAULT_MAX_BODY = 65 * MIB
# The guest's address space for the memory-limit upload (QEMU's -R), half
# the body.  It bounds everything the guest maps, its code, stack and heap,
# and nothing of QEMU's own.  QEMU itself is left without a limit: its own
# address space changes from one run to the next (glibc gives QEMU's RCU
# thread a malloc arena, reserving 128 MiB to align 64, before or after the
# main thread maps its 128 MiB translation buffer; the peak of this upload
# was 255, 286 or 318 MiB in 20 runs), so a ulimit -v of 293 MiB on the
# whole emulator failed now and then, before the guest ran.
GUEST_MEMORY = "32M"
QEMU_MEMORY_GROWTH_KIB = 512
GNU_TIME = "/usr/bin/time"
# upload.cgi's memory on top of what a 10-byte upload needs: the rest of its
# buffers, for any size of upload (see the opening comment of upload.c), and
# the pages of the shared libraries that the longer run touches, which the
# kernel maps in 64 KiB at a time, more or fewer of them as the page cache
# stands (up to 140 KiB over the buffers seen on a loaded machine).  Holding
# even the 1 MiB body would be 1024 KiB more.
UPLOAD_MEMORY_BOUND_KIB = 384
# In a sanitized build, ASan's fake stacks (detect_stack_use_after_return)
# give each call the next frame of a ring of up to 1 MiB per frame size, so
# the pages touched grow with the number of reads until the rings are used
# up, and the number of reads depends on how the server hands the body on
# (1312 KiB seen on a loaded machine).  Holding the 256 MiB body would still
# be far over this.
SANITIZED_MEMORY_BOUND_KIB = 16 * 1024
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

    def __init__(self, name, argv, log_path, env=None):
        self.name = name
        self.argv = argv
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            argv,
            env=env,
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

    # Whether the server answers a PUT itself instead of handing it to the
    # program (see Busybox), and a line on that for the closing summary.
    refuses_put = False
    note = ""

    def __init__(self, workdir, echo, upload, peak_rss=None, emulator=()):
        self.workdir = workdir
        self.root = os.path.join(workdir, "root")
        self.emulator = list(emulator)
        cgi_bin = os.path.join(self.root, "cgi-bin")
        os.makedirs(cgi_bin)
        for path, name in ((echo, "echo.cgi"), (upload, "upload.cgi")):
            shutil.copy2(path, os.path.join(cgi_bin, name))
        # The upload directory is the only entry of "area", so that a file
        # written beside it or above it shows.
        self.area = os.path.join(workdir, "area")
        self.uploads = os.path.join(self.area, "uploads")
        os.makedirs(self.uploads)
        self.peak_report = os.path.join(workdir, "peak-rss.txt")
        # What the server's configuration passes to the programs.
        self.env = {"UPLOAD_DIR": self.uploads, "UPLOAD_MAX_BODY": str(UPLOAD_MAX_BODY),
                    "PEAK_RSS_PROGRAM": os.path.join(cgi_bin, "upload.cgi"),
                    "PEAK_RSS_REPORT": self.peak_report}
        self.measured = peak_rss is not None
        if self.measured:
            shutil.copy2(peak_rss, os.path.join(cgi_bin, "upload-peak.cgi"))
        # A limit of its own for one URL, which BusyBox httpd's configuration
        # cannot give: a script that sets it.  Not under an emulator, which
        # runs machine code only.
        self.small_limit = not self.emulator
        if self.small_limit:
            small = os.path.join(cgi_bin, "upload-small.cgi")
            with open(small, "w") as f:
                f.write("#!/bin/sh\nUPLOAD_MAX_BODY=%d exec %s\n"
                        % (MAX_BODY, os.path.join(cgi_bin, "upload.cgi")))
            os.chmod(small, 0o755)
        self.port = free_port()
        self.processes = []

    def clear_uploads(self):
        for name in os.listdir(self.uploads):
            os.unlink(os.path.join(self.uploads, name))

    def peaks(self):
        """The peak memory of each measured run so far, in KiB."""
        if not os.path.exists(self.peak_report):
            return []
        with open(self.peak_report) as f:
            return [int(line) for line in f if line.endswith("\n")]

    def next_peak(self, count):
        """The peak memory of the run after the first count: the server may
        pass the answer on before the measuring program has written it."""
        if not wait_for(lambda: len(self.peaks()) > count, START_SECONDS):
            raise Failure("no peak memory reported for run %d" % (count + 1))
        return self.peaks()[count]

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def path(self, name):
        return os.path.join(self.workdir, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def spawn(self, name, argv, env=None):
        process = Process(name, argv, self.path(name + ".out"), env)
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
server.modules = ("mod_cgi", "mod_setenv")
server.document-root = "{root}"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{work}/lighttpd-error.log"
# The programs' standard error.
server.breakagelog = "{work}/lighttpd-cgi-stderr.log"
server.upload-dirs = ("{work}/tmp")
# In KiB: more than upload.cgi's own limit, so that it is the one to refuse.
server.max-request-size = {max_kib}
server.stream-request-body = {stream}
cgi.assign = (".cgi" => "")
setenv.add-environment = ({env})
""".format(root=self.root, port=self.port, work=self.workdir,
           max_kib=UPLOAD_MAX_BODY // 1024 + 1024,
           stream=getattr(self, "stream_request_body", 0),
           env=", ".join('"%s" => "%s"' % item for item in self.env.items())),
        )
        self.spawn("lighttpd", ["lighttpd", "-D", "-f", conf])


class Busybox(Server):
    # BusyBox httpd 1.35 to 1.37 hand a CGI program any method; 1.38 answers
    # every method but GET, HEAD and POST itself, with 400 "Unsupported
    # method", before it reads the headers: it takes the method's length as
    # what safe_strncpy() returns less the buffer, and safe_strncpy()
    # returns the buffer, so every such method is 0 bytes long to it.
    # Which of the two this one does is asked once it listens, of a program
    # that does not exist: a server that hands PUT on looks for it (404),
    # one that refuses PUT does not get that far (400).
    REFUSAL = b"Unsupported method"

    def launch(self):
        # Only the loopback address may connect; CGI programs live in
        # /cgi-bin, where BusyBox looks for them.
        conf = self.write("httpd.conf", "A:127.0.0.1\nD:*\n")
        self.spawn(
            "busybox-httpd",
            ["busybox", "httpd", "-f", "-v", "-p", "127.0.0.1:%d" % self.port,
             "-h", self.root, "-c", conf],
            # Its programs inherit its environment.
            dict(os.environ, **self.env),
        )

    def start(self):
        super().start()
        banner = subprocess.run(["busybox"], stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=CURL_SECONDS).stdout.decode("utf-8", "replace")
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=CURL_SECONDS)
        try:
            connection.request("PUT", "/cgi-bin/absent.cgi")
            response = connection.getresponse()
            status, text = response.status, response.read()
        finally:
            connection.close()
        if status == 404:
            self.refuses_put = False
        elif status == 400 and self.REFUSAL in text:
            self.refuses_put = True
        else:
            raise Failure("a PUT of a program that does not exist: expected 404 (handed on) "
                          "or BusyBox's own 400 (refused), got %d: %r" % (status, text))
        version = banner.split(" multi-call", 1)[0].strip()
        self.note = " (%s: PUT %s)" % (version, "refused by the server" if self.refuses_put
                                       else "handed to the program")

    def check_refused_put(self, response):
        """BusyBox's own refusal of a PUT: its HTML page, without the
        Cache-Control that every answer of the programs carries."""
        expect("status", response.status, 400)
        expect("Content-Type", response.header("Content-Type"), "text/html")
        expect("Cache-Control", response.headers.get("cache-control"), None)
        if self.REFUSAL not in response.body:
            raise Failure("expected %r in BusyBox's 400 answer %r" % (self.REFUSAL, response.body))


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
            "            fastcgi_param %s %s;\n" % (name, value)
            for name, value in self.PARAMS + list(self.env.items())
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
    # Larger than the programs' own limits, so that they are the ones to refuse.
    client_max_body_size {max_mib}m;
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
                params=params, socket=socket_path, max_mib=UPLOAD_MAX_BODY // MIB + 1,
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
        env.update(gateway.env)
        body = b""
        length = self.headers.get("Content-Length")
        if length is not None:
            env["CONTENT_LENGTH"] = length
            # Shorter when the client leaves early: the program sees that.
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


def run_cases(client, server_name):
    echo, upload = "/cgi-bin/echo.cgi", "/cgi-bin/upload.cgi"
    server = client.server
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
    if server.refuses_put:
        # BusyBox httpd 1.38: the server's answer; echo.cgi never ran.
        server.check_refused_put(r)
    else:
        if server_name == "busybox":
            # BusyBox httpd (1.35 to 1.37) sets CONTENT_LENGTH for a POST
            # only; for other methods it passes HTTP_CONTENT_LENGTH, so a CGI
            # program sees no body.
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
    check_refusal(r, 400, "Content-Type header is not set", server=server)

    # A multipart POST with files, as curl writes it.
    text_file = client.file("greeting.txt", text)
    binary_file = client.file("blob", binary)
    empty_file = client.file("empty.txt", b"")
    fields = ["-F", "note=plain field", "-F", "greeting=@" + text_file,
              "-F", "blob=@%s;type=application/x-velto-test" % binary_file,
              "-F", "empty=@%s;filename=nothing.txt" % empty_file]
    r = client.request(upload, *fields)
    check_upload(r, server, [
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
    check_upload(r, server, [
        part("title", b"A title"),
        part("doc", binary, "résumé.bin", "application/octet-stream"),
    ], quoted.decode())
    r = client.request(echo, "--data-binary", "@" + body_file,
                       "--header", "Content-Type: " + content_type)
    check_echo(r, "POST", body, "multipart/form-data", [("boundary", quoted.decode())])

    # File names holding ";" and "; x=y" inside their quotes, as curl sends
    # them, arrive whole.
    r = client.request(upload, "-F", 'doc=@%s;filename="semi;colon.txt"' % text_file,
                       "-F", 'other=@%s;filename="a; x=y.txt"' % binary_file)
    check_upload(r, server, [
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
    check_upload(r, server, [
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
        check_refusal(r, 400, reason, server=server)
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
    # upload.cgi with the same limit, which its script sets: the body at the
    # limit is read (and found not to be multipart), one byte more is not.
    if server.small_limit:
        small = "/cgi-bin/upload-small.cgi"
        r = client.request(small, "--data-binary", "@" + limit_file,
                           "--header", "Content-Type: multipart/form-data; boundary=x")
        check_refusal(r, 400, 'does not begin with "--x"', server=server)
        r = client.request(small, "--data-binary", "@" + over_file,
                           "--header", "Content-Type: multipart/form-data; boundary=x")
        check_refusal(r, 413, "%d bytes; at most %d" % (MAX_BODY + 1, MAX_BODY), server=server)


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


def run_store_cases(client, server):
    """Hostile and odd file names: each is stored under a safe name inside
    the upload directory, and nothing is written anywhere else."""
    upload = "/cgi-bin/upload.cgi"
    escaped = os.path.join(server.area, "escaped-abs.txt")
    # (file name as the client sends it, name it is stored under)
    names = [
        (b"../escaped-1.txt", "escaped-1.txt"),
        (b"../../../escaped-2.txt", "escaped-2.txt"),
        (b"..\\..\\escaped-3.txt", "escaped-3.txt"),
        (b"C:\\fakepath\\firmware.bin", "firmware.bin"),
        (escaped.encode(), "escaped-abs.txt"),
        (b"/", "upload"),
        (b"", "upload-1"),
        (b".", "_"),
        (b"..", "_."),
        (b"uploads/..", "_-1."),
        (b".htaccess", "_htaccess"),
        # A name with LF, CR and '"' as browsers send it (HTML's
        # multipart/form-data encoding escapes those three), and raw
        # control bytes as other clients may.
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
    # A link in the directory, to a file that must not come to be.
    target = os.path.join(server.workdir, "planted-target")
    os.symlink(target, os.path.join(server.uploads, "planted.txt"))
    boundary = b"velto-store"
    parts = [file_part(b"f%d" % i, name, b"content %d\n" % i) for i, (name, _) in enumerate(names)]
    r = post_multipart(client, upload, boundary, multipart(boundary, parts))
    check_headers(r, 200, "application/json")
    answer = r.json()
    for i, (name, stored) in enumerate(names):
        try:
            sent = name.decode("utf-8")
        except UnicodeDecodeError:
            sent = name.decode("latin-1")
        expect("file name %r" % name, answer["parts"][i]["filename"], sent)
        expect("stored name of %r" % name, answer["parts"][i]["stored_as"], stored)
    os.unlink(os.path.join(server.uploads, "planted.txt"))
    check_stored(server, answer["parts"])
    expect("the link's target", os.path.lexists(target), False)
    for root, _, files in os.walk(server.workdir):
        for name in files:
            if name.startswith("escaped-") and root != server.uploads:
                raise Failure("a file was written outside the upload directory: %s"
                              % os.path.join(root, name))
    server.clear_uploads()


wait_for = store_cases.wait_for


def run_early_end_cases(client, server):
    """A body that ends before its closing boundary line, and a client that
    leaves in the middle of a part: a 400 (or nothing, when the server has
    no one to answer) and no file left."""
    upload = "/cgi-bin/upload.cgi"
    boundary = b"velto-early"
    first = file_part(b"first", b"first.bin", b"a whole first part")
    second = file_part(b"second", b"second.bin", b"y" * 100000)
    whole = multipart(boundary, [first, second])
    for what, body, reason in [
        ("no closing boundary line", whole[:whole.rindex(b"\r\n--")] + b"\r\n",
         "the body ends without its closing boundary line"),
        ("cut inside the second part", whole[:whole.index(b"yyyy") + 5000],
         "the body ends without its closing boundary line"),
        ("a second part without Content-Disposition",
         whole.replace(b"Content-Disposition: form-data; name=\"second\"", b"X-Other: y"),
         "Part 2 of the form: no Content-Disposition header"),
        # Header lines ended by LF alone run into the next part.
        ("LF-only header lines", whole.replace(b'"first.bin"\r\n', b'"first.bin"\n')
         .replace(b"octet-stream\r\n\r\na whole", b"octet-stream\n\na whole"),
         "header lines are not ended by an empty line before the next boundary"),
        ("a closing boundary line with more after it",
         whole.replace(b"--" + boundary + b"--", b"--" + boundary + b"--more"),
         "a boundary line goes on with other bytes"),
    ]:
        r = post_multipart(client, upload, boundary, body)
        try:
            check_refusal(r, 400, reason, server=server)
        except Failure as e:
            raise Failure("%s: %s" % (what, e))

    # The client leaves halfway through a 4 MiB part.  BusyBox httpd passes
    # the body on as it comes, so upload.cgi is storing the part by then;
    # the others wait for the whole body and never start it.
    body = multipart(boundary, [first, file_part(b"big", b"big.bin", b"z" * (4 * MIB))])
    head = (b"POST /cgi-bin/upload.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            b"Content-Type: multipart/form-data; boundary=" + boundary + b"\r\n"
            b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body))
    with socket.create_connection(("127.0.0.1", server.port), timeout=CURL_SECONDS) as sock:
        sock.sendall(head + body[: len(body) // 2])
        if isinstance(server, Busybox):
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
    if answer:
        expect("answer to a client that left", answer.split(b"\r\n", 1)[0].split(b" ")[1], b"400")
    if not wait_for(lambda: not os.listdir(server.uploads), 10):
        raise Failure("files left after the client left: %r" % os.listdir(server.uploads))
    expect("entries beside the upload directory", os.listdir(server.area), ["uploads"])


def upload_stream(server, path, size):
    """Uploads one file part of size bytes, made on the fly, and returns the
    answer, the expected SHA-256 and the seconds it took."""
    boundary = b"velto-large-upload"
    head = (b"--" + boundary + b"\r\n" + CD % b"image" + b'; filename="image.bin"\r\n'
            b"Content-Type: application/octet-stream\r\n\r\n")
    tail = b"\r\n--" + boundary + b"--\r\n"
    block = bytes(range(256)) * 4096  # 1 MiB
    digest = hashlib.sha256()
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=120)
    started = time.monotonic()
    connection.putrequest("POST", path)
    connection.putheader("Content-Type", "multipart/form-data; boundary=" + boundary.decode())
    connection.putheader("Content-Length", str(len(head) + size + len(tail)))
    connection.endheaders()
    connection.send(head)
    left, number = size, 0
    while left > 0:
        # Each MiB different, so that a lost or repeated one shows.
        chunk = (b"%08d" % number + block[8:])[:left]
        digest.update(chunk)
        connection.send(chunk)
        left -= len(chunk)
        number += 1
    connection.send(tail)
    response = connection.getresponse()
    body = response.read()
    seconds = time.monotonic() - started
    connection.close()
    return response.status, body, digest.hexdigest(), seconds


def run_memory_cases(server, bound):
    """upload.cgi's peak memory for a file of 10 bytes, and for uploads of
    1 MiB and 256 MiB: the larger ones may need no more than the bound on
    top of the first."""
    baseline = None
    for size in (10, MIB, 256 * MIB):
        runs = len(server.peaks())
        status, body, digest, seconds = upload_stream(server, "/cgi-bin/upload-peak.cgi", size)
        expect("status of a %d MiB upload" % (size // MIB), status, 200)
        answer = json.loads(body)
        expect("parts of a %d MiB upload" % (size // MIB), answer["parts"],
               [{"name": "image", "filename": "image.bin",
                 "content_type": "application/octet-stream", "content_type_params": [],
                 "size": size, "sha256": digest, "stored_as": "image.bin"}])
        expect("stored size", os.path.getsize(os.path.join(server.uploads, "image.bin")), size)
        server.clear_uploads()
        peak = server.next_peak(runs)
        if baseline is None:
            baseline = peak
            continue
        print("%s: %d MiB upload in %.2f s (%.0f MiB/s); upload.cgi's peak memory %d KiB, "
              "%d KiB over a 10-byte upload's %d KiB"
              % (type(server).__name__.lower(), size // MIB, seconds, size / MIB / seconds,
                 peak, peak - baseline, baseline))
        if peak - baseline > bound:
            raise Failure("upload.cgi's peak memory for %d MiB is %d KiB, %d KiB over a "
                          "10-byte upload's, more than the bound of %d KiB"
                          % (size // MIB, peak, peak - baseline, bound))


def run_memory_limit_case(upload, hold_body, server):
    """A 64 MiB firmware image to upload.cgi under QEMU, whose guest has
    32 MiB of address space: upload.cgi stores it; a program that holds the
    body cannot even start reading it."""
    boundary = DIRECT_BOUNDARY
    image = hashlib.sha256(b"firmware").digest() * (2 * MIB)  # 64 MiB
    body = multipart(boundary, [file_part(b"image", b"firmware.bin", image)])
    env = {"CONTENT_LENGTH": str(len(body)), "UPLOAD_DIR": server.uploads}
    emulator = server.emulator[:1] + ["-R", GUEST_MEMORY] + server.emulator[1:]
    # QEMU's peak memory, for a 10-byte upload and for this one, through
    # GNU time, which forks nothing larger than itself (Debian package time).
    measure = os.path.exists(GNU_TIME)
    peaks = []
    if measure:
        small = multipart(boundary, [file_part(b"image", b"small.bin", b"0123456789")])
        status, text, result = run_direct(upload, emulator, dict(env, CONTENT_LENGTH=str(
            len(small))), small, peaks)
        expect("10 bytes under a memory limit", status, 200)
        server.clear_uploads()
    started = time.monotonic()
    status, text, result = run_direct(upload, emulator, env, body, peaks if measure else None)
    seconds = time.monotonic() - started
    if status != 200:
        raise Failure("64 MiB under a memory limit: %d %r %r" % (status, text, result.stderr))
    stored = json.loads(text)["parts"][0]
    expect("64 MiB under a memory limit", (stored["size"], stored["sha256"], stored["stored_as"]),
           (len(image), hashlib.sha256(image).hexdigest(), "firmware.bin"))
    with open(os.path.join(server.uploads, "firmware.bin"), "rb") as f:
        expect("stored image", hashlib.sha256(f.read()).hexdigest(),
               hashlib.sha256(image).hexdigest())
    server.clear_uploads()
    # It must fail at its allocation, under the same emulator: a QEMU that
    # could not start would fail too, and prove nothing.
    held = run_program(emulator + [hold_body], direct_env(env), body)
    refused = "hold_body: cannot allocate %d bytes" % len(body)
    if held.returncode != 1 or refused not in held.stderr.decode("utf-8", "replace"):
        raise Failure("a program holding the body: expected exit status 1 and %r, %s"
                      % (refused, describe(held)))
    print("64 MiB upload under QEMU with %s of guest address space: stored in %.2f s; "
          "a program holding the body fails (%s)"
          % (GUEST_MEMORY, seconds, held.stderr.decode().strip()))
    if measure:
        print("QEMU's peak memory running upload.cgi: %d KiB for 10 bytes, %d KiB for 64 MiB "
              "(%d KiB more)" % (peaks[0], peaks[1], peaks[1] - peaks[0]))
        # QEMU translates more of the program for the larger upload, so the
        # bound here is looser than the native one; holding the body would
        # be 64 MiB more.
        if peaks[1] - peaks[0] > QEMU_MEMORY_GROWTH_KIB:
            raise Failure("QEMU's peak memory grew by %d KiB for 64 MiB, more than %d KiB"
                          % (peaks[1] - peaks[0], QEMU_MEMORY_GROWTH_KIB))
    else:
        print("QEMU's peak memory not measured: %s not installed (Debian package time)"
              % GNU_TIME)


# The boundary of the bodies that run_direct() sends: its content type.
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
    try:
        return subprocess.run(argv, input=stdin, env=env, capture_output=True, timeout=300)
    except subprocess.TimeoutExpired as e:
        raise Failure("%s: no end within %d s; standard error %r"
                      % (" ".join(argv), e.timeout, (e.stderr or b"")[-2000:]))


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


def run_direct_cases(upload, server):
    """The limits and the configuration, with upload.cgi run directly (as
    the gateway does, behind the emulator if there is one)."""
    boundary = DIRECT_BOUNDARY
    body = multipart(boundary, [file_part(b"f", b"f.bin", b"data")])
    store = server.uploads
    too_long = multipart(boundary, [([CD % b"f", b"X-Long: " + b"h" * 8200], b"data")])
    for what, env, stdin, status, fragment in [
        ("over the default limit", {"CONTENT_LENGTH": str(UPLOAD_DEFAULT_MAX_BODY + 1)}, b"",
         413, "at most %d are accepted" % UPLOAD_DEFAULT_MAX_BODY),
        ("at the default limit, with less sent",
         {"CONTENT_LENGTH": str(UPLOAD_DEFAULT_MAX_BODY), "UPLOAD_DIR": store}, body, 400,
         "The body ended after %d of the %d bytes announced" % (len(body),
                                                                UPLOAD_DEFAULT_MAX_BODY)),
        ("over a configured limit", {"CONTENT_LENGTH": str(len(body)),
                                     "UPLOAD_MAX_BODY": str(len(body) - 1)}, body, 413,
         "at most %d are accepted" % (len(body) - 1)),
        ("at a configured limit", {"CONTENT_LENGTH": str(len(body)),
                                   "UPLOAD_MAX_BODY": str(len(body))}, body, 200, '"f.bin"'),
        ("a limit that is not a number", {"CONTENT_LENGTH": str(len(body)),
                                          "UPLOAD_MAX_BODY": "64M"}, body, 500,
         'UPLOAD_MAX_BODY is not a number of bytes: "64M"'),
        ("fewer bytes than announced", {"CONTENT_LENGTH": str(len(body) + 1),
                                        "UPLOAD_DIR": store}, body, 400,
         "The body ended after %d of the %d bytes announced" % (len(body), len(body) + 1)),
        ("bytes after CONTENT_LENGTH", {"CONTENT_LENGTH": str(len(body)), "UPLOAD_DIR": store},
         body + b"more", 200, '"stored_as": "f.bin"'),
        ("no upload directory", {"CONTENT_LENGTH": str(len(body)),
                                 "UPLOAD_DIR": os.path.join(store, "absent")}, body, 500,
         "Cannot store the form: cannot open the upload directory"),
        ("a header block over 8192 bytes", {"CONTENT_LENGTH": str(len(too_long))}, too_long, 400,
         "longer than 8192 bytes"),
    ]:
        got, text, _ = run_direct(upload, server.emulator, env, stdin)
        if got != status or fragment not in text:
            raise Failure("upload.cgi run directly, %s: expected %d with %r, got %d: %r"
                          % (what, status, fragment, got, text))
        expect(what + ": files left", os.listdir(store), ["f.bin"] if status == 200 and
               "UPLOAD_DIR" in env else [])
        server.clear_uploads()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", choices=sorted(SERVERS), required=True)
    parser.add_argument("--echo", required=True)
    parser.add_argument("--upload", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--emulator", action="append", default=[],
                        help="one word of the command to run the programs under "
                        "(gateway only); give it as --emulator=WORD")
    parser.add_argument("--peak-rss", help="the peak_rss program, to measure upload.cgi's memory")
    parser.add_argument("--sanitized", action="store_true",
                        help="the programs are built with sanitizers: a looser memory bound")
    parser.add_argument("--shim", help="fail_calls.so: SIGTERM, SIGKILL and a client leaving "
                        "in the middle of an upload")
    parser.add_argument("--memory-limit-upload", metavar="HOLD_BODY",
                        help="a 64 MiB upload to upload.cgi under a memory limit, which the "
                        "program HOLD_BODY, holding the body, must fail")
    parser.add_argument("--short-drain-echo", metavar="ECHO.CGI",
                        help="echo.cgi built to stop reading a stalled refused body after 1 s")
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
    server = SERVERS[args.server](server_dir, args.echo, args.upload, args.peak_rss,
                                  args.emulator)
    client = Client(server, client_dir)
    try:
        server.start()
        run_cases(client, args.server)
        run_store_cases(client, server)
        run_early_end_cases(client, server)
        stream_cases.run_stream_cases(sys.modules[__name__], client, server)
        if args.shim:
            store_cases.run_server_cases(sys.modules[__name__], client, server, args.shim)
        if server.measured:
            run_memory_cases(server, SANITIZED_MEMORY_BOUND_KIB if args.sanitized
                             else UPLOAD_MEMORY_BOUND_KIB)
        if args.server == "gateway":
            run_direct_cases(args.upload, server)
            for cases in (stream_cases.run_stream_direct_cases, stream_cases.run_drain_cases):
                cases(sys.modules[__name__], args.echo, args.upload, server)
            if args.short_drain_echo:
                stream_cases.run_stalled_body_case(sys.modules[__name__], args.short_drain_echo,
                                                   server)
        if args.memory_limit_upload:
            run_memory_limit_case(args.upload, args.memory_limit_upload, server)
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
    print("%s: %d requests passed in %.2f s%s"
          % (args.server, client.count, time.monotonic() - started, server.note))
    return 0


if __name__ == "__main__":
    sys.exit(main())
