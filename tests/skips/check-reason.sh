#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The list below ctest's summary of the tests it skipped and why: a skip
# reason holding what CMake, the shell, awk and printf treat specially (";"
# above all, which splits a CMake list) arrives whole; a test that skips
# itself is listed with the last "SKIP: " line of its output; a test that
# passes is not listed, whatever it prints; and a later run without skips
# lists none.  reason-probe/ registers the tests, and ctest runs them.
#
# usage: check-reason.sh CMAKE CTEST WORK_DIR
set -u
cmake=$1
ctest=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
status=0
fail() {
    printf 'FAIL: %s; ctest says:\n' "$1" >&2
    cat "$2" >&2
    status=1
}

# shellcheck disable=SC2016 # not expanded, on purpose
reason='built with address;undefined;; "double" '\''single'\'' $HOME ${NO_SUCH} $<CONFIG> @ONLY@ back\slash \n %s 100% *?[x] #hash | & <end> ,é'
printf '%s\n' "$reason" >"$work/reason"
"$cmake" -S "$here/reason-probe" -B "$work/build" -DVELTO_PROBE_REASON_FILE="$work/reason" \
    >"$work/configure.log" 2>&1 || {
    echo "FAIL: the probe does not configure:" >&2
    cat "$work/configure.log" >&2
    exit 1
}
"$ctest" --test-dir "$work/build" >"$work/ctest.log" 2>&1 ||
    fail "ctest on the probe exited with $?" "$work/ctest.log"
tab=$(printf '\t')
# The list, from its heading to the end of ctest's output.
sed -n '/^Skipped, and why:$/,$p' "$work/ctest.log" >"$work/list"
printf 'Skipped, and why:\n%sprobe: %s\n%sprobe_itself: the last line\n' "$tab" "$reason" "$tab" \
    >"$work/expected"
grep -q 'probe (Skipped)' "$work/ctest.log" && grep -q 'probe_itself (Skipped)' "$work/ctest.log" ||
    fail "ctest does not skip probe and probe_itself" "$work/ctest.log"
cmp -s "$work/expected" "$work/list" ||
    fail "the list of skipped tests is not
$(cat "$work/expected")" "$work/ctest.log"

"$ctest" --test-dir "$work/build" -R '^probe_passes$' >"$work/again.log" 2>&1 ||
    fail "ctest -R probe_passes exited with $?" "$work/again.log"
! grep -q 'Skipped, and why' "$work/again.log" ||
    fail "a run that skips nothing lists skipped tests" "$work/again.log"
[ "$status" -ne 0 ] || printf 'ok: the reasons arrive whole: %s\n' "$reason"
exit "$status"
