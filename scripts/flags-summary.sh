#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The summary of one flag set's run (mk/flags.mk): its compiler and flags,
# the tests run and skipped (from ctest's output in LOG), and the shared
# object's stripped size and NEEDED.
#
# usage: flags-summary.sh SET STATUS SECONDS LOG LIBRARY BUILDFLAGS CC STRIP READELF
set -u
set_name=$1 status=$2 seconds=$3 log=$4 library=$5 buildflags=$6 cc=$7 strip=$8 readelf=$9

if [ "$status" -eq 0 ]; then
    echo "$set_name: passed in $seconds s"
else
    echo "$set_name: FAILED (status $status) in $seconds s; the log: $log"
fi
echo "  compiler: $cc: $("$cc" --version 2>/dev/null | head -n 1)"
if [ -f "$buildflags" ]; then
    sed 's/^/  /' "$buildflags"
fi
# "100% tests passed, 0 tests failed out of 74", then each skipped test with
# its reason below "Skipped, and why:" (tests/skips/report.sh).
totals=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
if [ -n "$totals" ]; then
    set -- $totals
    reasons=$(sed -n '/^Skipped, and why:$/,/^[^[:space:]]/s/^[[:space:]]\{1,\}//p' "$log")
    skipped=$(printf '%s' "$reasons" | grep -c .)
    echo "  tests: $2 in all, $(($2 - skipped - $1)) passed, $1 failed, $skipped skipped"
    # A line per reason: the test it skips, or how many (their names are in
    # the log).
    [ -z "$reasons" ] || printf '%s\n' "$reasons" | awk '
        { name = $0; sub(/: .*/, "", name); reason = substr($0, length(name) + 3)
          if (!(reason in count)) order[++n] = reason
          count[reason]++; first[reason] = name }
        END { for (i = 1; i <= n; i++) {
                  r = order[i]
                  if (count[r] == 1) print "    skipped: " first[r] ": " r
                  else print "    skipped, " count[r] " tests: " r } }'

else
    echo "  tests: no ctest summary in $log"
fi
if [ -f "$library" ]; then
    real=$(readlink -f "$library")
    stripped=$(mktemp) || exit 1
    "$strip" -o "$stripped" "$real"
    echo "  library: $(basename "$real"), stripped $(stat -c %s "$stripped") bytes, NEEDED:" \
        "$(sh "$(dirname "$0")/needed.sh" "$real" "$readelf" | paste -sd ' ' -)"
    rm -f "$stripped"
else
    echo "  library: none built ($library)"
fi
