# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Benchmarks of libvelto beside libsoup 3 and GMime 3, and what one CGI
# request costs beside the programs users would write instead.
#
#   make bench   installs what is missing, builds $(BENCH_BUILD) (Release) and
#                prints one report: ns, instructions (callgrind) and
#                allocations per parse with ratios to the best peer and to
#                the floor, the scaling series, the start-up cost of a
#                minimal CGI program linked to each library, the README's
#                job per request done by plain C, GNU cgicc, GLib alone and
#                the README's program, and upload.cgi taking a 64 MiB part
#                beside a floor that only reads and hashes it
#                (bench/upload/floor.c).  The report is also left in
#                $(BENCH_BUILD)/bench-report.txt, the figures in
#                $(BENCH_BUILD)/bench-results.json.
#
#                The start-up programs are built by bench/run-bench.py, each
#                linked dynamically bound now (-z now, as the packages link)
#                and lazily, and statically where it can be: on glibc and on
#                musl (the musl root of mk/musl.mk and a Release build of the
#                library against it in $(BENCH_BUILD)/musl).  Instructions
#                are callgrind's, in a fixed environment; wall times are
#                ratios in interleaved pairs (bench/startup/pairs.c).
#
#   make bench BENCH_FLAGS=--strict
#                the same, failing when a goal on instructions, allocations,
#                scaling or start-up is missed (times are never a goal;
#                doc/HACKING.md lists the goals)
#
# The peers are needed by the benchmark only; the library never links them.

BENCH_BUILD ?= build-bench
BENCH_FLAGS ?=
# At most 4 jobs of JOBS: the timings run alone, after the build.
bench_jobs = $(if $(filter 1 2 3,$(JOBS)),$(JOBS),4)
BENCH_PACKAGES = build-essential cmake pkg-config libglib2.0-dev python3 binutils \
                 libbenchmark-dev libsoup-3.0-dev libgmime-3.0-dev libcgicc-dev valgrind

.PHONY: bench bench-build bench-musl
bench-build:
	@scripts/ensure-packages.sh --for "make bench" $(BENCH_PACKAGES)
	@scripts/logged.sh "Configuring $(BENCH_BUILD)/ (Release)" $(BENCH_BUILD)/configure.log \
	    cmake --preset bench -B $(BENCH_BUILD)
	@scripts/logged.sh "Building $(BENCH_BUILD)/ with $(bench_jobs) jobs" $(BENCH_BUILD)/build.log \
	    cmake --build $(BENCH_BUILD) -j $(bench_jobs) --target velto_bench_all velto_static

bench-musl: musl-root bench-build
	@scripts/logged.sh "Configuring $(BENCH_BUILD)/musl/ (Release)" $(BENCH_BUILD)/musl-configure.log \
	    cmake --preset bench-musl -B $(BENCH_BUILD)/musl -DVELTO_MUSL_ROOT=$(abspath $(MUSL_ROOT))/root
	@scripts/logged.sh "Building $(BENCH_BUILD)/musl/ with $(bench_jobs) jobs" \
	    $(BENCH_BUILD)/musl-build.log \
	    cmake --build $(BENCH_BUILD)/musl -j $(bench_jobs) --target velto velto_static

bench: bench-build bench-musl
	@python3 bench/run-bench.py --build $(BENCH_BUILD) --musl-root $(abspath $(MUSL_ROOT))/root \
	    --musl-build $(BENCH_BUILD)/musl --jobs $(bench_jobs) $(BENCH_FLAGS)
