#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# check-commands.py must refuse what would not run: each row below, put in a
# guide of its own (in a sh block, or inline where it starts with "inline:"),
# must make it fail with the row's message; and the good rows must pass.
#
# usage: catches.sh TOP CHECKER WORK
set -eu
top=$1
checker=$2
work=$3
mkdir -p "$work"
status=0

# expected outcome | command | what the failure must say
rows='fail|make check-made-up-target|make knows no target check-made-up-target
fail|make check VELTO_MADE_UP_VARIABLE=1|uses the variable VELTO_MADE_UP_VARIABLE
fail|VELTO_MADE_UP_VARIABLE=1 make check|uses the variable VELTO_MADE_UP_VARIABLE
fail|make --made-up-option check|make has no option --made-up-option
fail|make check-cross ARCH=made-up|ARCH=made-up is none of
fail|make deb ARCH=mips|ARCH=mips is none of
fail|inline:make check-cross ARCH=mipsel check-made-up-target|make knows no target check-made-up-target
fail|cmake -S . -B build-x -DVELTO_MADE_UP_OPTION=ON|the CMake files have no option VELTO_MADE_UP_OPTION
fail|inline:configure with -DVELTO_MADE_UP_OPTION=ON first|the CMake files have no option VELTO_MADE_UP_OPTION
fail|scripts/made-up-script.sh DIR|no scripts/made-up-script.sh in the tree
fail|sh tests/readme/made-up.sh|no tests/readme/made-up.sh in the tree
fail|examples/echo.c|examples/echo.c is not executable
pass|make check-cross ARCH=mips-musl JOBS=4|
pass|make deb ARCH=arm64 && apt-get install ./build-deb/x.deb|
pass|DEB_BUILD_OPTIONS=nocheck make deb DEB_BUILD=build-deb-nocheck|
pass|cmake -S . -B build-x -DVELTO_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release|
pass|scripts/make-debian-root.sh DIR|
pass|inline:make check-cross ARCH=<arch>|'

printf '%s\n' "$rows" | {
    n=0
    while IFS='|' read -r outcome command message; do
        n=$((n + 1))
        guide=$work/row$n.md
        # shellcheck disable=SC2016
        case $command in
        inline:*) printf 'Run `%s` now.\n' "${command#inline:}" >"$guide" ;;
        *) printf '```sh\n%s\n```\n' "$command" >"$guide" ;;
        esac
        result=0
        python3 "$checker" "$top" "$guide" >"$work/row$n.out" 2>&1 || result=$?
        case $outcome in
        fail)
            if [ "$result" -ne 1 ] || ! grep -qF -- "$message" "$work/row$n.out"; then
                echo "FAIL: '$command' was not refused with '$message' (status $result):"
                cat "$work/row$n.out"
                status=1
            fi
            ;;
        pass)
            if [ "$result" -ne 0 ]; then
                echo "FAIL: '$command' was refused (status $result):"
                cat "$work/row$n.out"
                status=1
            fi
            ;;
        esac
    done
    exit "$status"
} || status=1
[ "$status" -eq 0 ] && echo "ok: the command check refuses each made-up target, variable, option and script"
exit "$status"
