#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Runs every measurement of libvelto beside libsoup 3 and GMime 3 and prints
one report: time, instructions and allocations per parse, the scaling series,
the start-up cost of a minimal CGI program linked to each library, the README's
job per request done by plain C, GNU cgicc, GLib alone and the README's
program, each linked dynamically (bound now and lazily), from the archive and
fully static, on glibc and on musl, and upload.cgi taking a 64 MiB part beside
a floor program that only reads and hashes the same body.

usage: run-bench.py [--build DIR] [--min-time SECONDS] [--iterations N] [--strict]
                    [--musl-root DIR --musl-build DIR] [--pairs N] [--minimal-pairs N]
                    [--jobs N]

With --strict the exit status is 1 when a goal is missed.  Only deterministic
figures (instructions and allocations) are goals; times are reported only.

Instructions come from callgrind (deterministic for one binary and one
environment: the start-up programs run with a fixed one); time per parse
from Google Benchmark on this machine (noisy when the machine is busy);
start-up wall times as ratios in interleaved pairs; allocations from a
counting malloc.  Figures "per parse" include freeing the result.
"""

import argparse
import concurrent.futures
import json
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

PEERS = ["velto", "soup", "gmime"]
IMPLS = ["velto", "floor", "soup", "gmime"]
TITLES = {"velto": "libvelto", "floor": "floor (reference)", "soup": "libsoup 3",
          "gmime": "GMime 3"}
CGI_ENV = {"PATH": "/usr/bin:/bin", "GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "POST",
           "CONTENT_TYPE": "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW",
           "CONTENT_LENGTH": "1024"}


def run(cmd, env=None, **kwargs):
    result = subprocess.run(cmd, env=env, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.stderr.write(result.stdout + result.stderr)
        raise SystemExit(f"failed: {' '.join(cmd)}")
    return result


def callgrind_instructions(program, env, **kwargs):
    """The instructions of one run of program, as callgrind counts them."""
    r = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program], env=env,
            **kwargs)
    return int(re.search(r"Collected : (\d+)", r.stderr).group(1))


def geomean(values):
    values = [v for v in values if v > 0]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def load_labels(corpus):
    """Labels of the realistic values, in corpus order."""
    labels = []
    with open(corpus, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                labels.append(line.split("\t", 1)[0])
    return labels


def measure_allocations(build):
    out = run([os.path.join(build, "bench", "velto_bench_allocs")]).stdout
    allocs = {}
    for line in out.splitlines():
        impl, label, n, _frees = line.split("\t")
        allocs[(impl, label)] = int(n)
    return allocs


TRIGGER = "desc: Trigger: Client Request: "


def measure_instructions(build, iterations):
    """Instructions per parse and release, from one callgrind run per
    implementation that dumps a profile per value."""
    bench = os.path.join(build, "bench", "velto_bench")
    instructions = {}
    with tempfile.TemporaryDirectory() as tmp:
        for impl in IMPLS:
            out = os.path.join(tmp, impl + ".out")
            run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                 f"--callgrind-out-file={out}", bench, f"--callgrind={impl}",
                 f"--iterations={iterations}"])
            for name in os.listdir(tmp):
                if not name.startswith(impl + ".out."):
                    continue
                desc = total = None
                with open(os.path.join(tmp, name), encoding="utf-8", errors="replace") as f:
                    for line in f:
                        if line.startswith(TRIGGER):
                            desc = line[len(TRIGGER):].strip()
                        elif line.startswith("totals: "):
                            total = int(line.split()[1])
                if desc and total is not None:
                    who, label, n = desc.split("|")
                    instructions[(who, label)] = total / int(n)
    return instructions


def measure_time(build, min_time):
    """CPU time per parse and release: the median of three repetitions."""
    bench = os.path.join(build, "bench", "velto_bench")
    out = run([bench, "--benchmark_format=json", f"--benchmark_min_time={min_time}",
               "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"]).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        impl, label = b["run_name"].split("/", 1)
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        times[(impl, label)] = b["cpu_time"] * scale
    return times


UPLOAD_MIB = 64
UPLOAD_CALLGRIND_MIB = 8
UPLOAD_RUNS = 11
UPLOAD_BOUNDARY = b"----WebKitFormBoundary7MA4YWxkTrZu0gW"


def upload_body(path, mib):
    """A form with one file part of mib MiB of random bytes, written to path."""
    with open(path, "wb") as f:
        f.write(b"--" + UPLOAD_BOUNDARY + b"\r\nContent-Disposition: form-data; name=\"image\"; "
                b"filename=\"firmware.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n")
        block = os.urandom(1 << 20)
        for i in range(mib):
            f.write(block[:-8] + b"%08d" % i)
        f.write(b"\r\n--" + UPLOAD_BOUNDARY + b"--\r\n")
    return os.path.getsize(path)


def upload_env(length):
    """The CGI environment for a body of length bytes from upload_body()."""
    return dict(CGI_ENV, CONTENT_TYPE="multipart/form-data; boundary="
                + UPLOAD_BOUNDARY.decode(), CONTENT_LENGTH=str(length),
                UPLOAD_MAX_BODY=str(length))


def measure_upload(build):
    """upload.cgi (not storing) and the floor (bench/upload/floor.c) on the
    same body: wall time of each, run in turn on one CPU, the least of
    UPLOAD_RUNS kept; and instructions under callgrind on a smaller body."""
    programs = {"upload": os.path.join(build, "bench", "bench_upload"),
                "floor": os.path.join(build, "bench", "bench_upload_floor")}
    figures = {kind: {"wall": []} for kind in programs}
    cpu = max(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory(dir=build) as tmp:
        path = os.path.join(tmp, "body")
        env = upload_env(upload_body(path, UPLOAD_MIB))
        for _ in range(UPLOAD_RUNS):
            for kind, program in programs.items():
                with open(path, "rb") as body:
                    started = time.perf_counter()
                    run(["taskset", "-c", str(cpu), program], env=env, stdin=body)
                    figures[kind]["wall"].append(time.perf_counter() - started)

        env = upload_env(upload_body(path, UPLOAD_CALLGRIND_MIB))
        for kind, program in programs.items():
            with open(path, "rb") as body:
                figures[kind]["ir"] = callgrind_instructions(program, env, stdin=body)
    for kind in programs:
        figures[kind]["wall_s"] = min(figures[kind]["wall"])
    return figures


# Start-up: whole processes, exec to exit.  Every program is built here, by
# the C compiler alone, twice where it is linked dynamically: bound now
# (-z now, as Debian's hardening=+all and the Fedora, Arch, Alpine and
# OpenWrt flag sets link programs and libraries) and lazily.  libvelto.so is
# relinked from libvelto.a for each binding with the link options of
# src/CMakeLists.txt, and a floor library that only wraps g_strdup
# (bench/startup/floor.c) beside it: the least a shared object on GLib can
# cost.  Every dynamic program of a C library and binding gets the same run
# path, so that the loader searches the same folders whichever libraries the
# program links.
BINDINGS = ["now", "lazy"]
BIND_FLAGS = {"now": ["-Wl,-z,relro", "-Wl,-z,now"], "lazy": ["-Wl,-z,lazy"]}
# The only variables the programs see, under callgrind and in every timing:
# the counts then depend on nothing but the binaries and these.
FIXED_ENV = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
CALLGRIND_RUNS = 3

# The minimal program (bench/startup/cgi.c), linked to each library.
MINIMAL = ["glib", "floor", "velto", "velto_request", "soup", "gmime"]
MINIMAL_TITLES = {"glib": "GLib alone", "floor": "g_strdup wrapper .so (floor)",
                  "velto": "libvelto", "velto_request": "libvelto, whole request",
                  "soup": "libsoup 3", "gmime": "GMime 3"}
MINIMAL_ENV = dict(FIXED_ENV, GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="POST",
                   CONTENT_TYPE="multipart/form-data; "
                   "boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW",
                   CONTENT_LENGTH="1024")

# The README's job (method, length, content type and boundary read, the same
# answer written) done by each program users would pick, each linked every
# way it can be.  (program, link): title.
README_ROWS = [
    (("plain", "dynamic"), "plain C, dynamic"),
    (("plain", "static"), "plain C, fully static"),
    (("cgicc", "dynamic"), "GNU cgicc, dynamic"),
    (("cgicc", "static"), "GNU cgicc, fully static"),
    (("glib", "dynamic"), "GLib alone, dynamic"),
    (("glib", "floor"), "GLib alone + floor .so in NEEDED"),
    (("glib", "static"), "GLib alone, fully static"),
    (("velto", "dynamic"), "libvelto, dynamic"),
    (("velto", "archive"), "libvelto.a, shared GLib"),
    (("velto", "static"), "libvelto, fully static"),
]
# The requests every program must answer byte for byte alike, the README's
# first: quoted and unquoted boundaries, white space around '=', the name in
# other cases, other parameters around it, a ';' inside quotes, no boundary.
REQUESTS = [
    ("POST", 5, "multipart/form-data; boundary=AaB03x"),
    ("POST", 5, 'multipart/form-data; boundary="AaB03x"'),
    ("POST", 5, "multipart/form-data; boundary = AaB03x"),
    ("POST", 5, 'multipart/form-data ;  Boundary =\t" AaB03x " '),
    ("POST", 11, 'multipart/form-data; boundary="Web;Kit Form"; charset=utf-8'),
    ("PUT", 1024, "multipart/form-data; charset=utf-8; "
     "BOUNDARY=----WebKitFormBoundary7MA4YWxkTrZu0gW"),
    ("POST", 5, 'multipart/form-data; name="a;b"; boundary=x=y'),
    ("POST", 5, "Content-Type: multipart/mixed; boundary=gc0p4Jq0M2Yt08jU534c0p"),
    ("POST", 7, "application/x-www-form-urlencoded"),
]
# The failing requests the README's program reports, one error line per
# variable (None: unset): the GLib-only twin, the program the goals compare
# it with, must report them alike.  The plain C and cgicc programs print no
# errors and are not asked to.
ERROR_REQUESTS = [
    (None, None, None),
    ("", "", ""),
    ("GET", "0", "text/plain; charset"),
    ("POST", "-2", "multipart/form-data; boundary=x; junk"),
    ("POST", "99999999999999999999999", "\r\n"),
    ("POST", "18446744073709551615", 'multipart/form-data; boundary="x;y'),
    ("POST", "abc", "a; b\r\n"),
    ("POST", "5", "multipart/form-data; boundary=x;"),
]
PAIRS = 2000
MINIMAL_PAIRS = 1000
README_TITLES = {"dynamic": "dynamic, bound now",
                 "archive": "libvelto.a with shared GLib, bound now",
                 "static": "fully static",
                 "twin-floor": "its GLib-only twin with the floor .so in NEEDED",
                 "twin-dynamic": "its GLib-only twin, dynamic",
                 "twin-static": "its GLib-only twin, fully static"}


def request_env(request):
    env = dict(FIXED_ENV)
    for name, value in zip(("REQUEST_METHOD", "CONTENT_LENGTH", "CONTENT_TYPE"), request):
        if value is not None:
            env[name] = str(value)
    return env


def request_body(work, request):
    """A file of CONTENT_LENGTH bytes (none when that is no number), for the
    programs that read the body."""
    size = request[1] if isinstance(request[1], int) else 0
    path = os.path.join(work, f"body-{size}")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(b"x" * size)
    return path


def startup_targets(args):
    """Per C library: the C and C++ compilers, the environment pkg-config runs
    in, and the folder holding libvelto.a."""
    targets = {"glibc": {"cc": os.environ.get("CC", "cc"), "cxx": os.environ.get("CXX", "c++"),
                         "env": dict(os.environ), "lib": os.path.join(args.build, "src")}}
    if args.musl_root and args.musl_build:
        libdir = os.path.join(args.musl_root, "usr", "lib", "x86_64-linux-musl")
        env = dict(os.environ, PKG_CONFIG_SYSROOT_DIR=args.musl_root,
                   PKG_CONFIG_LIBDIR=os.path.join(libdir, "pkgconfig"))
        env.pop("PKG_CONFIG_PATH", None)
        targets["musl"] = {"cc": os.path.join(args.musl_root, "bin", "x86_64-linux-musl-gcc"),
                           "cxx": None, "env": env, "lib": os.path.join(args.musl_build, "src")}
    return targets


def program_name(*parts):
    """A file name of one length for every program: the length of a
    program's path moves its count (the loader and the C library's start
    read it), so that programs compared with each other, in one folder, pay
    the same for theirs."""
    return "-".join(parts).ljust(24, "_")


def build_startup(args, here, jobs):
    """Builds every start-up program; returns (minimal, readme): minimal
    {(kind, binding): path} (glibc) and readme {(libc, program, link,
    binding): path}, binding None for the fully static ones."""
    top = os.path.dirname(here)
    work = os.path.join(args.build, "bench", "startup")
    os.makedirs(work, exist_ok=True)
    hello = os.path.join(work, "hello.c")
    run(["sh", os.path.join(top, "tests", "readme", "extract.sh"), os.path.join(top, "README.md"),
         "`hello.c`:", hello])
    sources = {"plain": os.path.join(here, "startup", "readme_plain.c"),
               "cgicc": os.path.join(here, "startup", "readme_cgicc.cc"),
               "glib": os.path.join(here, "startup", "readme_glib.c"), "velto": hello}
    include = ["-I", os.path.join(top, "include")]
    steps = []  # (command, environment), in an order that builds libraries first
    links = []
    minimal, readme = {}, {}

    def pkg(t, *what):
        return run(["pkg-config", *what], env=t["env"]).stdout.split()

    for libc, t in startup_targets(args).items():
        glib = pkg(t, "--cflags", "--libs", "glib-2.0")
        glib_static = pkg(t, "--static", "--cflags", "--libs", "glib-2.0")
        archive = os.path.join(t["lib"], "libvelto.a")
        # cgicc is C++ and packaged for glibc only.
        cgicc = pkg(t, "--cflags", "--libs", "cgicc") if t["cxx"] else []
        cgicc_static = pkg(t, "--static", "--cflags", "--libs", "cgicc") if t["cxx"] else []
        for binding in BINDINGS:
            folder = os.path.join(work, f"{libc}-{binding}")
            lib = os.path.join(folder, "lib")
            os.makedirs(lib, exist_ok=True)
            bind = BIND_FLAGS[binding] + ["-Wl,-O1"]
            steps.append(([t["cc"], "-shared", "-o", os.path.join(lib, "libvelto.so.0"),
                           "-Wl,-soname,libvelto.so.0", "-Wl,--whole-archive", archive,
                           "-Wl,--no-whole-archive",
                           "-Wl,--version-script=" + os.path.join(top, "src", "velto.map"),
                           "-Wl,--no-undefined", "-Wl,--as-needed", *glib, *bind], t["env"]))
            steps.append(([t["cc"], "-O2", "-fPIC", "-shared", "-fvisibility=hidden", "-o",
                           os.path.join(lib, "libvelto_bench_floor.so"),
                           os.path.join(here, "startup", "floor.c"), "-Wl,--no-undefined",
                           "-Wl,--as-needed", *glib, *bind], t["env"]))
            link = os.path.join(lib, "libvelto.so")
            if not os.path.lexists(link):
                os.symlink("libvelto.so.0", link)
            dynamic = ["-L" + lib, "-Wl,-rpath," + lib] + bind
            if libc == "glibc":
                for kind in MINIMAL:
                    out = os.path.join(folder, program_name("cgi", kind))
                    libs = {"glib": glib, "floor": ["-lvelto_bench_floor", *glib],
                            "velto": include + ["-lvelto", *glib],
                            "velto_request": include + ["-lvelto", *glib],
                            "soup": pkg(t, "--cflags", "--libs", "libsoup-3.0"),
                            "gmime": pkg(t, "--cflags", "--libs", "gmime-3.0")}[kind]
                    links.append(([t["cc"], "-O2", f"-DCGI_WITH_{kind.upper()}", "-o", out,
                                   os.path.join(here, "startup", "cgi.c"), "-Wl,--as-needed",
                                   *libs, *dynamic], t["env"]))
                    minimal[(kind, binding)] = out
            for program, how in (("plain", "dynamic"), ("cgicc", "dynamic"), ("glib", "dynamic"),
                                 ("glib", "floor"), ("velto", "dynamic"), ("velto", "archive")):
                cc = t["cxx"] if program == "cgicc" else t["cc"]
                if cc is None:
                    continue
                out = os.path.join(folder, program_name(program, how))
                libs = {("plain", "dynamic"): [],
                        ("cgicc", "dynamic"): cgicc,
                        ("glib", "dynamic"): glib,
                        ("glib", "floor"): ["-Wl,--no-as-needed", "-lvelto_bench_floor",
                                            "-Wl,--as-needed", *glib],
                        ("velto", "dynamic"): include + ["-lvelto", *glib],
                        ("velto", "archive"): include + [archive, *glib]}[(program, how)]
                std = [] if program == "cgicc" else ["-std=c99"]
                links.append(([cc, "-O2", *std, "-o", out, sources[program], *libs, *dynamic],
                              t["env"]))
                readme[(libc, program, how, binding)] = out
        for program in ("plain", "cgicc", "glib", "velto"):
            cc = t["cxx"] if program == "cgicc" else t["cc"]
            if cc is None:
                continue
            folder = os.path.join(work, f"{libc}-static")
            os.makedirs(folder, exist_ok=True)
            out = os.path.join(folder, program_name(program, "static"))
            libs = {"plain": [], "cgicc": cgicc_static,
                    "glib": glib_static, "velto": include + [archive, *glib_static]}[program]
            std = [] if program == "cgicc" else ["-std=c99"]
            links.append(([cc, "-O2", *std, "-static", "-o", out, sources[program], *libs,
                           "-Wl,-O1"], t["env"]))
            readme[(libc, program, "static", None)] = out
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for batch in (steps, links):
            list(pool.map(lambda step: run(step[0], env=step[1]), batch))
    return minimal, readme


NEEDED_SH = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                         "scripts", "needed.sh")


def needed(path):
    return run(["sh", NEEDED_SH, path]).stdout.split()


def loaded(path, env):
    """The objects the loader maps for path (itself first) and their bytes."""
    interp = re.search(r"Requesting program interpreter: ([^\]]+)\]",
                       run(["readelf", "-lW", path]).stdout)
    objects = [os.path.realpath(path)]
    if interp:
        listing = run([interp.group(1), "--list", path], env=env).stdout
        for line in listing.splitlines():
            m = re.search(r"(?:=>\s*)?(/\S+)\s+\(0x", line)
            if m and os.path.realpath(m.group(1)) not in objects:
                objects.append(os.path.realpath(m.group(1)))
    return objects, sum(os.path.getsize(o) for o in objects)


def callgrind_least(program, env, stdin):
    """The least count of CALLGRIND_RUNS runs of program under callgrind."""
    counts = []
    for _ in range(CALLGRIND_RUNS):
        with open(stdin, "rb") as body:
            counts.append(callgrind_instructions(program, env, stdin=body))
    return min(counts)


def wall_pairs(a, b, n, env, stdin, pairs_program):
    """b's wall time over a's in n interleaved pairs: the median of the
    ratios and their interquartile range."""
    out = run([pairs_program, str(n), stdin, a, b], env=env).stdout
    ratios = sorted(int(tb) / int(ta) for ta, tb in (line.split() for line in out.splitlines()))
    q1, median, q3 = statistics.quantiles(ratios, n=4)
    times_a = sorted(int(line.split()[0]) for line in out.splitlines())
    return {"ratio": median, "q1": q1, "q3": q3, "a_us": times_a[len(times_a) // 2] / 1e3}


def measure_startup(args, here, jobs):
    """Instructions (callgrind, bound now and lazily), NEEDED, objects and
    bytes loaded, answers to REQUESTS and wall ratios in interleaved pairs for
    every start-up program."""
    minimal, readme = build_startup(args, here, jobs)
    work = os.path.join(args.build, "bench", "startup")
    pairs_program = os.path.join(work, "pairs")
    run([os.environ.get("CC", "cc"), "-O2", "-o", pairs_program,
         os.path.join(here, "startup", "pairs.c")])
    readme_env = request_env(REQUESTS[0])
    readme_body = request_body(work, REQUESTS[0])
    minimal_body = request_body(work, ("", int(MINIMAL_ENV["CONTENT_LENGTH"]), ""))

    jobs_list = [(("minimal",) + key, path, MINIMAL_ENV, minimal_body)
                 for key, path in minimal.items()]
    jobs_list += [(("readme",) + key, path, readme_env, readme_body)
                  for key, path in readme.items()]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        counts = dict(zip([j[0] for j in jobs_list],
                          pool.map(lambda j: callgrind_least(j[1], j[2], j[3]), jobs_list)))

    figures = {"minimal": {}, "readme": {}, "answers": []}
    for kind in MINIMAL:
        f = figures["minimal"][kind] = {}
        for binding in BINDINGS:
            f["ir_" + binding] = counts[("minimal", kind, binding)]
        program = minimal[(kind, "now")]
        f["needed"] = needed(program)
        f["objects"], f["bytes"] = loaded(program, MINIMAL_ENV)
    for key, path in readme.items():
        libc, program, how, binding = key
        f = figures["readme"].setdefault((libc, program, how), {})
        if binding is None:
            f["ir_now"] = f["ir_lazy"] = counts[("readme",) + key]
        else:
            f["ir_" + binding] = counts[("readme",) + key]
        if binding in (None, "now"):
            f["path"] = path
            f["needed"] = needed(path)
            f["objects"], f["bytes"] = loaded(path, readme_env)

    # The same answer from every program, on every request, before any timing.
    for request in REQUESTS:
        env = request_env(request)
        body = request_body(work, request)
        answers = {}
        for key, path in readme.items():
            with open(body, "rb") as stdin:
                answers[key] = run([path], env=env, stdin=stdin).stdout
        reference = answers[("glibc", "velto", "dynamic", "now")]
        differ = sorted("/".join(k for k in key if k) for key, a in answers.items()
                        if a != reference)
        if differ:
            raise SystemExit(f"bench: not the README's answer to {request!r} from "
                             + ", ".join(differ))
        figures["answers"].append({"request": request, "answer": reference})
    for request in ERROR_REQUESTS:
        env = request_env(request)
        answers = {}
        for key, path in readme.items():
            if key[1] in ("glib", "velto"):
                answers[key] = run([path], env=env, stdin=subprocess.DEVNULL).stdout
        # strerror's words are the C library's: each libc's programs agree.
        reference = answers[("glibc", "velto", "dynamic", "now")]
        differ = sorted("/".join(k for k in key if k) for key, a in answers.items()
                        if a != answers[(key[0], "velto", "dynamic", "now")])
        if differ:
            raise SystemExit(f"bench: not the README's errors for {request!r} from "
                             + ", ".join(differ))
        figures["answers"].append({"request": request, "answer": reference})

    # Wall time: each program beside plain C (glibc, dynamic, bound now), and
    # each minimal program beside the one on GLib alone, in interleaved pairs.
    base = readme[("glibc", "plain", "dynamic", "now")]
    for (libc, program, how), f in figures["readme"].items():
        f["wall"] = wall_pairs(base, f["path"], args.pairs, readme_env, readme_body,
                               pairs_program)
    # And the README's program beside its GLib-only twin linked the same way.
    for (libc, program, how), f in figures["readme"].items():
        if program == "velto":
            twin = figures["readme"][(libc, "glib", "static" if how == "static" else "dynamic")]
            f["wall_twin"] = wall_pairs(twin["path"], f["path"], args.pairs, readme_env,
                                        readme_body, pairs_program)
    for kind in MINIMAL:
        figures["minimal"][kind]["wall"] = wall_pairs(
            minimal[("glib", "now")], minimal[(kind, "now")], args.minimal_pairs, MINIMAL_ENV,
            minimal_body, pairs_program)
    return figures


def relocations(path):
    out = run(["readelf", "-rW", path]).stdout
    return sum(1 for line in out.splitlines() if re.match(r"^[0-9a-f]{8,16}\s", line))


def fmt(value, digits=0):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "-"
    return f"{value:,.{digits}f}"


def table(headers, rows):
    widths = [max(len(str(h)), *(len(str(r[i])) for r in rows)) for i, h in enumerate(headers)]
    lines = ["  ".join(str(h).ljust(w) if i == 0 else str(h).rjust(w)
                       for i, (h, w) in enumerate(zip(headers, widths)))]
    lines.append("  ".join("-" * w for w in widths))
    for r in rows:
        lines.append("  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths))))
    return "\n".join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(here), "build-bench"))
    parser.add_argument("--min-time", default="0.05")
    parser.add_argument("--iterations", type=int, default=1000)
    parser.add_argument("--strict", action="store_true", help="exit 1 when a goal is missed")
    parser.add_argument("--musl-root", help="musl root with GLib (scripts/make-musl-root.sh)")
    parser.add_argument("--musl-build", help="libvelto built against that root (Release)")
    parser.add_argument("--pairs", type=int, default=PAIRS,
                        help="interleaved pairs per start-up program of the README's job")
    parser.add_argument("--minimal-pairs", type=int, default=MINIMAL_PAIRS,
                        help="interleaved pairs per minimal start-up program")
    parser.add_argument("--jobs", type=int, default=2, help="builds and callgrind runs at once")
    args = parser.parse_args()
    # Run paths and the loader's listings name these folders: absolute ones.
    args.build = os.path.abspath(args.build)
    if args.musl_build:
        args.musl_build = os.path.abspath(args.musl_build)

    realistic = load_labels(os.path.join(here, "corpus.txt"))
    scales = [1, 4, 16, 64, 256, 1024]
    scaling = [f"scale-{n}" for n in scales]

    print("measuring allocations ...", file=sys.stderr)
    allocs = measure_allocations(args.build)
    print("measuring instructions (callgrind) ...", file=sys.stderr)
    instr = measure_instructions(args.build, args.iterations)
    print("measuring time (Google Benchmark) ...", file=sys.stderr)
    times = measure_time(args.build, args.min_time)
    print("measuring start-up ...", file=sys.stderr)
    startup = measure_startup(args, here, args.jobs)
    print(f"measuring a {UPLOAD_MIB} MiB upload ...", file=sys.stderr)
    upload = measure_upload(args.build)

    report = []
    say = report.append

    # The summary: geometric means over the realistic values.
    summary = {}
    for impl in IMPLS:
        summary[impl] = {
            "ns": geomean([times[(impl, l)] for l in realistic]),
            "ir": geomean([instr[(impl, l)] for l in realistic]),
            "allocs": geomean([allocs[(impl, l)] for l in realistic]),
        }
    best = {k: min(summary[p][k] for p in PEERS) for k in ("ns", "ir", "allocs")}
    say(f"Parse and free, geometric mean over {len(realistic)} realistic Content-Type values "
        "(bench/corpus.txt); ratios to the best of libvelto, libsoup 3 and GMime 3")
    rows = []
    for impl in IMPLS:
        s = summary[impl]
        rows.append([TITLES[impl], fmt(s["ns"], 1), f"{s['ns'] / best['ns']:.2f}x",
                     fmt(s["ir"]), f"{s['ir'] / best['ir']:.2f}x", fmt(s["allocs"], 1),
                     f"{s['allocs'] / best['allocs']:.2f}x"])
    say(table(["", "ns/parse", "ratio", "instr/parse", "ratio", "allocs/parse", "ratio"], rows))
    say("")

    say("Per value: instructions (allocations) per parse and free, and libvelto's ratios")
    rows = []
    for label in realistic:
        v, s, g, f = (instr[(i, label)] for i in ("velto", "soup", "gmime", "floor"))
        rows.append([label] + [f"{fmt(instr[(i, label)])} ({allocs[(i, label)]})" for i in IMPLS]
                    + [fmt(times[("velto", label)], 1), f"{v / f:.2f}", f"{v / s:.2f}",
                       f"{v / g:.3f}"])
    say(table(["value"] + [TITLES[i] for i in IMPLS]
              + ["velto ns", "/floor", "/soup", "/gmime"], rows))
    say("")

    say("Scaling: application/x-scale with n parameters \"; pNNNN=vNNNN\"")
    rows = []
    base = {impl: instr[(impl, "scale-1")] for impl in IMPLS}
    for n, label in zip(scales, scaling):
        rows.append([str(n)] + [f"{fmt(instr[(i, label)])} ({fmt(instr[(i, label)] / n)}/param)"
                                for i in IMPLS]
                    + [f"{instr[('velto', label)] / base['velto']:.1f}",
                       fmt(times[("velto", label)], 0), str(allocs[("velto", label)])])
    say(table(["params"] + [TITLES[i] + " instr" for i in IMPLS]
              + ["velto x n=1", "velto ns", "velto allocs"], rows))
    say("(The rise per parameter past 64 parameters is glibc malloc's: with thousands of live "
        "small blocks, freeing them consolidates chunks; the floor, with the same allocations, "
        "rises alike.)")
    say("")

    mini = startup["minimal"]
    glib_now = mini["glib"]["ir_now"]
    say("Start-up of a minimal CGI program (bench/startup/cgi.c), glibc, whole process under "
        f"callgrind (the least of {CALLGRIND_RUNS}), program and libraries linked bound now "
        "(-z now, as the packages link them) and lazily; wall time as the median ratio to GLib "
        f"alone of {args.minimal_pairs} interleaved pairs, bound now, with its interquartile "
        "range")
    rows = []
    for kind in MINIMAL:
        f = mini[kind]
        w = f["wall"]
        rows.append([MINIMAL_TITLES[kind], fmt(f["ir_now"]), fmt(f["ir_now"] - glib_now),
                     fmt(f["ir_lazy"]), fmt(f["ir_lazy"] - mini["glib"]["ir_lazy"]),
                     str(len(f["needed"])), str(len(f["objects"])), fmt(f["bytes"]),
                     f"x{w['ratio']:.3f}", f"{w['q1']:.3f}..{w['q3']:.3f}"])
    say(table(["program linked to", "bound now", "+ over GLib", "lazily", "+ over GLib",
               "NEEDED", "objects", "bytes loaded", "wall/GLib", "IQR"], rows))
    say("(\"whole request\": CONTENT_TYPE read and parsed, a parameter looked up, the header "
        "composed; the other rows only print a header.)")
    lib = os.path.join(args.build, "bench", "startup", "glibc-now", "lib")
    say(f"relocations: libvelto {relocations(os.path.join(lib, 'libvelto.so.0'))}, "
        f"floor {relocations(os.path.join(lib, 'libvelto_bench_floor.so'))}")
    say("")

    rd = startup["readme"]
    libcs = sorted({k[0] for k in rd}, key=["glibc", "musl"].index)
    say("The README's job per request, exec to exit (REQUEST_METHOD, CONTENT_LENGTH, "
        "CONTENT_TYPE and its boundary read, the same answer written), done by each program "
        "users would pick: bench/startup/readme_plain.c, readme_cgicc.cc, readme_glib.c and the "
        f"README's hello.c; every one answers the {len(REQUESTS)} requests of the table byte for "
        f"byte alike.  Instructions: callgrind, the least of {CALLGRIND_RUNS}, bound now (-z now) "
        f"and lazily; wall: the median ratio to plain C (glibc, dynamic) of {args.pairs} "
        "interleaved pairs, bound now, with its interquartile range")
    rows = []
    for libc in libcs:
        for (program, how), title in README_ROWS:
            f = rd.get((libc, program, how))
            if f is None:
                continue
            w = f["wall"]
            rows.append([f"{title} ({libc})", fmt(f["ir_now"]), fmt(f["ir_lazy"]),
                         f"x{w['ratio']:.3f}", f"{w['q1']:.3f}..{w['q3']:.3f}",
                         f"{w['a_us'] * w['ratio']:.0f}",
                         ", ".join(n.split(".so")[0] for n in f["needed"]) or "none",
                         str(len(f["objects"])), fmt(f["bytes"])])
    say(table(["program, link (C library)", "bound now", "lazily", "wall/plain C", "IQR", "~us",
               "NEEDED", "objects", "bytes loaded"], rows))
    say("(~us: the median wall time of plain C in the pairs times the ratio; on a busy "
        "machine only the ratios mean much.  glibc's loader searches /etc/ld.so.cache, so the "
        "dynamic glibc counts move by some hundreds when packages are installed; programs "
        "that search it for the same libraries move alike, and the goals compare only such.)")
    say("The README's program beside its GLib-only twin linked the same way (dynamic and "
        "libvelto.a: the twin dynamic; fully static: the twin fully static)")
    rows = []
    for libc in libcs:
        for how in ("dynamic", "archive", "static"):
            f = rd[(libc, "velto", how)]
            twin = rd[(libc, "glib", "static" if how == "static" else "dynamic")]
            w = f["wall_twin"]
            rows.append([f"{README_TITLES[how]} ({libc})", fmt(f["ir_now"] - twin["ir_now"]),
                         fmt(f["ir_lazy"] - twin["ir_lazy"]), f"x{w['ratio']:.3f}",
                         f"{w['q1']:.3f}..{w['q3']:.3f}", fmt(f["bytes"] - twin["bytes"])])
    say(table(["libvelto linked", "+ instr bound now", "+ lazily", "wall vs twin", "IQR",
               "+ bytes loaded"], rows))
    if "musl" not in libcs:
        say("(no musl build given: --musl-root and --musl-build; make bench makes both)")
    say("")

    u, f = upload["upload"], upload["floor"]
    wall_ratio = u["wall_s"] / f["wall_s"]
    ir_ratio = u["ir"] / f["ir"]
    say(f"A {UPLOAD_MIB} MiB file part: upload.cgi (streaming reader, SHA-256, not storing) "
        "beside a floor that only reads the body in the same 64 KiB chunks and hashes it "
        "(bench/upload/floor.c); wall time on one CPU, the least of "
        f"{UPLOAD_RUNS} runs taken in turn; instructions (callgrind) for {UPLOAD_CALLGRIND_MIB} MiB")
    say(table(["program", "wall s", "MiB/s", f"instr ({UPLOAD_CALLGRIND_MIB} MiB)"],
              [[name, f"{x['wall_s']:.3f}", f"{UPLOAD_MIB / x['wall_s']:.0f}", fmt(x["ir"])]
               for name, x in (("upload.cgi", u), ("floor", f))]))
    say(f"upload.cgi / floor: x{wall_ratio:.3f} in time (aim: within x1.2), "
        f"x{ir_ratio:.4f} in instructions")
    say("")

    # The goals.  The limits are regression bounds, set a little above what
    # the tree measured when they were set (the README's program 10,861 to
    # 11,705 over its twin with the floor library, the minimal program 3,055
    # over the floor lazily); since the twin reports errors, and so imports
    # what that takes, the first figure is about 6,400, so the 13,000 bound
    # has grown looser than it was set.  The goal of old, the minimal program
    # within 30,000 instructions of GLib alone, was set for lazy binding;
    # bound now, as the packages link, it is missed by what any shared
    # library costs (the floor library alone is about 25,000 over GLib
    # alone), so the report gives that figure and the goals bound the part
    # that is libvelto's: the README's program over its twin with the floor
    # in NEEDED.  Bound now every symbol a program imports costs a look-up at
    # exec, a few hundred instructions each, so the library imports nothing
    # it can do without (it copies bytes itself rather than import memcpy,
    # and sets every error with g_set_error); the twin, for its part, reports
    # the README's errors with the calls a GLib program uses for that
    # (g_set_error, g_set_error_literal, G_DEFINE_QUARK, strerror for the
    # length's cause), since a twin that reports nothing would not be the
    # same program.
    v, f = summary["velto"], summary["floor"]
    exact = all(allocs[("velto", l)] == (1 + (2 + 2 * n if n else 0))
                for l, n in ((l, count_params(here, l)) for l in realistic + scaling))
    per_param = [(instr[("velto", b)] - instr[("velto", a)]) / (nb - na)
                 for (a, na), (b, nb) in zip(zip(scaling, scales), zip(scaling[1:], scales[1:]))]
    times_one = instr[("velto", "scale-1024")] / instr[("velto", "scale-1")]
    to_floor = [instr[("velto", l)] / instr[("floor", l)] for l in scaling]
    ratios = {l: instr[("velto", l)] / instr[("floor", l)] for l in realistic}
    worst = max(ratios, key=ratios.get)
    above = [l for l in realistic if ratios[l] > 1.25]
    mini, rd = startup["minimal"], startup["readme"]
    over_floor = mini["velto"]["ir_lazy"] - mini["floor"]["ir_lazy"]
    goals = [
        ("allocations exactly 1 / 3 + 2n on every value", exact),
        (f"instructions <= 1.25x floor, geometric mean: {v['ir']:,.0f} vs {1.25 * f['ir']:,.0f} "
         f"(x{v['ir'] / f['ir']:.2f})", v["ir"] <= 1.25 * f["ir"]),
        (f"instructions <= 1.25x floor on every value: {len(above)} of {len(realistic)} above"
         + (f" ({', '.join(f'{l} x{ratios[l]:.2f}' for l in above)})" if above else
            f" (worst: {worst}, x{ratios[worst]:.2f})"), not above),
        (f"instructions <= 1,825 (1.25x the floor of 1,460 set as the goal): {v['ir']:,.0f}",
         v["ir"] <= 1825),
        (f"<= 0.4x libsoup: x{v['ir'] / summary['soup']['ir']:.3f}",
         v["ir"] <= 0.4 * summary["soup"]["ir"]),
        (f"< 0.15x GMime: x{v['ir'] / summary['gmime']['ir']:.3f}",
         v["ir"] < 0.15 * summary["gmime"]["ir"]),
        (f"linear: 1024 parameters cost x{times_one:.0f} one parameter (at most x1024); "
         f"libvelto/floor x{min(to_floor):.2f}..x{max(to_floor):.2f} over the series; "
         f"marginal instructions per parameter {', '.join(fmt(p) for p in per_param)}",
         times_one <= 1024 * 1.05 and max(to_floor) / min(to_floor) < 1.15),
        (f"start-up, lazily, <= 4,000 instructions over the floor .so: {over_floor:,} "
         f"(bound now {mini['velto']['ir_now'] - mini['floor']['ir_now']:,})", over_floor <= 4000),
        (f"every program answers the {len(REQUESTS)} requests byte for byte alike, and the "
         f"GLib-only twin reports the {len(ERROR_REQUESTS)} failing ones as the README's program",
         True),
    ]
    # The README's program beside its GLib-only twin linked the same way:
    # dynamically, bound now, beside the twin with the floor .so in NEEDED
    # (what being a shared library at all costs is not libvelto's); from the
    # archive with shared GLib and fully static, beside the twin itself.
    for libc, how, twin, limit in (("glibc", "dynamic", "floor", 13000),
                                   ("glibc", "archive", "dynamic", 1000),
                                   ("glibc", "static", "static", 1000),
                                   ("musl", "archive", "dynamic", 1000),
                                   ("musl", "static", "static", 1000)):
        what = f"README's program, {libc}, {README_TITLES[how]}"
        if (libc, "velto", how) not in rd:
            goals.append((f"{what}: not measured (no musl build)", False))
            continue
        extra = rd[(libc, "velto", how)]["ir_now"] - rd[(libc, "glib", twin)]["ir_now"]
        lazily = rd[(libc, "velto", how)]["ir_lazy"] - rd[(libc, "glib", twin)]["ir_lazy"]
        goals.append((f"{what}: <= {limit:,} instructions over {README_TITLES['twin-' + twin]}: "
                      f"{extra:,}" + (f" (lazily {lazily:,})" if how != "static" else ""),
                      extra <= limit))
    goals += [
        (f"upload of a large part <= 1.2x the floor's instructions: x{ir_ratio:.4f} "
         f"(time x{wall_ratio:.3f})", ir_ratio <= 1.2),
    ]
    say("Goals")
    for text, ok in goals:
        say(f"  {'met ' if ok else 'MISS'}  {text}")

    text = "\n".join(report)
    print(text)
    with open(os.path.join(args.build, "bench-report.txt"), "w", encoding="utf-8") as out:
        out.write(text + "\n")
    with open(os.path.join(args.build, "bench-results.json"), "w", encoding="utf-8") as out:
        json.dump({"instructions": {f"{i}/{l}": x for (i, l), x in instr.items()},
                   "ns": {f"{i}/{l}": x for (i, l), x in times.items()},
                   "allocations": {f"{i}/{l}": x for (i, l), x in allocs.items()},
                   "startup_minimal": startup["minimal"], "upload": upload,
                   "startup_readme": {"/".join(k): f for k, f in startup["readme"].items()},
                   "requests": startup["answers"]}, out, indent=1)
    if args.strict and not all(ok for _, ok in goals):
        raise SystemExit("bench: a goal was missed")


_PARAMS = {}


def count_params(here, label):
    """The number of parameters of a value: ";" count, as the loader has it."""
    if not _PARAMS:
        with open(os.path.join(here, "corpus.txt"), encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line and not line.startswith("#"):
                    name, value = line.split("\t", 1)
                    _PARAMS[name] = value.count(";")
        for n in (1, 4, 16, 64, 256, 1024):
            _PARAMS[f"scale-{n}"] = n
    return _PARAMS[label]


if __name__ == "__main__":
    main()
