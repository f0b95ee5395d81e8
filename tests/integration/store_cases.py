#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""How upload.cgi stores its files: all or nothing, whatever fails or ends
it, and, where the kernel has Landlock, nowhere but in its directory.

    store_cases.py --upload UPLOAD.CGI --upload-source UPLOAD.C --shim FAIL_CALLS.SO \
        --workdir DIR [--landlock]

Runs upload.cgi directly with a CGI environment and LD_PRELOAD=FAIL_CALLS.SO
(fail_calls.c), which makes chosen system calls fail, holds the program at
a chosen call and probes what it may open.  Every case runs both ways that
a file is stored: unnamed (O_TMPFILE, where the build directory's file
system has it) and under a temporary name (O_TMPFILE failing, as on JFFS2).
With --landlock, only the case that the program cannot reach beyond its
directory; it is skipped (exit 77) where the kernel has no Landlock.
upload.c (--upload-source) gives MAX_PARTS, the number of files of the
largest form.  Each row of a table is a case, run each way it names; a
failing case is reported by its name and the rest go on.

run_server_test.py calls run_server_cases() for the same under a web server:
SIGTERM and SIGKILL in the middle of an upload, and a client that leaves.
"""

import argparse
import ctypes
import hashlib
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import cases  # noqa: E402
import exchange  # noqa: E402
import limits  # noqa: E402
import servers  # noqa: E402
from exchange import Failure, expect, wait_for  # noqa: E402

BOUNDARY = b"velto-store"
SECONDS = 60
# Every O_TMPFILE open fails: the temporary-name way.
NAMED = "tmpfile:0:EOPNOTSUPP"
WAYS = (("unnamed", ""), ("named", NAMED))


def body_of(files):
    """A form of file parts, (name, data) each, and one plain field."""
    out = b""
    for i, (name, data) in enumerate(files):
        out += (b"--" + BOUNDARY + b'\r\nContent-Disposition: form-data; name="f%d"; '
                b'filename="%s"\r\nContent-Type: application/octet-stream\r\n\r\n'
                % (i, name.encode()) + data + b"\r\n")
    out += b"--" + BOUNDARY + b'\r\nContent-Disposition: form-data; name="note"\r\n\r\nhi\r\n'
    return out + b"--" + BOUNDARY + b"--\r\n"


TWO = [("a.txt", b"alpha\n"), ("b.txt", b"bravo\n")]


def listing(directory):
    return sorted(os.listdir(directory))


def check_files(directory, files):
    """The files as sent, each with mode 0600 and this user's."""
    for name, data in files:
        path = os.path.join(directory, name)
        st = os.lstat(path)
        expect("mode of %s" % name, stat.S_IMODE(st.st_mode), 0o600)
        expect("type of %s" % name, stat.S_ISREG(st.st_mode), True)
        expect("owner of %s" % name, st.st_uid, os.geteuid())
        with open(path, "rb") as f:
            expect("content of %s" % name, hashlib.sha256(f.read()).hexdigest(),
                   hashlib.sha256(data).hexdigest())


def held_pids(store):
    """The processes held by the shim whose UPLOAD_DIR is store (other
    tests may hold theirs at the same time)."""
    out = []
    mark = b"UPLOAD_DIR=" + store.encode() + b"\0"
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/comm" % entry) as f:
                    if f.read().strip() != "velto-held":
                        continue
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if mark in f.read():
                        out.append(int(entry))
            except OSError:
                pass
    return out


def gone(pid):
    """The process has exited (a zombie counts: its parent reaps it)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True


def wait_held(store, proc=None):
    """The one upload.cgi held with this UPLOAD_DIR (proc's, when given)."""
    seen = []

    def found():
        pids = held_pids(store)
        seen[:] = pids if proc is None else [p for p in pids if p == proc.pid]
        return len(seen) == 1
    if not wait_for(found):
        raise Failure("no upload.cgi held (held: %r)" % held_pids(store))
    return seen[0]


def being_stored(directory):
    """Whether a file is being written in the directory: one with a name in
    it, or an unnamed one that a process holds open there."""
    if os.listdir(directory):
        return True
    prefix = os.path.join(directory, "#")
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fds = "/proc/%s/fd" % entry
                for fd in os.listdir(fds):
                    if os.readlink(os.path.join(fds, fd)).startswith(prefix):
                        return True
            except OSError:
                pass
    return False


def no_new_privs(pid):
    with open("/proc/%d/status" % pid) as f:
        return "NoNewPrivs:\t1" in f.read()


class Direct:
    """upload.cgi run directly, as a web server would, with the shim."""

    def __init__(self, upload, shim, workdir):
        self.upload, self.shim, self.workdir = upload, shim, workdir
        self.count = 0

    def start(self, env, body, length=None, cwd=None, piped=False):
        self.count += 1
        base = os.path.join(self.workdir, "run-%d" % self.count)
        with open(base + ".in", "wb") as f:
            f.write(body)
        full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "POST",
                "CONTENT_TYPE": "multipart/form-data; boundary=" + BOUNDARY.decode(),
                "CONTENT_LENGTH": str(len(body) if length is None else length),
                "LD_PRELOAD": self.shim}
        full.update(env)
        self.entry = exchange.record("upload.cgi, %s, %d bytes on standard input%s" % (
            " ".join("%s=%s" % item for item in sorted(env.items())), len(body),
            "" if length is None else " of %d announced" % length), "no end yet")
        self.out, self.err = base + ".out", base + ".err"
        with open(base + ".in", "rb") as stdin, open(self.out, "wb") as out, \
                open(self.err, "wb") as err:
            return subprocess.Popen([self.upload], stdin=stdin,
                                    stdout=subprocess.PIPE if piped else out, stderr=err,
                                    env=full, cwd=cwd or self.workdir)

    def finish(self, proc):
        proc.wait(SECONDS)
        with open(self.out, "rb") as f:
            out = f.read()
        with open(self.err, "rb") as f:
            err = f.read().decode("utf-8", "replace")
        status = int(out[8:11]) if out.startswith(b"Status: ") else 200
        self.entry[1] = "exit status %s, %s%s" % (proc.returncode, exchange.shown(out),
                                                  ", standard error %r" % err[-600:] if err else "")
        return status, out.partition(b"\r\n\r\n")[2].decode("utf-8", "replace"), err

    def run(self, env, body, length=None, cwd=None):
        return self.finish(self.start(env, body, length, cwd))


def fresh(workdir, name):
    path = os.path.join(workdir, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run_failure_cases(run, direct, workdir):
    """Each failing call gets a 500 and leaves no file of the request, and
    the names given so far are gone before the answer is written."""
    planted_x = ["x.txt"] + ["x-%d.txt" % n for n in range(1, 1000)]
    # (what, ways, VELTO_FAIL, files planted, status, fragment of the answer)
    table = [
        ("no failure", ("unnamed", "named"), "", [], 200, '"stored_as": "b.txt"'),
        ("the second name taken 1000 times over", ("unnamed", "named"), "", planted_x, 500,
         "Part 2 of the form: cannot name the file in the upload directory: File exists"),
        ("ENOSPC writing the first file", ("unnamed", "named"), "write:1:ENOSPC", [], 500,
         "Part 1 of the form: cannot write to the upload directory: No space left"),
        ("EIO writing the second file", ("unnamed", "named"), "write:2:EIO", [], 500,
         "Part 2 of the form: cannot write to the upload directory"),
        ("fsync failing on the second file", ("unnamed", "named"), "fsync:2:EIO", [], 500,
         "Part 2 of the form: cannot write to the upload directory"),
        ("close failing on the first file", ("unnamed", "named"), "close:1:EIO", [], 500,
         "Part 1 of the form: cannot write to the upload directory"),
        ("close failing on the second file", ("unnamed", "named"), "close:2:EIO", [], 500,
         "Part 2 of the form: cannot write to the upload directory"),
        ("ENOSPC creating the second file", ("unnamed",), "tmpfile:2:ENOSPC", [], 500,
         "Part 2 of the form: cannot create a file in the upload directory"),
        ("linkat failing on the second file", ("unnamed",), "linkat:2:EIO", [], 500,
         "Part 2 of the form: cannot name the file in the upload directory"),
        ("linkat refused", ("unnamed",), "linkat:1:EPERM", [], 500,
         "Part 1 of the form: cannot name the file in the upload directory"),
        ("renameat2 without RENAME_NOREPLACE", ("named",), "renameat2:0:EINVAL", [], 200,
         '"stored_as": "b.txt"'),
        ("renameat2 failing on the second file", ("named",), "renameat2:2:EIO", [], 500,
         "Part 2 of the form: cannot name the file in the upload directory"),
        ("renameat2 without the flag, and its link failing", ("named",),
         "renameat2:0:EINVAL,linkat:2:EXDEV", [], 500,
         "Part 2 of the form: cannot name the file in the upload directory"),
    ]
    rows = []
    for what, ways, fail, planted, status, fragment in table:
        # Fault 2: a.txt is named, then x.txt cannot be.
        files = [TWO[0], ("x.txt", b"x-ray\n")] if planted else TWO
        rows.append((what, ways, {"VELTO_FAIL": fail} if fail else {}, planted, status,
                     fragment, files, files if status == 200 else []))
    # Held as it writes an error answer: the request's files are gone by then.
    run_store_table(run, direct, workdir, rows, hold_errors=True)


def run_store_table(run, direct, workdir, rows, hold_errors=False):
    """Each row, each way it names, as a case: upload.cgi sent the files
    with the environment (its VELTO_FAIL after the way's own), into a
    directory holding the planted files; the status and a fragment of the
    answer, the files stored (and nothing else), the planted ones as they
    were.  (what, ways, environment, planted, status, fragment, files sent,
    files stored)"""
    for what, ways, env, planted, status, fragment, sent, stored in rows:
        for way, named in WAYS:
            if way not in ways:
                continue
            with run.case("%s (%s)" % (what, way)):
                store = fresh(workdir, "store")
                for name in planted:
                    with open(os.path.join(store, name), "wb") as f:
                        f.write(b"planted\n")
                full = dict(env, UPLOAD_DIR=store,
                            VELTO_FAIL=",".join(s for s in (named, env.get("VELTO_FAIL")) if s))
                body = sent if isinstance(sent, bytes) else body_of(sent)
                if status != 200 and hold_errors:
                    proc = direct.start(dict(full, VELTO_HOLD="answer:1"), body)
                    pid = wait_held(store, proc)
                    expect("files while the answer is written", listing(store), sorted(planted))
                    os.kill(pid, signal.SIGUSR1)
                    got, text, err = direct.finish(proc)
                else:
                    got, text, err = direct.run(full, body)
                if got != status or fragment not in text:
                    raise Failure("expected %d with %r, got %d: %r %r"
                                  % (status, fragment, got, text, err))
                expect("files left", listing(store),
                       sorted(planted + [name for name, _ in stored]))
                check_files(store, stored)
                for name in planted:
                    with open(os.path.join(store, name), "rb") as f:
                        expect("planted " + name, f.read(), b"planted\n")
                expect("said it has no filter", err.count("no seccomp filter here"),
                       1 if "seccomp:1:EINVAL" in full["VELTO_FAIL"] else 0)


def run_truncated_cases(run, direct, workdir):
    """A body that ends early, in the middle of a file and after a whole
    one: a 400, and its files are gone before the answer is written."""
    body = body_of(TWO)
    for what, sent in [("in the second file", body[:body.index(b"bravo") + 2]),
                       ("before the closing boundary", body[:body.rindex(b"--" + BOUNDARY)])]:
        for way, named in WAYS:
            label = "a body that ends %s (%s)" % (what, way)
            with run.case(label):
                store = fresh(workdir, "store")
                proc = direct.start({"UPLOAD_DIR": store, "VELTO_FAIL": named,
                                     "VELTO_HOLD": "answer:1"}, sent, length=len(body))
                pid = wait_held(store, proc)
                expect(label + ": files while the answer is written", listing(store), [])
                os.kill(pid, signal.SIGUSR1)
                got, text, _ = direct.finish(proc)
                expect(label, (got, "The body ended after %d of the %d bytes"
                               % (len(sent), len(body)) in text), (400, True))
                expect(label + ": files left", listing(store), [])


def run_name_cases(run, direct, workdir):
    """Files and links at the temporary names that the program picks, an
    upload directory that is a file, and an empty UPLOAD_DIR."""
    body = body_of(TWO)
    outside = os.path.join(workdir, "link-target")
    for what, plant in [("a file", lambda p: open(p, "wb").write(b"planted\n")),
                        ("a link", lambda p: os.symlink(outside, p))]:
        label = "%s at the temporary name" % what
        with run.case(label):
            store = fresh(workdir, "store")
            taken = os.path.join(store, ".upload-00000001.part")
            plant(taken)
            # a.txt: 1 is taken, then 2; b.txt: 1 again, then 3.
            env = {"UPLOAD_DIR": store, "VELTO_FAIL": NAMED,
                   "VELTO_RANDOM": "00000001,00000002,00000001,00000003"}
            got, text, err = direct.run(env, body)
            if got != 200:
                raise Failure("%s: %d %r %r" % (label, got, text, err))
            expect(label + ": files", listing(store), [".upload-00000001.part", "a.txt", "b.txt"])
            check_files(store, TWO)
            if os.path.islink(taken):
                expect(label + ": written through", os.path.lexists(outside), False)
            else:
                with open(taken, "rb") as f:
                    expect(label + ": planted file", f.read(), b"planted\n")

    with run.case("UPLOAD_DIR a file"):
        not_dir = os.path.join(workdir, "a-file")
        with open(not_dir, "wb") as f:
            f.write(b"a file\n")
        got, text, _ = direct.run({"UPLOAD_DIR": not_dir}, body)
        expect("UPLOAD_DIR a file",
               (got, "cannot open the upload directory: Not a directory" in text), (500, True))
        with open(not_dir, "rb") as f:
            expect("UPLOAD_DIR a file: its content", f.read(), b"a file\n")

    with run.case("UPLOAD_DIR empty"):
        cwd = fresh(workdir, "cwd")
        got, text, _ = direct.run({"UPLOAD_DIR": ""}, body, cwd=cwd)
        expect("UPLOAD_DIR empty", (got, text.count('"stored_as": null')), (200, 3))
        expect("UPLOAD_DIR empty: files in the working directory", listing(cwd), [])


def run_signal_cases(run, direct, workdir):
    """SIGTERM, SIGHUP and SIGKILL while a file is being written: nothing
    left.  SIGTERM once the files are named, before the answer is written,
    as lighttpd sends it when it has the answer: it waits, and the files of
    the whole answer stay.  An answer that cannot be written (the reader
    of standard output gone): the files go."""
    big = [("big.bin", bytes(range(256)) * 4096), ("b.txt", b"bravo\n")]
    named_files = ["b.txt", "big.bin"]
    for what, ways, hold, sig, files_while_held in [
        ("SIGTERM writing a file", ("unnamed", "named"), "write:3", signal.SIGTERM, None),
        ("SIGHUP writing a file", ("named",), "write:3", signal.SIGHUP, None),
        ("SIGKILL writing a file", ("unnamed",), "write:3", signal.SIGKILL, None),
        ("SIGTERM as the answer is written", ("unnamed", "named"), "answer:1", signal.SIGTERM,
         named_files),
        ("SIGPIPE as the answer is written", ("unnamed", "named"), "answer:1", signal.SIGPIPE,
         named_files),
    ]:
        for way, named in WAYS:
            if way not in ways:
                continue
            label = "%s (%s)" % (what, way)
            with run.case(label):
                store = fresh(workdir, "store")
                piped = sig == signal.SIGPIPE
                proc = direct.start({"UPLOAD_DIR": store, "VELTO_FAIL": named, "VELTO_HOLD": hold},
                                    body_of(big), piped=piped)
                pid = wait_held(store, proc)
                during = listing(store)
                if files_while_held is not None:
                    expect(label + ": files named", during, files_while_held)
                elif way == "named":
                    expect(label + ": a temporary name", [n.startswith(".upload-") for n in during],
                           [True])
                else:
                    expect(label + ": no name", during, [])
                if piped:
                    proc.stdout.close()  # the answer then meets EPIPE
                    os.kill(pid, signal.SIGUSR1)
                elif files_while_held is not None:
                    os.kill(pid, sig)
                    os.kill(pid, signal.SIGUSR1)
                else:
                    os.kill(pid, sig)
                proc.wait(SECONDS)
                expect(label + ": end", proc.returncode, -sig)
                kept = files_while_held if files_while_held is not None and not piped else []
                expect(label + ": files left", listing(store), kept)
                if kept:
                    check_files(store, big)
                    status, text, _ = direct.finish(proc)
                    expect(label + ": answer", (status, text.count('"stored_as": "')), (200, 2))


def ruleset_fds(pid):
    """The Landlock rulesets that the process holds open."""
    out = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            if "landlock" in os.readlink("/proc/%d/fd/%s" % (pid, fd)):
                out.append(fd)
        except OSError:
            pass
    return out


def run_fallback_cases(run, direct, workdir, max_parts):
    """The ways around what a kernel or a file system lacks, each taken, and
    what must not be taken for one; short writes; a form of MAX_PARTS files
    (the most parts a form may have, each one a file); and the sandbox's
    set-up failing, or absent."""
    big = [("a.txt", bytes(range(256)) * 1200), ("b.txt", b"bravo\n")]
    many = [("f%02d.txt" % i, b"file %d\n" % i) for i in range(max_parts)]
    many_body = b"".join(
        b"--" + BOUNDARY + b'\r\nContent-Disposition: form-data; name="f"; filename="%s"\r\n\r\n'
        % name.encode() + data + b"\r\n" for name, data in many) + b"--" + BOUNDARY + b"--\r\n"
    # (what, ways, environment, files planted, status, fragment, files stored)
    table = [
        ("writes that write only part", ("unnamed", "named"), {"VELTO_SHORT": "1000"}, [], 200,
         '"stored_as": "b.txt"', big),
        ("O_TMPFILE read as O_DIRECTORY (EISDIR)", ("unnamed",),
         {"VELTO_FAIL": "tmpfile:0:EISDIR"}, [], 200, '"stored_as": "b.txt"', big),
        ("O_TMPFILE unknown to the file system (EINVAL)", ("unnamed",),
         {"VELTO_FAIL": "tmpfile:0:EINVAL"}, [], 200, '"stored_as": "b.txt"', big),
        ("no /proc: the descriptor linked itself", ("unnamed",),
         {"VELTO_FAIL": "linkat:1:ENOENT"}, [], 200, '"stored_as": "a.txt"', big),
        ("no renameat2 (ENOSYS): a link and an unlink", ("named",),
         {"VELTO_FAIL": "renameat2:0:ENOSYS"}, [], 200, '"stored_as": "b.txt"', big),
        ("a link and an unlink, the name taken", ("named",),
         {"VELTO_FAIL": "renameat2:0:ENOSYS"}, ["a.txt"], 200, '"stored_as": "a-1.txt"',
         [("a-1.txt", big[0][1]), big[1]]),
        ("the link refused (EACCES) is no name taken", ("unnamed",),
         {"VELTO_FAIL": "linkat:1:EACCES"}, [], 500,
         "Part 1 of the form: cannot name the file in the upload directory: Permission", []),
        ("a form of MAX_PARTS (%d) files" % max_parts, ("unnamed", "named"), {}, [], 200,
         '"stored_as": "%s"' % many[-1][0], many),
        ("Landlock turned off (EOPNOTSUPP)", ("unnamed",),
         {"VELTO_FAIL": "landlock_create_ruleset:1:EOPNOTSUPP"}, [], 200,
         '"stored_as": "b.txt"', big),
        ("no Landlock (ENOSYS)", ("unnamed",),
         {"VELTO_FAIL": "landlock_create_ruleset:1:ENOSYS"}, [], 200, '"stored_as": "b.txt"',
         big),
        ("Landlock's version unreadable", ("unnamed",),
         {"VELTO_FAIL": "landlock_create_ruleset:1:EINVAL"}, [], 500,
         "Cannot store the form: cannot use Landlock", []),
        ("no Landlock ruleset", ("unnamed",),
         {"VELTO_FAIL": "landlock_create_ruleset:2:ENOMEM"}, [], 500,
         "Cannot store the form: cannot make a Landlock ruleset", []),
        ("Landlock not applied", ("unnamed",),
         {"VELTO_FAIL": "landlock_restrict_self:1:EPERM"}, [], 500,
         "Cannot store the form: cannot restrict the program with Landlock", []),
        ("no seccomp filter (EINVAL)", ("unnamed",), {"VELTO_FAIL": "seccomp:1:EINVAL"}, [],
         200, '"stored_as": "b.txt"', big),
        ("the filter not installed (EFAULT)", ("unnamed",), {"VELTO_FAIL": "seccomp:1:EFAULT"},
         [], 500, "Cannot restrict the program: cannot install the system-call filter", []),
    ]
    run_store_table(run, direct, workdir,
                    [row[:6] + (many_body if row[6] is many else big, row[6]) for row in table])

    # The ruleset is closed once applied.
    with run.case("the Landlock ruleset closed once applied"):
        store = fresh(workdir, "store")
        proc = direct.start({"UPLOAD_DIR": store, "VELTO_HOLD": "write:1"}, body_of(TWO))
        pid = wait_held(store, proc)
        expect("Landlock rulesets open while the body is read", ruleset_fds(pid), [])
        os.kill(pid, signal.SIGUSR1)
        expect("after the ruleset's check", direct.finish(proc)[0], 200)


def run_window_cases(run, direct, workdir):
    """The window in which a SIGKILL leaves names: from the first name given
    to the answer's flush there is nothing but the other names (linkat,
    renameat2) and closes, no byte of a file written and no fsync, whatever
    the files' size; and a SIGKILL in it, at the answer, leaves every name
    given so far, each file whole, and no temporary name."""
    files = [("one.bin", bytes(range(256)) * 1200), ("two.bin", b"2" * 300000),
             ("three.bin", b"3" * 300000)]
    for way, named in WAYS:
        label = "the naming window (%s)" % way
        with run.case(label):
            store = fresh(workdir, "store")
            status, text, err = direct.run({"UPLOAD_DIR": store, "VELTO_FAIL": named,
                                            "VELTO_TRACE": "1"}, body_of(files))
            expect(label + ": answer", (status, text.count('"stored_as": "')), (200, 3))
            calls = [line.split()[1:] for line in err.splitlines() if line.startswith("trace ")]
            naming = [i for i, (call, _) in enumerate(calls) if call in ("linkat", "renameat2")]
            flushes = [i for i, (call, _) in enumerate(calls) if call == "answer"]
            if not naming or not flushes or flushes[0] < naming[0]:
                raise Failure("%s: no name given before the answer: %r" % (label, calls))
            between = [call for call, _ in calls[naming[0]:flushes[0] + 1]]
            expect(label + ": calls from the first name to the answer",
                   sorted(set(between) - {"linkat", "renameat2", "close"}), ["answer"])
            expect(label + ": names given", sum(c in ("linkat", "renameat2") for c in between),
                   3)
            micros = (int(calls[flushes[0]][1]) - int(calls[naming[0]][1])) // 1000
            print("%s: %d us from the first name to the answer, %d calls" % (label, micros,
                                                                            len(between)))

            store = fresh(workdir, "store")
            proc = direct.start({"UPLOAD_DIR": store, "VELTO_FAIL": named,
                                 "VELTO_HOLD": "answer:1"}, body_of(files))
            pid = wait_held(store, proc)
            os.kill(pid, signal.SIGKILL)
            proc.wait(SECONDS)
            expect(label + ": SIGKILL at the answer", proc.returncode, -signal.SIGKILL)
            expect(label + ": SIGKILL at the answer: names left", listing(store),
                   sorted(name for name, _ in files))
            check_files(store, files)
            with open(direct.out, "rb") as f:
                expect(label + ": SIGKILL at the answer: output", f.read(), b"")


def landlock_abi():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long
    # landlock_create_ruleset(NULL, 0, LANDLOCK_CREATE_RULESET_VERSION)
    return libc.syscall(ctypes.c_long(444), None, ctypes.c_long(0), ctypes.c_long(1))


def run_landlock_case(run, direct, workdir):
    """Restricted, upload.cgi can create and write files in its directory
    and nothing else: no file outside it, created, written or read, no file
    inside it read, and no directory or link made inside it."""
    store = fresh(workdir, "store")
    outside = fresh(workdir, "outside")
    existing = os.path.join(outside, "existing")
    with open(existing, "wb") as f:
        f.write(b"existing\n")
    with open(os.path.join(store, "kept.txt"), "wb") as f:
        f.write(b"kept\n")
    # Subdirectories that are there: a file may not move between them.
    for sub in ("sub1", "sub2"):
        os.makedirs(os.path.join(store, sub))
    with open(os.path.join(store, "sub1", "moved.txt"), "wb") as f:
        f.write(b"moved\n")
    probes = [("create-outside", "create", os.path.join(outside, "new"), "EACCES"),
              ("write-outside", "write", existing, "EACCES"),
              ("read-outside", "read", existing, "EACCES"),
              ("read-system", "read", "/etc/passwd", "EACCES"),
              ("create-above", "create", os.path.join(workdir, "new"), "EACCES"),
              ("create-inside", "create", os.path.join(store, "probe-new"), "ok"),
              ("write-inside", "write", os.path.join(store, "kept.txt"), "ok"),
              ("read-inside", "read", os.path.join(store, "kept.txt"), "EACCES"),
              ("mkdir-inside", "mkdir", os.path.join(store, "sub"), "EACCES"),
              ("symlink-inside", "symlink", os.path.join(store, "link"), "EACCES"),
              ("move-inside", "move", "%s|%s" % (os.path.join(store, "sub1", "moved.txt"),
                                                 os.path.join(store, "sub2", "moved.txt")),
               "EXDEV"),
              ("move-out", "move", "%s|%s" % (os.path.join(store, "kept.txt"),
                                              os.path.join(outside, "kept.txt")), "EACCES")]
    # Landlock alone: the system-call filter refuses each of these too
    # (sandbox_cases.py), with EPERM, before Landlock sees them.
    env = {"UPLOAD_DIR": store, "VELTO_HOLD": "answer:1", "VELTO_NO_SECCOMP": "1",
           "VELTO_PROBE": ",".join("%s=%s:%s" % p[:3] for p in probes)}
    proc = direct.start(env, body_of(TWO))
    pid = wait_held(store, proc)
    expect("no new privileges", no_new_privs(pid), True)
    os.kill(pid, signal.SIGUSR1)
    got, text, err = direct.finish(proc)
    expect("restricted upload", (got, '"stored_as": "b.txt"' in text), (200, True))
    wrong = ["%s: expected %s" % (label, want) for label, _, path, want in probes
             if "probe %s: %s\n" % (label, want) not in err]
    if wrong:
        raise Failure("probes: %s; the probe's report %r" % ("; ".join(wrong), err[-2000:]))
    expect("files outside", listing(outside), ["existing"])
    with open(existing, "rb") as f:
        expect("the file outside", f.read(), b"existing\n")
    expect("files stored", listing(store), ["a.txt", "b.txt", "kept.txt", "sub1", "sub2"])
    expect("files moved", (listing(os.path.join(store, "sub1")),
                           listing(os.path.join(store, "sub2"))), (["moved.txt"], []))
    check_files(store, TWO)


# --------------------------------------------------------------------------
# Under a web server (called by run_server_test.py)


def run_names_through_server(run, client, server):
    """Through the server: a later part that cannot be named (every one of
    x.txt, x-1.txt ... x-999.txt taken) is a 500 and takes back the earlier
    part's file; names with C1 controls and bidirectional overrides are
    stored with "_" in their place."""
    upload = "/cgi-bin/upload.cgi"
    with run.case("store: a later part that cannot be named, through the server"):
        planted = ["x.txt"] + ["x-%d.txt" % n for n in range(1, 1000)]
        for name in planted:
            with open(os.path.join(server.uploads, name), "wb") as f:
                f.write(b"planted\n")
        parts = [exchange.file_part(b"a", b"a.txt", b"alpha\n"),
                 exchange.file_part(b"x", b"x.txt", b"x-ray\n")]
        r = exchange.post_multipart(client, upload, BOUNDARY, exchange.multipart(BOUNDARY, parts))
        expect("status", r.status, 500)
        expect("answer", "Part 2 of the form: cannot name the file in the upload directory: "
               "File exists" in r.body.decode(), True)
        expect("files", listing(server.uploads), sorted(planted))
        server.clear_uploads()

    with run.case("store: names with C1 controls and bidirectional overrides, through the "
                  "server"):
        names = [("c1 \u0085\u009b.txt", "c1 __.txt"), ("\u202eexe.txt", "_exe.txt"),
                 ("iso \u2066a\u2069.txt", "iso _a_.txt")]
        parts = [exchange.file_part(b"f%d" % i, sent.encode(), b"%d\n" % i)
                 for i, (sent, _) in enumerate(names)]
        r = exchange.post_multipart(client, upload, BOUNDARY, exchange.multipart(BOUNDARY, parts))
        expect("status", r.status, 200)
        expect("stored as", [p["stored_as"] for p in r.json()["parts"]],
               [stored for _, stored in names])
        expect("files", listing(server.uploads), sorted(stored for _, stored in names))
        server.clear_uploads()


def run_server_cases(run, client, server, shim):
    """Faults 2 and 6 through the server; then SIGTERM and SIGKILL in the
    middle of an upload, and a client that leaves in the middle of its body,
    under this server and, for lighttpd, under each of its
    server.stream-request-body modes: nothing is left."""
    run_names_through_server(run, client, server)
    shim = os.path.abspath(shim)
    run_kill_cases(run, server, shim)
    if isinstance(server, servers.Lighttpd):
        cgi_bin = os.path.join(server.root, "cgi-bin")
        for mode in (1, 2):
            other = servers.Lighttpd(server.workdir + "-stream-%d" % mode,
                                     os.path.join(cgi_bin, "echo.cgi"),
                                     os.path.join(cgi_bin, "upload.cgi"))
            other.stream_request_body = mode
            try:
                with run.case("kill: starting lighttpd with server.stream-request-body = %d"
                              % mode):
                    other.start()
                if not other.gone():
                    run_kill_cases(run, other, shim)
            finally:
                other.stop()


def run_kill_cases(run, server, shim):
    streams = type(server).__name__ == "Busybox" or getattr(server, "stream_request_body", 0) > 0
    cgi_bin = os.path.join(server.root, "cgi-bin")
    label = type(server).__name__.lower()
    if type(server).__name__ == "Lighttpd":
        label += " stream-request-body=%d" % getattr(server, "stream_request_body", 0)
    for way, named in WAYS:
        with open(os.path.join(cgi_bin, "upload-held-%s.cgi" % way), "w") as f:
            f.write("#!/bin/sh\nLD_PRELOAD=%s VELTO_FAIL=%s VELTO_HOLD=write:2 exec %s\n"
                    % (shim, named, os.path.join(cgi_bin, "upload.cgi")))
        os.chmod(f.name, 0o755)
    body = body_of([("first.txt", b"first\n"), ("big.bin", bytes(range(256)) * 4096)])
    cases = [("SIGTERM", "unnamed", signal.SIGTERM), ("SIGTERM", "named", signal.SIGTERM),
             ("SIGKILL", "unnamed", signal.SIGKILL)]
    if streams:
        cases += [("the client leaving", "unnamed", None), ("the client leaving", "named", None)]
    for what, way, sig in cases:
        name = "kill: %s, %s, %s" % (label, what, way)
        with run.case(name):
            head = (b"POST /cgi-bin/upload-held-%s.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    b"Content-Type: multipart/form-data; boundary=%s\r\n"
                    b"Content-Length: %d\r\nConnection: close\r\n\r\n"
                    % (way.encode(), BOUNDARY, len(body)))
            if held_pids(server.uploads):
                raise Failure("an upload.cgi is held already: %r" % held_pids(server.uploads))
            sock = socket.create_connection(("127.0.0.1", server.port), timeout=SECONDS)
            pid = None
            try:
                # Leaving: half the body, then the connection closes.
                sock.sendall(head + (body if sig is not None else body[:len(body) // 2]))
                pid = wait_held(server.uploads)
                expect(name + ": no new privileges", no_new_privs(pid), landlock_abi() > 0)
                if sig is None:
                    sock.close()
                    # lighttpd may end the program itself (SIGTERM) first.
                    try:
                        os.kill(pid, signal.SIGUSR1)
                    except ProcessLookupError:
                        pass
                else:
                    os.kill(pid, sig)
                if not wait_for(lambda: gone(pid)):
                    raise Failure("%s: upload.cgi (%d) still runs" % (name, pid))
            finally:
                sock.close()
                if pid is not None and not gone(pid):
                    os.kill(pid, signal.SIGKILL)
            expect(name + ": files left", listing(server.uploads), [])
            expect(name + ": entries beside the upload directory", os.listdir(server.area),
                   ["uploads"])
    print("%s: nothing left after %s" % (label, "; ".join("%s (%s)" % c[:2] for c in cases)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--upload", required=True)
    parser.add_argument("--upload-source", required=True,
                        help="upload.c, whose MAX_PARTS is the number of files of the largest form")
    parser.add_argument("--shim", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--landlock", action="store_true")
    args = parser.parse_args()
    if args.landlock and landlock_abi() < 1:
        print("SKIP: the kernel offers no Landlock (landlock_create_ruleset: %s)"
              % os.strerror(ctypes.get_errno()))
        return 77
    max_parts, = limits.need(args.upload_source, "MAX_PARTS")
    workdir = os.path.abspath(args.workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    direct = Direct(os.path.abspath(args.upload), os.path.abspath(args.shim), workdir)
    store = os.path.join(workdir, "store")

    def cleanup():
        for pid in held_pids(store):
            os.kill(pid, signal.SIGKILL)

    run = cases.Run("landlock" if args.landlock else "store", cleanup=cleanup)
    try:
        if args.landlock:
            with run.case("Landlock: upload.cgi reaching nothing beyond its directory"):
                run_landlock_case(run, direct, workdir)
        else:
            run_failure_cases(run, direct, workdir)
            run_truncated_cases(run, direct, workdir)
            run_name_cases(run, direct, workdir)
            run_signal_cases(run, direct, workdir)
            run_window_cases(run, direct, workdir)
            run_fallback_cases(run, direct, workdir, max_parts)
    finally:
        cleanup()
    return run.finish(" (%d runs of upload.cgi)" % direct.count)


if __name__ == "__main__":
    sys.exit(main())
