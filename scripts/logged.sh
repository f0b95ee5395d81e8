#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs one long-winded step of a make target (a configure, a build, a
# sysroot) with its output in a log: one line says what is being done and
# where the log is; on failure the end of the log follows, so the error is
# on the screen without digging.
#
#   scripts/logged.sh WHAT LOG COMMAND [ARG...]
#
# WHAT is what the step does ("Configuring build/"); LOG is written afresh.
# With VELTO_VERBOSE=1 (make V=1) the output goes to the terminal as well.
# VELTO_LOG_LINES (default 80) is how many of the log's last lines a
# failure shows.  Exits with the command's status.
set -u
if [ $# -lt 3 ]; then
    echo "usage: scripts/logged.sh WHAT LOG COMMAND [ARG...]" >&2
    exit 2
fi
what=$1
log=$2
shift 2
mkdir -p "$(dirname "$log")"
echo "$what (log: $log)"
if [ "${VELTO_VERBOSE:-0}" = 1 ]; then
    # The command's status, not tee's.
    status_file=$(mktemp "${TMPDIR:-/tmp}/velto-logged.XXXXXX")
    { "$@" 2>&1; echo $? >"$status_file"; } | tee "$log"
    status=$(cat "$status_file")
    rm -f "$status_file"
else
    status=0
    "$@" >"$log" 2>&1 </dev/null || status=$?
fi
if [ "$status" -ne 0 ]; then
    lines=${VELTO_LOG_LINES:-80}
    if [ "${VELTO_VERBOSE:-0}" != 1 ]; then
        echo "---- the last $lines lines of $log:" >&2
        tail -n "$lines" "$log" >&2
        echo "----" >&2
    fi
    echo "error: $what failed (status $status); all of its output is in $log" >&2
fi
exit "$status"
