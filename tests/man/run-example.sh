#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs the whole CGI program of velto(3) (built from the page's first
# EXAMPLES block) as a web server would for a five-byte multipart POST, and
# compares its output byte for byte with the page's second EXAMPLES block, in
# which each "\r\n" written out stands for CR LF.
#
# usage: run-example.sh PROGRAM PAGE EXTRACT_SCRIPT WORK_DIR [EMULATOR...]
#
# In a cross build, EMULATOR is the command (QEMU and its options) that runs
# PROGRAM.
set -eu
program=$1
page=$2
extract=$3
work=$4
shift 4

mkdir -p "$work"
sh "$extract" "$page" 2 "$work/expected.txt"
awk '{ if (sub(/\\r\\n$/, "")) printf "%s\r\n", $0; else print }' "$work/expected.txt" \
    >"$work/expected.bin"

# Its standard error goes to the test's output.
printf 'abcde' >"$work/body"
status=0
env -u CONTENT_TYPE -u CONTENT_LENGTH REQUEST_METHOD=POST CONTENT_LENGTH=5 \
    'CONTENT_TYPE=multipart/form-data; boundary=AaB03x' "$@" "$program" <"$work/body" \
    >"$work/actual.bin" || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: the example exited with status $status after $(wc -c <"$work/actual.bin") bytes of output (its standard error is above)" >&2
    exit 1
fi

if ! cmp -s "$work/expected.bin" "$work/actual.bin"; then
    echo "FAIL: the example's output differs from what velto(3) shows" >&2
    echo "--- the page shows:" >&2
    od -c "$work/expected.bin" >&2
    echo "--- the program wrote:" >&2
    od -c "$work/actual.bin" >&2
    exit 1
fi
echo "ok: the example of velto(3) compiles and writes what the page shows"
