#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# A skip reason holding what CMake, the shell and printf treat specially
# (";" above all, which splits a CMake list) reaches the list below ctest's
# summary whole: reason-probe/ registers one skipped test with it, and ctest
# runs it.
#
# usage: check-reason.sh CMAKE CTEST WORK_DIR
set -u
cmake=$1
ctest=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"

# shellcheck disable=SC2016 # not expanded, on purpose
reason='built with address;undefined;; "double" '\''single'\'' $HOME ${NO_SUCH} $<CONFIG> @ONLY@ back\slash \n %s 100% *?[x] #hash | & <end> ,é'
printf '%s\n' "$reason" >"$work/reason"
"$cmake" -S "$here/reason-probe" -B "$work/build" -DVELTO_PROBE_REASON_FILE="$work/reason" \
    >"$work/configure.log" 2>&1 || {
    echo "FAIL: the probe does not configure:" >&2
    cat "$work/configure.log" >&2
    exit 1
}
"$ctest" --test-dir "$work/build" >"$work/ctest.log" 2>&1
status=$?
[ "$status" -eq 0 ] || {
    echo "FAIL: ctest on the probe exited with $status:" >&2
    cat "$work/ctest.log" >&2
    exit 1
}
tab=$(printf '\t')
if ! grep -q 'probe (Skipped)' "$work/ctest.log" ||
    ! grep -qxF "${tab}probe: $reason" "$work/ctest.log"; then
    echo "FAIL: ctest does not list the probe as skipped with the reason" >&2
    printf '  %s\n' "$reason" >&2
    echo "but says:" >&2
    cat "$work/ctest.log" >&2
    exit 1
fi
printf 'ok: the reason arrives whole: %s\n' "$reason"
