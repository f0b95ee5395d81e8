#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs ctest with its whole output in a log and shows only what a reader
# needs: each failed test with its output, as it fails, then ctest's summary
# (the tests that failed or did not run, the skipped tests and why).
#
#   scripts/ctest-quiet.sh LOG [WRAPPER...] ctest [ARG...]
#
# A WRAPPER (setarch, env) may come before ctest; the first word named
# ctest is ctest.
# Use ctest's --output-on-failure, so that a failure's output is there to
# show.  With VELTO_VERBOSE=1 (make V=1) all of ctest's output is shown.
# Exits with ctest's status.
set -u
if [ $# -lt 2 ]; then
    echo "usage: scripts/ctest-quiet.sh LOG ctest [ARG...]" >&2
    exit 2
fi
log=$1
shift
mkdir -p "$(dirname "$log")"
status_file=$(mktemp "${TMPDIR:-/tmp}/velto-ctest.XXXXXX")
trap 'rm -f "$status_file"' EXIT
echo "Running the tests: $* (log: $log)"
# Label times are left out of the summary: the option goes right after the
# ctest word, whatever runs ctest.
found=0
for word in "$@"; do
    shift
    set -- "$@" "$word"
    if [ "$found" = 0 ] && [ "${word##*/}" = ctest ]; then
        set -- "$@" --no-label-summary
        found=1
    fi
done
if [ "$found" = 0 ]; then
    echo "scripts/ctest-quiet.sh: no ctest in the command: $*" >&2
    exit 2
fi
{ "$@" 2>&1 </dev/null; echo $? >"$status_file"; } | tee "$log" | {
    if [ "${VELTO_VERBOSE:-0}" = 1 ]; then
        cat
    else
        # A result line names the test and how it ended; a failed test's
        # output follows it, up to the next Start or result line.  The
        # summary begins at "N% tests passed"; the skipped tests are left out
        # of its list of those that did not run: the list of skipped tests
        # and why (tests/skips/report.sh) comes after it, shown a line per
        # reason, with the tests that give it (the log keeps a line a test).
        awk '
            function skipped_lines(   k) {
                for (k = 1; k <= reasons; k++)
                    print "\t" names[order[k]] ": " order[k]
                reasons = 0; split("", names); fflush()
            }
            summary && $0 == "Skipped, and why:" { skips = 1; print; next }
            skips && /^\t/ {
                line = substr($0, 2); at = index(line, ": ")
                name = substr(line, 1, at - 1); reason = substr(line, at + 2)
                if (!(reason in names)) { order[++reasons] = reason; names[reason] = name }
                else names[reason] = names[reason] ", " name
                next
            }
            skips { skipped_lines(); skips = 0 }
            summary && /^The following tests did not run:/ { notrun = $0; next }
            summary && notrun != "" && /^\t *[0-9]+ - / {
                if ($0 ~ / \(Skipped\)$/)
                    next
                if (notrun != "printed") { print notrun; notrun = "printed" }
                print; fflush(); next
            }
            summary { notrun = ""; print; fflush(); next }
            /^[0-9]+% tests passed/ { summary = 1; block = 0; print; fflush(); next }
            /^ *Start +[0-9]+: / { block = 0; next }
            /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
                block = 0
                if ($0 ~ / Passed +[0-9.]+ sec$/ || $0 ~ /\*\*\*Skipped/)
                    next
                block = 1; print; fflush(); next
            }
            block { print; fflush(); next }
            /^Test project / || /^Internal ctest changing into directory/ || /^[ \t]*$/ { next }
            { print; fflush() }
            END { if (skips) skipped_lines() }'
    fi
}
status=$(cat "$status_file" 2>/dev/null || echo 1)
if [ "$status" -ne 0 ]; then
    echo "error: the tests failed (ctest's status $status); all of its output is in $log" >&2
fi
exit "$status"
