#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs a test command that may skip itself, and keeps the reason for the
# summary that ctest prints at the end of a run (see report.cmake).
#
# usage: run.sh REASON_FILE COMMAND [ARG]...
#
# The convention for every test that needs a tool which may be missing: it
# prints "SKIP: <reason>" and exits 77, which CTest (SKIP_RETURN_CODE 77)
# counts as skipped.  The last such line of its output goes to REASON_FILE.
# Any other exit status passes through unchanged.
set -u
reason_file=$1
shift
mkdir -p "$(dirname "$reason_file")"
rm -f "$reason_file"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
{
    "$@"
    echo $? >"$scratch/status"
} 2>&1 | tee "$scratch/output"
status=$(cat "$scratch/status" 2>/dev/null || echo 1)
if [ "$status" -eq 77 ]; then
    reason=$(sed -n 's/^SKIP: //p' "$scratch/output" | tail -n 1)
    printf '%s\n' "${reason:-no reason given}" >"$reason_file"
fi
exit "$status"
