#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Configures SOURCE_DIR with GoogleTest's sources pointed at a directory that
# does not exist, then with the tests off: the first must fail and say what
# to install and how to do without, the second must succeed.
#
# usage: check-no-gtest.sh CMAKE SOURCE_DIR WORK_DIR
set -u
cmake=$1
src=$2
work=$3
status=0
rm -rf "$work"
mkdir -p "$work"

if "$cmake" -S "$src" -B "$work/with-tests" -DVELTO_GTEST_SOURCE_DIR="$work/no-such-dir" \
    -DVELTO_BUILD_EXAMPLES=OFF >"$work/with-tests.log" 2>&1; then
    echo "FAIL: configuring without GoogleTest succeeded" >&2
    status=1
fi
message=$(tr -s ' \n' '  ' <"$work/with-tests.log")
for words in "package: googletest" "-DVELTO_BUILD_TESTS=OFF" "$work/no-such-dir"; do
    case "$message" in
    *"$words"*) ;;
    *) echo "FAIL: the configure error does not say \"$words\":" >&2
       cat "$work/with-tests.log" >&2
       status=1 ;;
    esac
done

"$cmake" -S "$src" -B "$work/without-tests" -DVELTO_GTEST_SOURCE_DIR="$work/no-such-dir" \
    -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_EXAMPLES=OFF >"$work/without-tests.log" 2>&1 || {
    echo "FAIL: configuring with -DVELTO_BUILD_TESTS=OFF and no GoogleTest failed:" >&2
    cat "$work/without-tests.log" >&2
    status=1
}
[ "$status" -eq 0 ] && echo "ok: without GoogleTest the configure error names the package and the option"
exit "$status"
