#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# One timed fuzzing run of a harness on several workers that share one
# working corpus: WORKERS - 1 of the fast build (no sanitizers, short inputs)
# and one of the ASan+UBSan build with long inputs, which keeps what only
# large parameter counts reach and checks memory and leaks.  libFuzzer
# reloads the shared corpus, so each worker picks up what the others find.
# Prints the executions of each worker and their sum; fails when any worker
# found a crash, a mismatch or a leak.
#
# usage: run-workers.sh NAME SECONDS WORKERS FAST_MAX_LEN DEEP_MAX_LEN BUILD_DIR SEED_DIR \
#                       [LIBFUZZER_OPTION]...
set -u
name=$1 seconds=$2 workers=$3 fast_len=$4 deep_len=$5 build=$6 seeds=$7
shift 7
corpus=$build/corpus/$name
logs=$build/logs/$name
mkdir -p "$corpus" "$logs" "$build/artifacts"
rm -f "$logs"/*.log

pids=""
i=0
while [ "$i" -lt "$workers" ]; do
    if [ "$i" -eq 0 ]; then
        binary=$build/${name}_fuzzer max_len=$deep_len kind=asan
    else
        binary=$build/fast/${name}_fuzzer max_len=$fast_len kind=fast
    fi
    "$binary" "$@" -max_len="$max_len" -max_total_time="$seconds" \
        -artifact_prefix="$build/artifacts/$name-" "$corpus" "$seeds" \
        >"$logs/$kind-$i.log" 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
done
echo "== $name: $seconds s on $workers workers (1 ASan+UBSan, max_len $deep_len;" \
    "$((workers - 1)) fast, max_len $fast_len); logs in $logs"

status=0
for pid in $pids; do
    wait "$pid" || status=1
done

total=0
for log in "$logs"/*.log; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "   $(basename "$log" .log): ${runs:-?} executions"
    total=$((total + ${runs:-0}))
    if grep -qE '^(==[0-9]+== ?ERROR|\*\*\* |SUMMARY: )' "$log"; then
        echo "   $(basename "$log" .log) failed:" >&2
        grep -E -A12 '^(==[0-9]+== ?ERROR|\*\*\* )' "$log" | head -n 40 >&2
        status=1
    fi
done
echo "== $name: $total executions in $seconds s, $(if [ "$status" -eq 0 ]; then echo "no failures"; else echo "FAILED"; fi)"
exit "$status"
