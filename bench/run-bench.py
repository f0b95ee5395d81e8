#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Runs every measurement of libvelto beside libsoup 3 and GMime 3 and prints
one report: time, instructions and allocations per parse, the scaling series,
the start-up cost of a minimal CGI program linked to each library, the README's
CGI program linked dynamically and fully static on glibc and on musl beside
the same program on GLib alone, and
upload.cgi taking a 64 MiB part beside a floor program that only reads and
hashes the same body.

usage: run-bench.py [--build DIR] [--min-time SECONDS] [--iterations N] [--strict]
                    [--musl-root DIR --musl-build DIR]

With --strict the exit status is 1 when a goal is missed.  Only deterministic
figures (instructions and allocations) are goals; times are reported only.

Instructions come from callgrind (deterministic); time from Google Benchmark
on this machine (noisy when the machine is busy); allocations from a counting
malloc.  Figures "per parse" include freeing the result.
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PEERS = ["velto", "soup", "gmime"]
IMPLS = ["velto", "floor", "soup", "gmime"]
TITLES = {"velto": "libvelto", "floor": "floor (reference)", "soup": "libsoup 3",
          "gmime": "GMime 3"}
STARTUP = ["glib", "floor", "velto", "velto_request", "soup", "gmime"]
STARTUP_TITLES = {"glib": "GLib alone", "floor": "g_strdup wrapper .so (floor)",
                  "velto": "libvelto", "velto_request": "libvelto, whole request",
                  "soup": "libsoup 3", "gmime": "GMime 3"}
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


def perf_counts_instructions():
    if not shutil.which("perf"):
        return False
    probe = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u", "true"],
                           capture_output=True, text=True)
    return probe.returncode == 0 and "<not supported>" not in probe.stderr \
        and "<not counted>" not in probe.stderr


def measure_startup(build):
    programs = {kind: os.path.join(build, "bench", "cgi_" + kind) for kind in STARTUP}
    figures = {kind: {} for kind in STARTUP}
    for kind, program in programs.items():
        # Three runs each, the least kept: address-space layout moves the
        # count by a few instructions.
        figures[kind]["ir"] = min(callgrind_instructions(program, CGI_ENV) for _ in range(3))
        bind_now = dict(CGI_ENV, LD_BIND_NOW="1")
        figures[kind]["ir_now"] = min(callgrind_instructions(program, bind_now) for _ in range(3))
        needed = run(["readelf", "-d", program]).stdout.count("(NEEDED)")
        figures[kind]["needed"] = needed
        # What the loader maps, through every dependency.
        figures[kind]["objects"] = len([l for l in run(["ldd", program]).stdout.splitlines()
                                        if "=>" in l or "ld-linux" in l])
    if perf_counts_instructions():
        for kind, program in programs.items():
            r = subprocess.run(["perf", "stat", "-x,", "-r", "50", "-e", "instructions:u",
                                program], env=CGI_ENV, capture_output=True, text=True)
            for line in r.stderr.splitlines():
                fields = line.split(",")
                if len(fields) > 2 and fields[2].startswith("instructions"):
                    figures[kind]["perf"] = float(fields[0])
    if shutil.which("hyperfine"):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "hyperfine.json")
            run(["hyperfine", "-N", "--warmup", "30", "--runs", "300", "--export-json", out,
                 *programs.values()], env=CGI_ENV)
            with open(out, encoding="utf-8") as f:
                for kind, result in zip(programs, json.load(f)["results"]):
                    figures[kind]["wall_us"] = result["mean"] * 1e6
                    figures[kind]["wall_sd_us"] = result["stddev"] * 1e6
    return figures


# The README's CGI program and the same program written with GLib alone
# (bench/startup/readme_glib.c), each linked against the shared libraries and
# fully static, on glibc and on musl: exec to exit, with the README's request.
README_ENV = {"PATH": "/usr/bin:/bin", "REQUEST_METHOD": "POST", "CONTENT_LENGTH": "5",
              "CONTENT_TYPE": "multipart/form-data; boundary=AaB03x"}
LINKS = ["dynamic", "static"]


def static_startup_targets(args, here):
    """Per C library: the compiler, the environment pkg-config runs in, and
    the folder holding libvelto.so and libvelto.a."""
    targets = {"glibc": {"cc": os.environ.get("CC", "cc"), "env": dict(os.environ),
                         "lib": os.path.join(args.build, "src")}}
    if args.musl_root and args.musl_build:
        libdir = os.path.join(args.musl_root, "usr", "lib", "x86_64-linux-musl")
        env = dict(os.environ, PKG_CONFIG_SYSROOT_DIR=args.musl_root,
                   PKG_CONFIG_LIBDIR=os.path.join(libdir, "pkgconfig"))
        env.pop("PKG_CONFIG_PATH", None)
        targets["musl"] = {"cc": os.path.join(args.musl_root, "bin", "x86_64-linux-musl-gcc"),
                           "env": env, "lib": os.path.join(args.musl_build, "src")}
    return targets


def build_static_startup(args, here):
    """Builds the eight programs (or four, without a musl build); returns
    {(libc, link, kind): path}."""
    top = os.path.dirname(here)
    work = os.path.join(args.build, "bench", "startup-static")
    os.makedirs(work, exist_ok=True)
    hello = os.path.join(work, "hello.c")
    run(["sh", os.path.join(top, "tests", "readme", "extract.sh"), os.path.join(top, "README.md"),
         "`hello.c`:", hello])
    sources = {"velto": hello, "glib": os.path.join(here, "startup", "readme_glib.c")}
    programs = {}
    for libc, t in static_startup_targets(args, here).items():
        for link in LINKS:
            flags = ["--static"] if link == "static" else []
            glib = run(["pkg-config", *flags, "--cflags", "--libs", "glib-2.0"],
                       env=t["env"]).stdout.split()
            for kind, source in sources.items():
                out = os.path.join(work, f"{libc}-{link}-{kind}")
                cmd = [t["cc"], "-O2", "-std=c99", "-o", out, source]
                if kind == "velto":
                    cmd += ["-I", os.path.join(top, "include")]
                    if link == "static":
                        cmd.append(os.path.join(t["lib"], "libvelto.a"))
                    else:
                        cmd += ["-L" + t["lib"], "-Wl,-rpath," + t["lib"], "-lvelto"]
                else:
                    # The same run path as the velto program: the loader's
                    # search for GLib costs both the same.
                    cmd.append("-Wl,-rpath," + t["lib"] if link == "dynamic" else "-static")
                if link == "static" and kind == "velto":
                    cmd.append("-static")
                run(cmd + glib + ["-Wl,-O1"], env=t["env"])
                programs[(libc, link, kind)] = out
    return programs


def measure_static_startup(args, here):
    programs = build_static_startup(args, here)
    figures = {}
    for key, program in programs.items():
        f = figures[key] = {}
        f["ir"] = min(callgrind_instructions(program, README_ENV, stdin=subprocess.DEVNULL)
                      for _ in range(3))
        f["answer"] = run([program], env=README_ENV, stdin=subprocess.DEVNULL).stdout
    if shutil.which("hyperfine"):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "hyperfine.json")
            keys = list(programs)
            run(["hyperfine", "-N", "--warmup", "30", "--runs", "500",
                 "--export-json", out, *(programs[k] for k in keys)], env=README_ENV)
            with open(out, encoding="utf-8") as f:
                for key, result in zip(keys, json.load(f)["results"]):
                    figures[key]["wall_us"] = result["mean"] * 1e6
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
    args = parser.parse_args()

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
    startup = measure_startup(args.build)
    print("measuring start-up, dynamic and static ...", file=sys.stderr)
    static_startup = measure_static_startup(args, here)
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

    glib = startup["glib"]["ir"]
    say("Start-up of a minimal CGI program (bench/startup/cgi.c), whole process under "
        "callgrind (lazy binding; LD_BIND_NOW=1 in the next column); wall time by hyperfine")
    rows = []
    for kind in STARTUP:
        f = startup[kind]
        rows.append([STARTUP_TITLES[kind], fmt(f["ir"]), fmt(f["ir"] - glib),
                     fmt(f["ir_now"]), fmt(f["ir_now"] - startup["glib"]["ir_now"]),
                     str(f["objects"]), fmt(f.get("wall_us"), 0),
                     fmt(f.get("wall_us", 0) - startup["glib"].get("wall_us", 0), 0)
                     if "wall_us" in f else "-"])
    say(table(["program linked to", "instr/exec", "+ over GLib", "bind now", "+ over GLib",
               "objects", "wall us", "+ us"], rows))
    say("(\"whole request\": CONTENT_TYPE read and parsed, a parameter looked up, the header "
        "composed; the other rows only print a header.)")
    if any("perf" in startup[k] for k in STARTUP):
        say("perf stat instructions:u: " + ", ".join(
            f"{k} {fmt(startup[k].get('perf'))}" for k in STARTUP))
    else:
        say("(perf stat cannot count instructions on this machine; callgrind figures only)")
    lib = os.path.realpath(os.path.join(args.build, "src", "libvelto.so"))
    floor_lib = os.path.join(args.build, "bench", "libvelto_bench_floor.so")
    say(f"relocations: libvelto {relocations(lib)}, floor {relocations(floor_lib)}")
    say("")

    say("Start-up of the README's CGI program per request, exec to exit, beside the same program "
        "written with GLib alone (bench/startup/readme_glib.c), linked the same way: instructions "
        "(callgrind, the least of 3) and wall time (hyperfine, mean of 500 runs)")
    rows = []
    libcs = sorted({k[0] for k in static_startup}, key=["glibc", "musl"].index)
    for libc in libcs:
        for link in LINKS:
            v, g = static_startup[(libc, link, "velto")], static_startup[(libc, link, "glib")]
            rows.append([f"{libc}, {link}", fmt(v["ir"]), fmt(g["ir"]), fmt(v["ir"] - g["ir"]),
                         fmt(v.get("wall_us")), fmt(g.get("wall_us")),
                         fmt(v.get("wall_us", 0) - g.get("wall_us", 0))
                         if "wall_us" in v else "-"])
    say(table(["C library, link", "README instr", "GLib-only instr", "+ instr", "README us",
               "GLib-only us", "+ us"], rows))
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

    # The goals.
    v, f = summary["velto"], summary["floor"]
    exact = all(allocs[("velto", l)] == (1 + (2 + 2 * n if n else 0))
                for l, n in ((l, count_params(here, l)) for l in realistic + scaling))
    per_param = [(instr[("velto", b)] - instr[("velto", a)]) / (nb - na)
                 for (a, na), (b, nb) in zip(zip(scaling, scales), zip(scaling[1:], scales[1:]))]
    times_one = instr[("velto", "scale-1024")] / instr[("velto", "scale-1")]
    to_floor = [instr[("velto", l)] / instr[("floor", l)] for l in scaling]
    over_glib = startup["velto"]["ir"] - glib
    goals = [
        ("allocations exactly 1 / 3 + 2n on every value", exact),
        (f"instructions <= 1.5x floor: {v['ir']:,.0f} vs {1.5 * f['ir']:,.0f} "
         f"(this run's floor {f['ir']:,.0f}; x{v['ir'] / f['ir']:.2f})", v["ir"] <= 1.5 * f["ir"]),
        (f"instructions <= 2,190 (1.5x the floor of 1,460 set as the goal): {v['ir']:,.0f}",
         v["ir"] <= 2190),
        (f"<= 0.4x libsoup: x{v['ir'] / summary['soup']['ir']:.3f}",
         v["ir"] <= 0.4 * summary["soup"]["ir"]),
        (f"< 0.15x GMime: x{v['ir'] / summary['gmime']['ir']:.3f}",
         v["ir"] < 0.15 * summary["gmime"]["ir"]),
        (f"linear: 1024 parameters cost x{times_one:.0f} one parameter (at most x1024); "
         f"libvelto/floor x{min(to_floor):.2f}..x{max(to_floor):.2f} over the series; "
         f"marginal instructions per parameter {', '.join(fmt(p) for p in per_param)}",
         times_one <= 1024 * 1.05 and max(to_floor) / min(to_floor) < 1.15),
        (f"start-up <= 30,000 instructions over GLib alone: {over_glib:,}", over_glib <= 30000),
    ]
    same = all(static_startup[(c, l, "velto")]["answer"] == static_startup[(c, l, "glib")]["answer"]
               for c, l, _ in static_startup)
    goals.append(("the README's program and its GLib-only twin answer alike", same))
    # Dynamically, the goal is the one above (the minimal program over GLib
    # alone); the README's program does more, and its row is reported.
    for libc, link, limit in (("musl", "static", 5000),):
        if (libc, link, "velto") not in static_startup:
            goals.append((f"README's program, {libc} {link}: not measured (no musl build)", False))
            continue
        extra = (static_startup[(libc, link, "velto")]["ir"]
                 - static_startup[(libc, link, "glib")]["ir"])
        goals.append((f"README's program, {libc} {link}: <= {limit:,} instructions over "
                      f"GLib alone: {extra:,}", extra <= limit))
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
                   "startup": startup, "upload": upload,
                   "startup_readme": {"/".join(k): {n: x for n, x in f.items() if n != "answer"}
                                      for k, f in static_startup.items()}}, out, indent=1)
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
