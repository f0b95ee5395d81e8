#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Ctrl-C in `make demo`, as a person at a terminal gives it.

    demo_interrupt.py TOP BUILD_DIR BUILD_TYPE

Runs `make demo DEMO_BUILD=BUILD_DIR` in TOP on a pseudo-terminal, as a
top-level make, waits until the demo says it keeps serving, checks that the
page answers, types Ctrl-C (the terminal sends SIGINT to its foreground
process group) and then holds that make ended with status 0 and printed no
error of its own, and that nothing answers on the demo's port any more.
"""
import os
import pty
import re
import select
import signal
import sys
import time
import urllib.error
import urllib.request


def read_until(fd, seen, pattern, deadline):
    """Reads the terminal until pattern matches what it printed; returns
    (match or None, all output so far)."""
    while time.monotonic() < deadline:
        m = re.search(pattern, seen)
        if m:
            return m, seen
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the other side of the terminal closed
                break
            if not chunk:
                break
            seen += chunk.decode("utf-8", "replace")
    return re.search(pattern, seen), seen


def answers(url):
    try:
        with urllib.request.urlopen(url, timeout=2) as response:
            return response.status
    except urllib.error.HTTPError as e:
        return e.code
    except OSError:
        return None


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    top, build, build_type = sys.argv[1:]
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    argv = ["make", "--no-print-directory", "demo", "DEMO_BUILD=" + os.path.abspath(build),
            "BUILD_TYPE=" + build_type]
    pid, fd = pty.fork()
    if pid == 0:
        # As a terminal's shell starts a command: the signals with their
        # default actions, none blocked.  Started from a background job of a
        # non-interactive shell (nohup make ... &), this process has SIGINT
        # and SIGQUIT ignored, and an ignored signal stays ignored across
        # exec: Ctrl-C would reach no one that a person at a terminal has.
        for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP,
                       signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGPIPE):
            signal.signal(number, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_SETMASK, [])
        os.chdir(top)
        os.execvpe(argv[0], argv, env)

    failures = []
    m, seen = read_until(fd, "", r"Press Ctrl-C to stop\.", time.monotonic() + 300)
    url = re.search(r"serves the demo page at (http://127\.0\.0\.1:\d+/)", seen)
    if not m or not url:
        failures.append("make demo did not reach its serving state")
    else:
        if answers(url.group(1)) != 200:
            failures.append("the demo page did not answer before Ctrl-C")
        os.write(fd, b"\x03")
    _, seen = read_until(fd, seen, r"(?!)", time.monotonic() + 30)
    status = None
    for _ in range(300):
        done, wait_status = os.waitpid(pid, os.WNOHANG)
        if done:
            status = wait_status
            break
        time.sleep(0.1)
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        failures.append("make demo did not end within 30 s of Ctrl-C")
    elif os.waitstatus_to_exitcode(status) != 0:
        failures.append("make demo ended with %d, not 0" % os.waitstatus_to_exitcode(status))
    # What the demo printed last may still wait in the terminal.
    _, seen = read_until(fd, seen, r"(?!)", time.monotonic() + 1)
    if "make: ***" in seen:
        failures.append("make reported an error")
    if "demo: server stopped." not in seen:
        failures.append("the demo did not say that it stopped the server")
    if url and answers(url.group(1)) is not None:
        failures.append("the server still answers after Ctrl-C")
    os.close(fd)

    tail = "\n".join(seen.replace("\r", "").splitlines()[-6:])
    if failures:
        print("demo-interrupt: FAIL " + "; ".join(failures) + "\n  its last lines:\n" + tail)
        return 1
    print("demo-interrupt: ok   Ctrl-C in make demo stops the server, make ends with 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
