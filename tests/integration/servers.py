# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""The web servers the example programs run under, each started on a free
port of 127.0.0.1 with a configuration of its own and stopped whatever
happens: lighttpd (mod_cgi), BusyBox httpd, nginx with fcgiwrap, and the
driver's own gateway, which runs each program with the CGI environment and
the body on standard input, behind an emulator (QEMU) if one is given.

    server, client = servers.prepare(kind, workdir, echo, upload, ...)
    server.start() ... server.stop()

The server serves both programs from WORKDIR/server/root/cgi-bin and gives
upload.cgi a directory to store files in (WORKDIR/server/area/uploads, the
only entry of "area", so that a file written beside it shows) and a body
limit above the largest upload sent (UPLOAD_DIR, UPLOAD_MAX_BODY)."""

import ctypes
import http.client
import http.server
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from exchange import (CURL_SECONDS, MIB, START_SECONDS, UPLOAD_MAX_BODY, Client, Failure,
                      expect, wait_for)

# What each kind of server needs installed, besides curl.
NEEDED = {"lighttpd": ["lighttpd"], "busybox": ["busybox"], "nginx": ["nginx", "fcgiwrap"],
          "gateway": []}


def missing(kind, emulator=()):
    """The programs that a run under kind needs and cannot find."""
    return [p for p in NEEDED[kind] + list(emulator[:1]) + ["curl"] if shutil.which(p) is None]


def prepare(kind, workdir, echo, upload, **options):
    """An emptied workdir with a server of kind in WORKDIR/server (not yet
    started) and a client whose files go to WORKDIR/client."""
    workdir = os.path.abspath(workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    client_dir = os.path.join(workdir, "client")
    os.makedirs(client_dir)
    server = SERVERS[kind](os.path.join(workdir, "server"), echo, upload, **options)
    return server, Client(server, client_dir)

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

    def __init__(self, workdir, echo, upload, peak_rss=None, emulator=(), small_body=None):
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
        # A limit of its own for one URL (small_body, echo.cgi's), which
        # BusyBox httpd's configuration cannot give: a script that sets it.
        # Not under an emulator, which runs machine code only.
        self.small_limit = small_body is not None and not self.emulator
        if self.small_limit:
            small = os.path.join(cgi_bin, "upload-small.cgi")
            with open(small, "w") as f:
                f.write("#!/bin/sh\nUPLOAD_MAX_BODY=%d exec %s\n"
                        % (small_body, os.path.join(cgi_bin, "upload.cgi")))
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

    def log_files(self):
        """Every log file of the server (its access and error logs, the
        programs' standard error)."""
        return [self.path(name) for name in sorted(os.listdir(self.workdir))
                if name.endswith((".log", ".out"))]

    def logs(self):
        """Every log file of the run, the last 8000 bytes of each."""
        text = []
        for path in self.log_files():
            with open(path, "rb") as f:
                content = f.read()[-8000:].decode("utf-8", "replace")
            text.append("----- %s -----\n%s" % (os.path.basename(path), content))
        return "\n".join(text)

    def gone(self):
        """Why the server can answer no more, or None while it can."""
        for process in self.processes:
            if not process.running():
                return "%s exited with status %s" % (process.name, process.proc.returncode)
        return None

    def reset(self):
        """After a failed case: no file left in the upload directory or
        beside it."""
        self.clear_uploads()
        for name in os.listdir(self.area):
            if name != "uploads":
                path = os.path.join(self.area, name)
                (shutil.rmtree if os.path.isdir(path) and not os.path.islink(path)
                 else os.unlink)(path)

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
