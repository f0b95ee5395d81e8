#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs the README's CGI program with the command line the README gives and
# compares what it writes with the output the README shows (whose line ends
# are shown without their CR).
#
# usage: run-program.sh PROGRAM README EXTRACT_SCRIPT WORK_DIR [EMULATOR...]
set -eu
program=$1
readme=$2
extract=$3
work=$4
shift 4

mkdir -p "$work"
sh "$extract" "$readme" "It writes the header block (each line ended by CR LF) and the body:" \
    "$work/expected.txt"
sh "$extract" "$readme" "web server would, with the three CGI variables on the command line:" \
    "$work/commands.sh"
run=$(grep '^REQUEST_METHOD=.* \./hello\.cgi$' "$work/commands.sh") ||
    { echo "FAIL: no command line that runs ./hello.cgi in the README" >&2; exit 1; }

# The same command line, with the built program (under the emulator, in a
# cross build) in place of ./hello.cgi.
# Its standard error goes to the test's output.
status=0
env -i PATH="$PATH" sh -c "${run% ./hello.cgi} \"\$@\"" sh "$@" "$program" </dev/null \
    >"$work/actual.bin" || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: the README's program exited with status $status after $(wc -c <"$work/actual.bin") bytes of output (its standard error is above)" >&2
    exit 1
fi
tr -d '\r' <"$work/actual.bin" >"$work/actual.txt"

# The header block's lines end in CR LF, the body's in LF alone.
head_lines=$(awk '/^$/ { print NR; exit }' "$work/expected.txt")
crlf_lines=$(grep -c "$(printf '\r')\$" "$work/actual.bin" || true)
if ! cmp -s "$work/expected.txt" "$work/actual.txt" || [ "$crlf_lines" != "$head_lines" ]; then
    echo "FAIL: the README's program writes other than the README shows" >&2
    echo "--- the README shows:" >&2
    cat "$work/expected.txt" >&2
    echo "--- the program wrote:" >&2
    od -c "$work/actual.bin" >&2
    exit 1
fi
echo "ok: the README's CGI program builds and writes what the README shows"
