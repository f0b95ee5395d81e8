#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs one test program under valgrind's memcheck with a full leak check in
# which every leak kind is an error, and fails on any invalid access, use of
# an uninitialised byte or leak.  Skips (exit 77) when valgrind is not
# installed.  CTest gives it the checkers' environment
# (sanitizer-options.env: GLib's slice allocator off).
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
# shellcheck disable=SC2086
"$valgrind" --tool=memcheck --quiet --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=all --errors-for-leak-kinds=all --num-callers=30 $suppressions "$@"
status=$?
[ "$status" -eq 99 ] && echo "FAIL: memcheck reported the errors above" >&2
exit "$status"
