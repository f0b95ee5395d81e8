#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Run by ctest after the tests (CTestCustom.cmake in the build tree): each
# test that ctest skipped (its LastTestsDisabled.log), by name, with the last
# "SKIP: " line of its output in ctest's log of the run (LastTest.log, named
# LastTest.log.tmp... until ctest ends).
#
# usage: report.sh BUILD/Testing/Temporary
set -u
dir=$1
[ -f "$dir/LastTestsDisabled.log" ] || exit 0
# The newest: CMake 4 adds a random suffix to the .tmp, and the last run's
# LastTest.log stays beside it.
log=$(ls -t "$dir"/LastTest.log.tmp* "$dir/LastTest.log" 2>/dev/null | head -n 1)
[ -n "$log" ] || log=/dev/null
echo "Skipped, and why:"
awk 'FNR == NR { sub(/^[0-9]+:/, ""); skipped[$0] = 1; next }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[^:]*: /, "", name); next }
    $0 == "Output:" { output = 1; next }
    $0 == "<end of output>" { output = 0; next }
    output && /^SKIP: / { reason[name] = substr($0, 7) }
    END {
        for (name in skipped)
            print "\t" name ": " (name in reason ? reason[name] : "no reason given")
    }' "$dir/LastTestsDisabled.log" "$log" | LC_ALL=C sort
