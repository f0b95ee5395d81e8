#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs one test program under valgrind's memcheck with a full leak check in
# which every leak kind is an error, as `make check-valgrind` does, and fails
# on any invalid access, use of an uninitialised byte or leak.  Skips (exit
# 77) when valgrind is not installed.
#
# usage: memcheck.sh VALGRIND SUPPRESSIONS_FILE... -- PROGRAM [ARG]...
set -u
valgrind=$1
shift
suppressions=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    [ -f "$1" ] && suppressions="$suppressions --suppressions=$1"
    shift
done
shift
if ! command -v "$valgrind" >/dev/null 2>&1; then
    echo "SKIP: valgrind not found (Debian package valgrind)"
    exit 77
fi
# GLib's slice allocator would keep freed blocks out of memcheck's sight.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
# shellcheck disable=SC2086
"$valgrind" --tool=memcheck --quiet --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=all --errors-for-leak-kinds=all --num-callers=30 $suppressions "$@"
status=$?
[ "$status" -eq 99 ] && echo "FAIL: memcheck reported the errors above" >&2
exit "$status"
