#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Copies the Nth literal block (from 1) of a page's EXAMPLES section to
# OUTPUT, with the roff escapes used in such blocks turned back into plain
# text: \& vanishes, \(dq is a double quote and \e a backslash.
#
# usage: extract-example.sh PAGE N OUTPUT
set -eu
page=$1
index=$2
output=$3

awk -v want="$index" '
    /^\.Sh / { in_examples = ($0 == ".Sh EXAMPLES"); next }
    in_examples && /^\.Bd -literal/ { block++; inside = (block == want); next }
    inside && /^\.Ed/ { inside = 0; found = 1; next }
    inside { print }
    END { if (!found) exit 1 }' "$page" |
    sed -e 's/\\&//g' -e 's/\\(dq/"/g' -e 's/\\e/\\/g' >"$output.tmp" ||
    { echo "no literal block $index in the EXAMPLES of $page" >&2; rm -f "$output.tmp"; exit 1; }
mv "$output.tmp" "$output"
