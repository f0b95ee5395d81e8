#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Copies a fenced block of README.md: the first one that follows the line
# START (matched whole), with the fence's own lines left out.
#
# usage: extract.sh README START OUTPUT
set -eu
readme=$1
start=$2
output=$3

awk -v start="$start" '
    $0 == start { after = 1; next }
    after && !inside && /^```/ { inside = 1; next }
    inside && /^```/ { found = 1; exit }
    inside { print }
    END { if (!found) exit 1 }' "$readme" >"$output.tmp" ||
    { echo "no fenced block after '$start' in $readme" >&2; rm -f "$output.tmp"; exit 1; }
mv "$output.tmp" "$output"
