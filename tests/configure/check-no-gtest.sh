#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Configures SOURCE_DIR with GoogleTest's sources pointed at a directory that
# does not exist, three ways:
#   default  succeeds with one note naming the Debian package and the option,
#            and builds the library with no test program
#   ON       fails and says what to install and how to do without
#   OFF      succeeds without the note
#
# usage: check-no-gtest.sh CMAKE SOURCE_DIR WORK_DIR [JOBS]
set -u
cmake=$1
src=$2
work=$3
jobs=${4:-1}
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}
rm -rf "$work"
mkdir -p "$work"
missing=$work/no-such-dir

# configure NAME [ARG]...: configures $work/NAME, output in $work/NAME.log.
configure() {
    name=$1
    shift
    "$cmake" -S "$src" -B "$work/$name" -DVELTO_GTEST_SOURCE_DIR="$missing" \
        -DVELTO_BUILD_EXAMPLES=OFF "$@" >"$work/$name.log" 2>&1
}
# says LOG WORDS...: the log, its lines joined, holds each of WORDS.
says() {
    log=$1
    shift
    text=$(tr -s ' \n' '  ' <"$log")
    for words in "$@"; do
        case "$text" in
        *"$words"*) ;;
        *) fail "$(basename "$log" .log): the configure output does not say \"$words\":
$(cat "$log")" ;;
        esac
    done
}

# The default: the library alone, and one note that says why.
if configure default; then
    says "$work/default.log" "package googletest" "-DVELTO_BUILD_TESTS=OFF" "$missing"
    notes=$(grep -c 'Tests off' "$work/default.log")
    [ "$notes" -eq 1 ] || fail "the default configure says \"Tests off\" $notes times, not once:
$(cat "$work/default.log")"
    if "$cmake" --build "$work/default" -j "$jobs" >"$work/default-build.log" 2>&1; then
        [ -e "$work/default/src/libvelto.so.0" ] || fail "the default build made no libvelto.so.0"
        [ ! -e "$work/default/tests" ] ||
            fail "the default build without GoogleTest has a tests/ build directory"
        programs=$(find "$work/default" -type f -name '*_test*' -perm -u+x)
        [ -z "$programs" ] || fail "test programs were built without GoogleTest: $programs"
    else
        fail "the library does not build without GoogleTest:
$(cat "$work/default-build.log")"
    fi
else
    fail "configuring without GoogleTest failed:
$(cat "$work/default.log")"
fi

# Asked for, the tests are required.
if configure on -DVELTO_BUILD_TESTS=ON; then
    fail "configuring with -DVELTO_BUILD_TESTS=ON and no GoogleTest succeeded"
else
    says "$work/on.log" "package googletest" "-DVELTO_BUILD_TESTS=OFF" "$missing"
fi

# Turned off, nothing is said.
if configure off -DVELTO_BUILD_TESTS=OFF; then
    ! grep -q 'Tests off' "$work/off.log" ||
        fail "configuring with -DVELTO_BUILD_TESTS=OFF still prints the note"
else
    fail "configuring with -DVELTO_BUILD_TESTS=OFF and no GoogleTest failed:
$(cat "$work/off.log")"
fi

[ "$status" -eq 0 ] && echo "ok: without GoogleTest the library builds alone and says why once;" \
    "-DVELTO_BUILD_TESTS=ON stops, naming the package and the option"
exit "$status"
