#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Runs the example CGI programs under a real web server and talks to it
with curl.

    run_server_test.py --server lighttpd|busybox|nginx|gateway \
        --echo ECHO.CGI --upload UPLOAD.CGI --workdir DIR \
        --echo-source ECHO.C --upload-source UPLOAD.C \
        [--peak-rss PEAK_RSS [--sanitized]] [--emulator=ARG ...] \
        [--memory-limit-upload HOLD_BODY] [--shim FAIL_CALLS.SO] \
        [--short-drain-echo ECHO.CGI]

The server (servers.py) gets a configuration of its own in DIR (emptied
first), listens on 127.0.0.1 on a free port and serves both programs.
The limits the cases go up to, and one past, are read from the programs'
sources: echo.c's MAX_BODY, upload.c's MAX_PARTS and DEFAULT_MAX_BODY, and
MULTIPART_MAX_HEADERS of the multipart.h beside upload.c.

The cases, each a named row of a table, by what they test:
  echo_cases.py    echo.cgi: methods, queries, content types, its body limit
  upload_cases.py  upload.cgi: forms, refused content types, hostile file
                   names, bodies that end early, its limits run directly
  stream_cases.py  refused bodies of any size, chunked bodies, part header
                   rules, the part limit; run directly: body lengths, drains
  store_cases.py   (--shim, fail_calls.so) a part that cannot be named,
                   hidden characters, SIGTERM, SIGKILL and a client leaving
                   in the middle of an upload (lighttpd: each
                   server.stream-request-body mode)
  memory_cases.py  (--peak-rss) upload.cgi's peak memory for 1 MiB and
                   256 MiB; (--memory-limit-upload, a cross build) a 64 MiB
                   upload under QEMU with little guest address space
"gateway" needs no web server: the driver takes the requests itself and
runs each program behind the --emulator command (QEMU, for a cross build)
if one is given; the cases that run the programs directly run with it.

A failing case is reported by its name, with what it sent, what came back
and the lines the server's logs gained meanwhile; the run goes on, and ends
with the names of the failed cases.  Exit status 0 means every case passed.
"""

import argparse
import os
import signal
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import cases  # noqa: E402
import echo_cases  # noqa: E402
import limits  # noqa: E402
import memory_cases  # noqa: E402
import servers  # noqa: E402
import store_cases  # noqa: E402
import stream_cases  # noqa: E402
import upload_cases  # noqa: E402

# What AddressSanitizer, LeakSanitizer and UBSan write on a finding.
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", choices=sorted(servers.SERVERS), required=True)
    parser.add_argument("--echo", required=True)
    parser.add_argument("--upload", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--echo-source", required=True, help="echo.c, for its MAX_BODY")
    parser.add_argument("--upload-source", required=True,
                        help="upload.c, for its MAX_PARTS and DEFAULT_MAX_BODY")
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

    missing = servers.missing(args.server, args.emulator if args.server == "gateway" else [])
    if missing:
        print("SKIP: %s not installed" % ", ".join(missing))
        return 77
    echo_limit, = limits.need(args.echo_source, "MAX_BODY")
    max_parts, default_limit = limits.need(args.upload_source, "MAX_PARTS", "DEFAULT_MAX_BODY")
    # The reader's limit on a part's header block, beside upload.c.
    header_limit, = limits.need(os.path.join(os.path.dirname(args.upload_source), "multipart.h"),
                                "MULTIPART_MAX_HEADERS")

    server, client = servers.prepare(args.server, args.workdir, args.echo, args.upload,
                                     peak_rss=args.peak_rss, emulator=args.emulator,
                                     small_body=echo_limit)

    def cleanup():
        for pid in store_cases.held_pids(server.uploads):
            os.kill(pid, signal.SIGKILL)
        server.reset()

    run = cases.Run(args.server, logs=server.log_files, cleanup=cleanup, alive=server.gone)
    try:
        with run.case("starting %s" % args.server):
            server.start()
        if not run.failed:
            run_all(run, args, server, client, echo_limit, max_parts, default_limit,
                    header_limit)
    except cases.Stopped:
        pass
    finally:
        server.stop()
    run.stopped = None
    # A sanitized build reports into the server's logs, after the answer.
    with run.case("no sanitizer report in the logs"):
        found = [marker for marker in SANITIZER_MARKERS if marker in server.logs()]
        if found:
            raise cases.exchange.Failure("a program reported %r:\n%s"
                                         % (found, server.logs()[-4000:]))
    return run.finish(" (%d requests)%s" % (client.count, server.note))


def run_all(run, args, server, client, echo_limit, max_parts, default_limit, header_limit):
    samples = echo_cases.Samples(client)
    echo_cases.run_cases(run, client, server, samples, echo_limit)
    upload_cases.run_form_cases(run, client, server, samples, echo_limit)
    upload_cases.run_name_cases(run, client, server, max_parts)
    upload_cases.run_early_end_cases(run, client, server)
    stream_cases.run_stream_cases(run, client, server, echo_limit, max_parts)
    if args.shim:
        store_cases.run_server_cases(run, client, server, args.shim)
    if server.measured:
        memory_cases.run_memory_cases(run, server, memory_cases.SANITIZED_MEMORY_BOUND_KIB
                                      if args.sanitized else memory_cases.UPLOAD_MEMORY_BOUND_KIB)
    if args.server == "gateway":
        upload_cases.run_direct_cases(run, args.upload, server, default_limit, header_limit)
        stream_cases.run_stream_direct_cases(run, args.echo, args.upload, server, default_limit)
        stream_cases.run_drain_cases(run, args.echo, args.upload, server, echo_limit)
        if args.short_drain_echo:
            stream_cases.run_stalled_body_case(run, args.short_drain_echo, server, echo_limit)
    if args.memory_limit_upload:
        memory_cases.run_memory_limit_case(run, args.upload, args.memory_limit_upload, server,
                                           default_limit)


if __name__ == "__main__":
    sys.exit(main())
