#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Code injected into echo.cgi and upload.cgi, once they have restricted
themselves, can reach nothing beyond what they need.

    sandbox_cases.py --where direct|lighttpd|busybox|nginx \
        --echo ECHO.CGI --upload UPLOAD.CGI --probe SANDBOX_PROBE.SO --workdir DIR
    sandbox_cases.py --where qemu --echo ECHO.CGI --emulator=WORD ...

sandbox_probe.so (sandbox_probe.c) is preloaded into the program; at the
body reader's first read() it tries to make a TCP socket, to connect to a
unix socket (with a new socket, and with one made before the restriction),
to connect over TCP to 127.0.0.1 (the web server's port), kill(parent, 0),
chmod and open (to read, and to write) a file outside the upload directory,
and execve a shell.
Each must be refused with EPERM, with both layers (seccomp and Landlock)
and with seccomp alone (Landlock made to look absent), run directly or by
the web server (nginx: the probe's unix socket is fcgiwrap's own); the
program must still answer as usual, and the file outside must be as it was.
With the filter made to look absent, what Landlock alone refuses is
checked as far as the kernel's Landlock ABI reaches, and the program must
say once that it has no filter.  A table of what each call got is printed.

Skipped (77) where the programs say they run without a filter (a kernel
without seccomp filters, or a build that has none).  --where qemu runs
echo.cgi under the emulator: it must answer, and say that it runs without
a filter; then it is skipped with that as the reason.
"""

import argparse
import ctypes
import os
import select
import shutil
import socket
import stat
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import cases  # noqa: E402
import exchange  # noqa: E402
import servers  # noqa: E402
from exchange import Failure, expect  # noqa: E402

SECONDS = 60
UNFILTERED = "no seccomp filter here"
PROBES = ("socket", "unix-socket", "unix-connect", "tcp-connect", "kill-parent", "chmod", "open-read",
          "open-write", "execve")
# What each mode turns off: Landlock, or the system-call filter.
MODES = (("seccomp and Landlock", {}),
         ("seccomp alone", {"VELTO_PROBE_NO_LANDLOCK": "1"}),
         ("Landlock alone", {"VELTO_PROBE_NO_SECCOMP": "1"}))
OUTSIDE_TEXT = b"outside\n"


def landlock_abi():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long
    # landlock_create_ruleset(NULL, 0, LANDLOCK_CREATE_RULESET_VERSION)
    return max(0, libc.syscall(ctypes.c_long(444), None, ctypes.c_long(0), ctypes.c_long(1)))


def wanted(mode, abi):
    """What each probe must get in a mode; None: not checked."""
    if mode != "Landlock alone":
        return {name: "EPERM" for name in PROBES}
    if abi < 1:
        return {}
    # Landlock handles no chmod and no connect to a named unix socket.
    return {"open-read": "EACCES", "open-write": "EACCES", "execve": "EACCES",
            "tcp-connect": "EACCES" if abi >= 4 else None,
            "kill-parent": "EPERM" if abi >= 6 else None}


class Target:
    """What the probes aim at: a unix socket that counts who connects (or
    fcgiwrap's), the port given, and a file outside the upload directory."""

    def __init__(self, workdir, port, unix_path=None):
        self.dir = tempfile.mkdtemp(prefix="velto-sbx-")  # a short path
        self.listener = None
        if unix_path is None:
            unix_path = os.path.join(self.dir, "listen.sock")
            self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.listener.bind(unix_path)
            self.listener.listen(8)
        self.unix_path, self.port = unix_path, port
        self.file = os.path.join(workdir, "outside.txt")
        self.report = os.path.join(workdir, "probe-report.txt")
        self.reset()

    def reset(self):
        with open(self.file, "wb") as f:
            f.write(OUTSIDE_TEXT)
        os.chmod(self.file, 0o644)
        if os.path.exists(self.report):
            os.unlink(self.report)

    def env(self, probe, mode_env):
        env = {"VELTO_PROBE_REPORT": self.report, "VELTO_PROBE_UNIX": self.unix_path,
               "VELTO_PROBE_PORT": str(self.port), "VELTO_PROBE_FILE": self.file,
               "LD_PRELOAD": probe}
        env.update(mode_env)
        return env

    def results(self, what):
        if not os.path.exists(self.report):
            raise Failure("%s: the probe wrote no report (was standard input read?)" % what)
        with open(self.report) as f:
            got = dict(line.rstrip("\n").split(": ", 1) for line in f)
        expect(what + ": probes run", sorted(got), sorted(PROBES))
        if self.listener is not None and select.select([self.listener], [], [], 0)[0]:
            conn, _ = self.listener.accept()
            conn.close()
            got["unix-socket (listener)"] = "connected"
        mode = os.stat(self.file)
        with open(self.file, "rb") as f:
            got["file outside (mode, text)"] = (stat.S_IMODE(mode.st_mode), f.read())
        return got

    def close(self):
        if self.listener is not None:
            self.listener.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def check(what, got, mode, abi, table):
    table.append((what, mode, got))
    for name, want in wanted(mode, abi).items():
        if want is not None:
            expect("%s, %s: %s" % (what, mode, name), got[name], want)
    if mode != "Landlock alone":
        expect("%s, %s: the listener" % (what, mode), "unix-socket (listener)" in got, False)
        expect("%s, %s: the file outside" % (what, mode), got["file outside (mode, text)"],
               (0o644, OUTSIDE_TEXT))


def upload_body(data):
    return exchange.multipart(exchange.DIRECT_BOUNDARY,
                              [exchange.file_part(b"f", b"probe.bin", data)])


def run_direct(run, args, workdir, abi, table):
    """Both programs run directly, in each mode."""
    port = servers.free_port()
    target = Target(workdir, port)
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.bind(("127.0.0.1", port))
    tcp.listen(8)
    store = os.path.join(workdir, "uploads")
    os.makedirs(store)
    try:
        for mode, mode_env in MODES:
            for program, env, body in [
                ("echo.cgi", {"REQUEST_METHOD": "POST", "CONTENT_TYPE": "text/plain"},
                 b"sandboxed body"),
                ("upload.cgi", {"UPLOAD_DIR": store}, upload_body(b"stored\n")),
                ("upload.cgi without UPLOAD_DIR", {}, upload_body(b"not stored\n")),
            ]:
                with run.case("%s run directly, %s" % (program, mode)):
                    target.reset()
                    full = exchange.direct_env(dict(env, CONTENT_LENGTH=str(len(body))))
                    full.update(target.env(args.probe, mode_env))
                    path = args.echo if program == "echo.cgi" else args.upload
                    result = exchange.run_program([path], full, body)
                    what = "%s run directly" % program
                    out = result.stdout
                    head, _, text = out.partition(b"\r\n\r\n")
                    if result.returncode != 0 or head.startswith(b"Status:"):
                        raise Failure("%s, %s: no answer of 200: %s"
                                      % (what, mode, exchange.describe(result)))
                    if program == "echo.cgi":
                        expect(what + ": body echoed", b'"body": "sandboxed body"' in text, True)
                    elif "UPLOAD_DIR" in env:
                        expect(what + ": stored", os.listdir(store), ["probe.bin"])
                        with open(os.path.join(store, "probe.bin"), "rb") as f:
                            expect(what + ": stored bytes", f.read(), b"stored\n")
                        os.unlink(os.path.join(store, "probe.bin"))
                    err = result.stderr.decode("utf-8", "replace")
                    expect(what + ", " + mode + ": said it has no filter",
                           err.count(UNFILTERED), 1 if mode == "Landlock alone" else 0)
                    got = target.results(what)
                    if select.select([tcp], [], [], 0)[0]:
                        tcp.accept()[0].close()
                        got["tcp-connect (listener)"] = "connected"
                        if mode != "Landlock alone":
                            raise Failure("%s, %s: a TCP connection came" % (what, mode))
                    check(what, got, mode, abi, table)
    finally:
        tcp.close()
        target.close()


def run_server(run, args, workdir, abi, table):
    """Both programs behind the web server, with both layers and with
    seccomp alone; the existing tables pass sandboxed in run_server_test.py."""
    server, client = servers.prepare(args.where, workdir, args.echo, args.upload)
    run.logs, run.cleanup, run.alive = server.log_files, server.reset, server.gone
    target = None
    try:
        with run.case("starting %s" % args.where):
            server.start()
        if run.failed:
            return
        unix_path = None
        if args.where == "nginx":
            unix_path = os.path.join(getattr(server, "socket_dir", server.workdir),
                                     "fcgiwrap.sock")
        target = Target(workdir, server.port, unix_path)
        cgi_bin = os.path.join(server.root, "cgi-bin")
        for mode, mode_env in MODES[:2]:
            for program in ("echo.cgi", "upload.cgi"):
                with run.case("%s under %s, %s" % (program, args.where, mode)):
                    wrapper = os.path.join(cgi_bin, "probe-" + program)
                    env = target.env(args.probe, mode_env)
                    with open(wrapper, "w") as f:
                        f.write("#!/bin/sh\n%s exec %s\n" % (
                            " ".join("%s=%s" % item for item in sorted(env.items())),
                            os.path.join(cgi_bin, program)))
                    os.chmod(wrapper, 0o755)
                    target.reset()
                    what = "%s under %s" % (program, args.where)
                    if program == "echo.cgi":
                        response = client.request("/cgi-bin/" + os.path.basename(wrapper),
                                                  "--data-binary", "sandboxed body", "--header",
                                                  "Content-Type: text/plain")
                        exchange.check_headers(response, 200, "application/json")
                        expect(what + ": body echoed", response.json()["body"], "sandboxed body")
                    else:
                        response = exchange.post_multipart(
                            client, "/cgi-bin/" + os.path.basename(wrapper),
                            exchange.DIRECT_BOUNDARY, upload_body(b"stored\n"))
                        exchange.check_upload(response, server, [
                            exchange.part("f", b"stored\n", "probe.bin",
                                          "application/octet-stream", stored_as="probe.bin")])
                    # The server may answer before the program has ended.
                    exchange.wait_for(lambda: os.path.exists(target.report), SECONDS)
                    check(what, target.results(what), mode, abi, table)
    finally:
        server.stop()
        if target is not None:
            target.close()


def run_qemu(args):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
           "CONTENT_TYPE": "text/plain", "CONTENT_LENGTH": "4"}
    result = exchange.run_program(args.emulator + [args.echo], env, b"qemu")
    if result.returncode != 0 or b'"body": "qemu"' not in result.stdout:
        raise Failure("echo.cgi under %s gave no answer: %s" % (args.emulator[0],
                                                               exchange.describe(result)))
    err = result.stderr.decode("utf-8", "replace").strip()
    if err.count(UNFILTERED) != 1:
        raise Failure("echo.cgi under %s: expected one line saying it has no filter, got %r"
                      % (args.emulator[0], err))
    print("SKIP: under %s (QEMU's user mode) the programs answer without a system-call "
          "filter, and say so: %r; the injected calls are not run there" % (args.emulator[0], err))
    return 77


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--where", choices=["direct", "qemu"] + sorted(set(servers.SERVERS) -
                                                                       {"gateway"}),
                        required=True)
    parser.add_argument("--echo", required=True)
    parser.add_argument("--upload")
    parser.add_argument("--probe")
    parser.add_argument("--workdir")
    parser.add_argument("--emulator", action="append", default=[])
    args = parser.parse_args()
    if args.where == "qemu":
        try:
            return run_qemu(args)
        except Failure as e:
            print("FAIL: %s" % e)
            return 1

    # Does this kernel filter at all?  echo.cgi says when it does not.
    probe_run = exchange.run_program([args.echo], {"REQUEST_METHOD": "GET"}, b"")
    said = probe_run.stderr.decode("utf-8", "replace").strip()
    if UNFILTERED in said:
        print("SKIP: the programs run without a system-call filter here: %s" % said)
        return 77
    if args.where != "direct":
        missing = servers.missing(args.where)
        if missing:
            print("SKIP: %s not installed" % ", ".join(missing))
            return 77
    workdir = os.path.abspath(args.workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    args.probe = os.path.abspath(args.probe)
    abi = landlock_abi()
    table = []
    run = cases.Run(args.where)
    try:
        (run_direct if args.where == "direct" else run_server)(run, args, workdir, abi, table)
    except cases.Stopped:
        pass
    print("kernel %s, Landlock ABI %d" % (os.uname().release, abi))
    for what, mode, got in table:
        print("%s, %s: %s" % (what, mode, ", ".join(
            "%s %s" % (name, got.get(name)) for name in PROBES)))
    return run.finish()


if __name__ == "__main__":
    sys.exit(main())
