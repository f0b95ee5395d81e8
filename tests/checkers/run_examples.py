#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Runs the example CGI programs under a checker through their answers and
their error paths, with the CGI environment set by hand.

    run_examples.py --echo ECHO.CGI --upload UPLOAD.CGI [--shim FAIL_CALLS.SO] [-- WRAPPER...]

WRAPPER is the command that runs a program under the checker (memcheck.sh:
memcheck_examples); without one the programs are run as they are, built with
the sanitizers (asan_examples).  Each case must give the expected status and
exit 0: a checker's report ends the program with another status.  The
checkers' own environment (sanitizer-options.env, which CTest sets) reaches
the programs with the case's CGI environment.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

# The programs' body limits, from their own sources (echo.c's MAX_BODY,
# upload.c's DEFAULT_MAX_BODY), read as the integration tests read them.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
import limits  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "..", "examples")
(MAX_BODY,) = limits.need(os.path.join(EXAMPLES, "echo.c"), "MAX_BODY")
(UPLOAD_MAX_BODY,) = limits.need(os.path.join(EXAMPLES, "upload.c"), "DEFAULT_MAX_BODY")
# What the checkers read: passed on from CTest's environment.
CHECKER_ENV = ("G_SLICE", "G_DEBUG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PATH")
SKIP = 77

MULTIPART = (
    b"--AaB03x\r\n"
    b'Content-Disposition: form-data; name="field"\r\n\r\nvalue\r\n'
    b"--AaB03x\r\n"
    b'Content-Disposition: form-data; name="file"; filename="a.txt"\r\n'
    b"Content-Type: text/plain\r\n\r\nfile\r\ncontent\r\n"
    b"--AaB03x--\r\n"
)
MULTIPART_TYPE = "multipart/form-data; boundary=AaB03x"
BAD_CLOSE = MULTIPART.replace(b"--AaB03x--", b"--AaB03x-x")


def post(content_type, body, length=None, method="POST"):
    env = {"REQUEST_METHOD": method,
           "CONTENT_LENGTH": str(len(body) if length is None else length)}
    if content_type is not None:
        env["CONTENT_TYPE"] = content_type
    return env, body


# (program, what, environment, standard input, expected status)
CASES = [
    ("echo", "GET with a query", {"REQUEST_METHOD": "GET", "QUERY_STRING": "a=1"}, b"", 200),
    ("echo", "urlencoded POST", *post("application/x-www-form-urlencoded", b"a=1&b=2"), 200),
    ("echo", "PUT with a charset", *post("application/json; charset=utf-8", b"{}", None, "PUT"),
     200),
    ("echo", "bytes that are not UTF-8", *post(None, b"\x00\xff\xfe\r\n\"\\"), 200),
    ("echo", "Content-Length 0", *post("text/plain", b""), 200),
    ("echo", "over the limit", *post("text/plain", b"x" * 4096, MAX_BODY + 1), 413),
    ("echo", "Content-Length not a number", *post("text/plain", b"abc", "abc"), 400),
    ("echo", "malformed content type", *post("text/plain; charset", b"abc"), 400),
    ("echo", "lookup and header from the query",
     {"REQUEST_METHOD": "GET", "QUERY_STRING": "lookup=A&header=text%2Fplain%3B+a%3D%22x%3By%22"},
     b"", 200),
    ("echo", "header from the query that does not parse",
     {"REQUEST_METHOD": "GET", "QUERY_STRING": "header=text%2Fplain%3B+a"}, b"", 200),
    ("echo", "query not valid percent-encoding",
     {"REQUEST_METHOD": "GET", "QUERY_STRING": "lookup=%zz"}, b"", 400),
    ("echo", "body shorter than announced", *post("text/plain", b"abc", 10), 400),
    ("echo", "no request method", {}, b"", 500),
    ("upload", "form with two parts", *post(MULTIPART_TYPE, MULTIPART), 200),
    ("upload", "quoted boundary",
     *post('multipart/form-data; boundary="AaB03x"', b"pre\r\n" + MULTIPART + b"post"), 200),
    ("upload", "GET", {"REQUEST_METHOD": "GET"}, b"", 405),
    ("upload", "PUT with a body", *post(MULTIPART_TYPE, MULTIPART, None, "PUT"), 405),
    ("upload", "no content type", *post(None, MULTIPART), 400),
    ("upload", "not multipart", *post("text/plain", MULTIPART), 400),
    ("upload", "no boundary", *post("multipart/form-data", MULTIPART), 400),
    ("upload", "malformed parameter", *post("multipart/form-data; boundary", MULTIPART), 400),
    ("upload", "empty body", *post(MULTIPART_TYPE, b""), 400),
    ("upload", "over the limit", *post(MULTIPART_TYPE, MULTIPART, UPLOAD_MAX_BODY + 1), 413),
    ("upload", "over a configured limit",
     dict(post(MULTIPART_TYPE, MULTIPART)[0], UPLOAD_MAX_BODY="100"), MULTIPART, 413),
    ("upload", "no closing boundary", *post(MULTIPART_TYPE, MULTIPART[:-12]), 400),
    ("upload", "fewer bytes than announced", *post(MULTIPART_TYPE, MULTIPART[:-12], len(MULTIPART)),
     400),
    ("upload", "stored", dict(post(MULTIPART_TYPE, MULTIPART)[0], UPLOAD_DIR="{store}"),
     MULTIPART, 200),
    ("upload", "stored, then a bad boundary line",
     dict(post(MULTIPART_TYPE, BAD_CLOSE)[0], UPLOAD_DIR="{store}"), BAD_CLOSE, 400),
    ("upload", "file name holding '; x=y'",
     *post(MULTIPART_TYPE, MULTIPART.replace(b'"a.txt"', b'"a; x=y.txt"')), 200),
    ("upload", "part header that does not parse",
     *post(MULTIPART_TYPE, MULTIPART.replace(b'filename="a.txt"', b"filename")), 400),
    ("upload", "body without the boundary", *post(MULTIPART_TYPE, MULTIPART.replace(b"AaB03x", b"x")),
     400),
    ("upload", "part without Content-Disposition",
     *post(MULTIPART_TYPE, b"--AaB03x\r\nContent-Type: text/plain\r\n\r\nx\r\n--AaB03x--"), 400),
    ("upload", "no request method", {}, b"", 500),
]
# With fail_calls.so (--shim): the storing's failures, which no other case
# reaches.  (Valgrind knows no Landlock calls: under it the program runs
# without Landlock.)  The sanitizers' run leaves them out: preloaded,
# fail_calls.so would come before the sanitizer's runtime, which must be
# the first library of the process.
STORED = dict(post(MULTIPART_TYPE, MULTIPART)[0], UPLOAD_DIR="{store}", LD_PRELOAD="{shim}")
SHIM_CASES = [
    ("upload", "a file that cannot be created", dict(STORED, VELTO_FAIL="tmpfile:1:ENOSPC"),
     MULTIPART, 500),
    ("upload", "a file that cannot be written", dict(STORED, VELTO_FAIL="write:1:ENOSPC"),
     MULTIPART, 500),
    ("upload", "a file that cannot be named", dict(STORED, VELTO_FAIL="linkat:0:EIO"), MULTIPART,
     500),
    ("upload", "a temporary name that cannot be renamed",
     dict(STORED, VELTO_FAIL="tmpfile:0:EOPNOTSUPP,renameat2:0:EIO"), MULTIPART, 500),
    ("upload", "no system-call filter", dict(STORED, VELTO_FAIL="seccomp:1:EFAULT"), MULTIPART,
     500),
]


def status_of(output):
    if output.startswith(b"Status: "):
        return int(output[8:11])
    if output.startswith(b"Content-Type: "):
        return 200
    return None


def run(wrapper, programs, shim, case):
    program, what, env, stdin, status = case
    # Each case that stores files gets a directory of its own.
    store = tempfile.mkdtemp(prefix="velto-examples-")
    env = {name: value.replace("{store}", store).replace("{shim}", shim or "")
           for name, value in env.items()}
    checker_env = {name: os.environ[name] for name in CHECKER_ENV if name in os.environ}
    result = subprocess.run(wrapper + [programs[program]], input=stdin,
                            env=dict(env, **checker_env), capture_output=True, timeout=120)
    if result.returncode == SKIP and result.stdout.startswith(b"SKIP:"):
        return result.stdout.decode("utf-8", "replace").strip()
    problems = []
    left = sorted(os.listdir(store))
    shutil.rmtree(store)
    if left != (["a.txt"] if status == 200 and "UPLOAD_DIR" in env else []):
        problems.append("files left in the upload directory: %r" % left)
    if result.returncode != 0:
        problems.append("exit status %d" % result.returncode)
    if status_of(result.stdout) != status:
        problems.append("expected status %d, got output %r" % (status, result.stdout[:200]))
    if problems:
        return "FAIL %s, %s: %s\n%s" % (program, what, "; ".join(problems),
                                        result.stderr.decode("utf-8", "replace"))
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--echo", required=True)
    parser.add_argument("--upload", required=True)
    parser.add_argument("--shim", help="fail_calls.so: the storing's failures too")
    parser.add_argument("wrapper", nargs="*", help="the checker's command, after --")
    args = parser.parse_args()
    programs = {"echo": args.echo, "upload": args.upload}
    cases = CASES + (SHIM_CASES if args.shim else [])

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        failures = [f for f in pool.map(lambda c: run(args.wrapper, programs, args.shim, c),
                                        cases) if f]
    skips = [f for f in failures if f.startswith("SKIP:")]
    if skips:
        print(skips[0])
        return SKIP
    for failure in failures:
        print(failure)
    print("%d of %d cases clean under %s" % (len(cases) - len(failures), len(cases),
                                             "the checker" if args.wrapper else "the sanitizers"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
