#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs a command again and again on a small set of CPUs that a busy loop per
# CPU keeps loaded, as on a 2-core CI machine with other work: a test that
# fails now and then shows it here.
#
#   scripts/run-under-load.sh [--cpus LIST] [--runs N] [--load N] [--logs DIR]
#                             [--name NAME] -- COMMAND [ARG...]
#
# --cpus   the CPUs to pin the command and the load to (taskset -c; default
#          0,1)
# --runs   how many runs (default 10); every run is made, a failure does not
#          stop the others
# --load   how many busy loops (default: one per CPU of --cpus)
# --logs   where each run's output goes, as run-N.log (default: a folder in
#          /tmp, named at the end)
# --name   the name in the summary (default: the command)
#
# Prints a line per run and a summary "NAME: P of N runs passed, S s per
# run (min-max)"; exits 0 when every run passed, 1 otherwise.  The last
# lines of each failed run's log are printed.
#
#   scripts/run-under-load.sh --runs 30 -- \
#       ctest --test-dir build-cross/mipsel -R '^integration_gateway$' --output-on-failure
set -eu

cpus=0,1
runs=10
load=
logs=
name=
while [ $# -gt 0 ]; do
    case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --logs) logs=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "run-under-load: unknown option $1 (see the script's head)" >&2; exit 2 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: scripts/run-under-load.sh [--cpus LIST] [--runs N] [--load N] [--logs DIR] [--name NAME] -- COMMAND..." >&2
    exit 2
fi
if ! command -v taskset >/dev/null 2>&1; then
    echo "run-under-load: taskset not found (Debian package util-linux)" >&2
    exit 2
fi
: "${name:=$*}"
if [ -z "$load" ]; then
    load=$(echo "$cpus" | tr ',' '\n' | while read -r part; do
        case $part in
        *-*) seq "${part%-*}" "${part#*-}" ;;
        *) echo "$part" ;;
        esac
    done | wc -l)
fi
if [ -z "$logs" ]; then
    logs=$(mktemp -d /tmp/run-under-load.XXXXXX)
fi
mkdir -p "$logs"

pids=
stop_load() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        wait "$pid" 2>/dev/null || true
    done
    pids=
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT
trap 'stop_load; exit 143' TERM
i=0
while [ "$i" -lt "$load" ]; do
    # A loop of the shell's own builtins: no fork, all CPU.
    taskset -c "$cpus" sh -c 'while :; do :; done' &
    pids="$pids $!"
    i=$((i + 1))
done

passed=0
total=0
min=
max=0
run=1
while [ "$run" -le "$runs" ]; do
    log=$logs/run-$run.log
    start=$(date +%s.%N)
    status=0
    taskset -c "$cpus" "$@" </dev/null >"$log" 2>&1 || status=$?
    seconds=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.1f", $1 - $2 }')
    total=$(echo "$total $seconds" | awk '{ print $1 + $2 }')
    if [ -z "$min" ] || awk "BEGIN { exit !($seconds < $min) }"; then min=$seconds; fi
    if awk "BEGIN { exit !($seconds > $max) }"; then max=$seconds; fi
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        echo "$name: run $run of $runs passed in $seconds s"
    else
        echo "$name: run $run of $runs FAILED (status $status) in $seconds s; $log ends:"
        tail -n 30 "$log" | sed 's/^/    /'
    fi
    run=$((run + 1))
done
stop_load
mean=$(echo "$total $runs" | awk '{ printf "%.1f", $1 / $2 }')
echo "$name: $passed of $runs runs passed, $mean s per run ($min-$max), on CPUs $cpus with $load busy loops; logs in $logs"
[ "$passed" -eq "$runs" ]
