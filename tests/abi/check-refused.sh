#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs check-shared-object.sh on a copy of the library that was linked with a
# run-time library it must not need, and passes only if the check refuses the
# copy for that reason.  The copy is first checked to really need it, so that
# a plant which did not take cannot pass for a refusal.
#
# usage: check-refused.sh SONAME_START CHECK LIBRARY READELF NM VERSION PROGRAM
set -u
planted=$1
check=$2
library=$3
readelf=$4
shift 2

needed=$(sh "$(dirname "$0")/../../scripts/needed.sh" "$library" "$readelf")
name=$(printf '%s\n' "$needed" | awk -v start="$planted" 'index($0, start) == 1' | head -n 1)
if [ -z "$name" ]; then
    echo "FAIL: $library does not need $planted*: the plant did not take (NEEDED: $(echo $needed))"
    exit 1
fi

output=$(sh "$check" "$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ]; then
    echo "FAIL: the check accepted $library, which needs $name"
    exit 1
fi
if ! printf '%s\n' "$output" | grep -q -F "FAIL: NEEDED has $name;"; then
    echo "FAIL: the check refused $library, but not for needing $name"
    exit 1
fi
echo "ok: the check refuses $library for needing $name"
