# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Named cases that go on after a failure.

    run = cases.Run("gateway", logs=server.log_files, cleanup=server.clear_uploads)
    with run.case("echo: GET with a query"):
        ...                      # requests through exchange.py, checks
    return run.finish()          # 0, or 1 once every case has been run

A case that raises (a Failure of its checks, or anything else) is reported
at once by its name, with what it sent and what came back (exchange.py's
TRANSCRIPT, the last exchanges of the case) and the lines the server's logs
gained meanwhile, trimmed; the cleanup runs, and the next case goes on.
finish() prints the count and the names of the failed cases."""

import os
import sys
import time
import traceback

import exchange

# How much of a failing case a report shows: its last exchanges, the last
# lines each log gained, the characters of a reason.
SHOWN_EXCHANGES = 3
SHOWN_LOG_LINES = 12


class Run:
    def __init__(self, where, logs=None, cleanup=None, alive=None):
        self.where = where
        self.logs = logs or (lambda: [])
        self.cleanup = cleanup
        self.alive = alive
        self.passed = 0
        self.failed = []
        self.started = time.monotonic()
        self.stopped = None

    def case(self, name):
        return _Case(self, name)

    def cases(self, rows, body):
        """Runs body(row) as the case named row[0] for each row of a table."""
        for row in rows:
            with self.case(row[0]):
                body(row)

    def _offsets(self):
        out = {}
        for path in self.logs():
            try:
                out[path] = os.path.getsize(path)
            except OSError:
                out[path] = 0
        return out

    def _report(self, name, error, offsets):
        lines = ["FAIL %s: %s" % (self.where, name)]
        for sent, got in exchange.TRANSCRIPT[-SHOWN_EXCHANGES:]:
            lines.append("  sent: %s" % sent)
            lines.append("  got:  %s" % got)
        if isinstance(error, (exchange.Failure, AssertionError)):
            lines.append("  why:  %s" % error)
        else:
            lines.append("  why:  %s: %s" % (type(error).__name__, error))
            tb = traceback.format_exception(type(error), error, error.__traceback__)
            lines.extend("        " + line for line in "".join(tb[-4:]).rstrip().split("\n"))
        for path in self.logs():
            try:
                with open(path, "rb") as f:
                    f.seek(offsets.get(path, 0))
                    new = f.read().decode("utf-8", "replace").splitlines()
            except OSError:
                continue
            if new:
                lines.append("  %s, %d new line%s%s:" % (
                    os.path.basename(path), len(new), "" if len(new) == 1 else "s",
                    ", the last %d" % SHOWN_LOG_LINES if len(new) > SHOWN_LOG_LINES else ""))
                lines.extend("    " + line[:300] for line in new[-SHOWN_LOG_LINES:])
        print("\n".join(lines), flush=True)

    def finish(self, note=""):
        seconds = time.monotonic() - self.started
        total = self.passed + len(self.failed)
        if self.failed:
            print("%s: %d of %d cases failed in %.2f s%s:\n%s" % (
                self.where, len(self.failed), total, seconds, note,
                "\n".join("  " + name for name in self.failed)))
            return 1
        print("%s: %d cases passed in %.2f s%s" % (self.where, total, seconds, note))
        return 0


class _Case:
    def __init__(self, run, name):
        self.run, self.name = run, name

    def __enter__(self):
        if self.run.stopped:
            raise Stopped(self.run.stopped)
        del exchange.TRANSCRIPT[:]
        self.offsets = self.run._offsets()
        return self

    def __exit__(self, kind, error, tb):
        if error is None:
            self.run.passed += 1
            return False
        if kind in (KeyboardInterrupt, SystemExit, Stopped):
            return False
        self.run.failed.append(self.name)
        self.run._report(self.name, error, self.offsets)
        if self.run.cleanup is not None:
            try:
                self.run.cleanup()
            except Exception as e:  # the next case reports what is left
                print("  (cleaning up after it: %s)" % e)
        # A server that has gone fails every later case the same way.
        if self.run.alive is not None:
            gone = self.run.alive()
            if gone:
                self.run.stopped = gone
                print("%s: %s; the cases after %r are not run" % (self.run.where, gone,
                                                                 self.name))
        sys.stdout.flush()
        return True


class Stopped(Exception):
    pass
