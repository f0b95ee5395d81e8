#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Runs every CTest test of a build tree whose command is a compiled program
under valgrind's memcheck, and sums up errors and leaks.

    valgrind-ctest.py BUILD_DIR [--jobs N] [--suppressions FILE]...

The list of tests, their commands, working directories and environments come
from `ctest --show-only=json-v1`, so a test added anywhere in the tree is
picked up without being named here.  A test whose command is not an ELF
executable of the build tree (a shell or Python driver) is not run, and neither is one labelled
"no-valgrind"; both are listed at the end.  Each program's valgrind report
goes to BUILD_DIR/valgrind/NAME.PID.log (one per process: death tests and
forked children get their own) and its own output to NAME.out.
"""

import argparse
import concurrent.futures
import glob
import json
import os
import re
import subprocess
import sys
import time

VALGRIND = [
    "valgrind",
    "--tool=memcheck",
    "--leak-check=full",
    "--show-leak-kinds=all",
    "--errors-for-leak-kinds=all",
    "--error-exitcode=1",
    "--num-callers=40",
    "--gen-suppressions=all",
]

# GLib's slice allocator hands out pieces of larger blocks that it keeps for
# reuse, which would hide a leaked GError; plain malloc makes every piece a
# block of its own that memcheck can account for.
GLIB_ENV = {"G_SLICE": "always-malloc", "G_DEBUG": "gc-friendly"}

LEAK_KINDS = ["definitely lost", "indirectly lost", "possibly lost", "still reachable"]


def is_built_program(path, build):
    """True for an ELF executable inside the build tree: a test program of
    this project, not a system interpreter such as sh or python3."""
    real = os.path.realpath(path)
    if os.path.commonpath([real, os.path.realpath(build)]) != os.path.realpath(build):
        return False
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def read_logs(paths):
    """Error count, leaked bytes per kind and suppressed bytes summed over the
    memcheck logs of a program and of the children it forked; and whether
    every log reached its summary."""
    errors, suppressed, complete = 0, 0, bool(paths)
    leaks = dict.fromkeys(LEAK_KINDS, 0)
    for path in paths:
        with open(path, errors="replace") as f:
            text = f.read().replace(",", "")
        found = re.findall(r"ERROR SUMMARY: (\d+) errors", text)
        complete = complete and bool(found)
        errors += sum(int(n) for n in found)
        for kind in LEAK_KINDS:
            leaks[kind] += sum(int(n) for n in re.findall(kind + r": (\d+) bytes", text))
        suppressed += sum(int(n) for n in re.findall(r"suppressed: (\d+) bytes", text))
    return errors, leaks, suppressed, complete


def count_gtests(path):
    """GoogleTest cases run and skipped, from a program's output."""
    try:
        with open(path, errors="replace") as f:
            text = f.read()
    except OSError:
        return 0, 0
    ran = sum(int(n) for n in re.findall(r"\[==========\] (\d+) tests? from .* ran", text))
    skipped = sum(int(n) for n in re.findall(r"\[  SKIPPED \] (\d+) tests?,", text))
    return ran, skipped


def run(test, log_dir, suppressions, timeout):
    name = test["name"]
    props = properties(test)
    command = test["command"]
    env = dict(os.environ)
    env.update(GLIB_ENV)
    for item in props.get("ENVIRONMENT", []):
        key, _, value = item.partition("=")
        env[key] = value
    log_pattern = os.path.join(log_dir, name + ".%p.log")
    for old in glob.glob(os.path.join(log_dir, name + ".*.log")):
        os.remove(old)
    out = os.path.join(log_dir, name + ".out")
    argv = (VALGRIND + ["--suppressions=" + os.path.abspath(s) for s in suppressions] +
            ["--log-file=" + log_pattern] + command)
    start = time.monotonic()
    with open(out, "wb") as output:
        try:
            code = subprocess.run(argv, cwd=props.get("WORKING_DIRECTORY"), env=env,
                                  stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            code = "timeout"
    seconds = time.monotonic() - start
    logs = sorted(glob.glob(os.path.join(log_dir, name + ".*.log")))
    errors, leaks, suppressed, summarised = read_logs(logs)
    passed = code == 0 and errors == 0 and summarised
    if props.get("WILL_FAIL"):
        # An expected failure still must not be a memory error.
        passed = code not in (0, "timeout") and errors == 0 and summarised
    return {"name": name, "passed": passed, "code": code, "errors": errors, "leaks": leaks,
            "suppressed": suppressed, "seconds": seconds, "gtests": count_gtests(out)[0], "skipped": count_gtests(out)[1],
            "logs": logs, "out": out}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--suppressions", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=1800)
    args = parser.parse_args()

    listing = subprocess.run(["ctest", "--test-dir", args.build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    chosen, excluded = [], []
    for test in tests:
        props = properties(test)
        command = test.get("command") or []
        if props.get("DISABLED"):
            excluded.append((test["name"], "disabled"))
        elif "no-valgrind" in props.get("LABELS", []):
            excluded.append((test["name"], "labelled no-valgrind"))
        elif not command or not is_built_program(command[0], args.build):
            what = os.path.basename(command[0]) if command else "no command"
            excluded.append((test["name"], "runs " + what + ", not a test program of the build"))
        else:
            chosen.append(test)
    if not chosen:
        print("error: no test program found in " + args.build, file=sys.stderr)
        return 1

    log_dir = os.path.abspath(os.path.join(args.build, "valgrind"))
    os.makedirs(log_dir, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda t: run(t, log_dir, args.suppressions, args.timeout), chosen))

    totals = dict.fromkeys(LEAK_KINDS, 0)
    for r in results:
        for kind in LEAK_KINDS:
            totals[kind] += r["leaks"][kind]
        leaked = sum(r["leaks"].values())
        status = "ok  " if r["passed"] else "FAIL"
        skipped = f" ({r['skipped']} skipped)" if r["skipped"] else ""
        print(f"{status} {r['name']:<28} {r['gtests']:5} gtests{skipped}  {r['errors']} errors  "
              f"{leaked} bytes leaked  ({r['suppressed']} bytes suppressed)  {r['seconds']:.1f} s")
        if not r["passed"]:
            print(f"     exit {r['code']}; see {' '.join(r['logs'])} and {r['out']}")
    for name, why in excluded:
        print(f"skip {name:<28} {why}")
    failed = sum(not r["passed"] for r in results)
    print("memcheck: " + ", ".join(f"{totals[k]} bytes {k}" for k in LEAK_KINDS) +
          f"; {sum(r['errors'] for r in results)} errors in "
          f"{sum(r['gtests'] for r in results)} GoogleTest cases "
          f"({sum(r['skipped'] for r in results)} of them skipped)")
    print(f"valgrind: {len(results) - failed} passed, {failed} failed, {len(excluded)} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
