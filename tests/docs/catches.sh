#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# check-commands.py must refuse what would not run: each row below, put in a
# guide of its own (in a sh block, or inline where it starts with "inline:"),
# must make it fail with the row's message; and the good rows must pass.
#
# The rows run against TOP, and against two copies of its sources with
# files planted in them: "tarball", no git checkout (as a release tarball
# unpacked, here inside another clone's build folder as a package build's
# is), where a CMakeLists.txt in a build tree of any kind must go unread and
# one in a new source folder is read; and "git", a git checkout of its own,
# where only what git tracks is read (without git, those rows are left out,
# and the summary says so).
#
# usage: catches.sh TOP CHECKER WORK
set -eu
top=$1
checker=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
status=0

# The copies: the files the checker reads in TOP, then the planted ones.
# Each planted CMakeLists.txt names an option of its own.
plant() {
    mkdir -p "$(dirname "$1")"
    printf 'option(%s "planted" OFF)\n' "$2" >"$1"
}
copy_sources() {
    mkdir -p "$1"
    python3 "$checker" --list-files "$top" | (cd "$top" && tar -cf - -T -) | tar -xf - -C "$1"
}
tarball=$work/tarball
copy_sources "$tarball"
# A package build's tree with its cache, a try-compile of a test beside it,
# and a file gone by the time it is read.
mkdir -p "$tarball/obj-x86_64-linux-gnu" "$tarball/mine"
: >"$tarball/obj-x86_64-linux-gnu/CMakeCache.txt"
plant "$tarball/obj-x86_64-linux-gnu/tests/consumer/CMakeLists.txt" VELTO_PLANTED_OBJ
mkdir -p "$tarball/obj-x86_64-linux-gnu/CMakeFiles/CMakeScratch/TryCompile-1"
ln -s gone "$tarball/obj-x86_64-linux-gnu/CMakeFiles/CMakeScratch/TryCompile-1/CMakeLists.txt"
# A configured build tree of a name of its own, and one still configuring.
: >"$tarball/mine/CMakeCache.txt"
plant "$tarball/mine/sub/CMakeLists.txt" VELTO_PLANTED_CACHE
plant "$tarball/other/CMakeFiles/CMakeScratch/TryCompile-2/CMakeLists.txt" VELTO_PLANTED_TRY
# The package build's debian/, and a new source folder.
plant "$tarball/debian/tmp/CMakeLists.txt" VELTO_PLANTED_DEBIAN
plant "$tarball/contrib/CMakeLists.txt" VELTO_PLANTED_SOURCE
git=$work/git
copies="tarball"
if command -v git >/dev/null 2>&1; then
    copies="tarball git"
    copy_sources "$git"
    plant "$git/contrib/CMakeLists.txt" VELTO_PLANTED_TRACKED
    plant "$git/gone/CMakeLists.txt" VELTO_PLANTED_GONE
    git -C "$git" init -q
    git -C "$git" add -A
    # Tracked, then removed from the work tree; and never tracked.
    rm "$git/gone/CMakeLists.txt"
    plant "$git/untracked/CMakeLists.txt" VELTO_PLANTED_UNTRACKED
    printf '#!/bin/sh\n' >"$git/scripts/planted.sh"
    chmod 755 "$git/scripts/planted.sh"
else
    git_note="; not git: git not found"
fi

# where | expected outcome | command | what the failure must say
rows='top|fail|make check-made-up-target|make knows no target check-made-up-target
top|fail|make check VELTO_MADE_UP_VARIABLE=1|uses the variable VELTO_MADE_UP_VARIABLE
top|fail|VELTO_MADE_UP_VARIABLE=1 make check|uses the variable VELTO_MADE_UP_VARIABLE
top|fail|make --made-up-option check|make has no option --made-up-option
top|fail|make check-cross ARCH=made-up|ARCH=made-up is none of
top|fail|make deb ARCH=mips|ARCH=mips is none of
top|fail|inline:make check-cross ARCH=mipsel check-made-up-target|make knows no target check-made-up-target
top|fail|cmake -S . -B build-x -DVELTO_MADE_UP_OPTION=ON|the CMake files have no option VELTO_MADE_UP_OPTION
top|fail|inline:configure with -DVELTO_MADE_UP_OPTION=ON first|the CMake files have no option VELTO_MADE_UP_OPTION
top|fail|scripts/made-up-script.sh DIR|no scripts/made-up-script.sh in the tree
top|fail|sh tests/readme/made-up.sh|no tests/readme/made-up.sh in the tree
top|fail|examples/echo.c|examples/echo.c is not executable
top|pass|make check-cross ARCH=mips-musl JOBS=4|
top|pass|make deb ARCH=arm64 && apt-get install ./build-deb/x.deb|
top|pass|DEB_BUILD_OPTIONS=nocheck make deb DEB_BUILD=build-deb-nocheck|
top|pass|cmake -S . -B build-x -DVELTO_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release|
top|pass|scripts/make-debian-root.sh DIR|
top|pass|inline:make check-cross ARCH=<arch>|
tarball|fail|cmake -S . -B b -DVELTO_PLANTED_OBJ=ON|the CMake files have no option VELTO_PLANTED_OBJ
tarball|fail|cmake -S . -B b -DVELTO_PLANTED_CACHE=ON|the CMake files have no option VELTO_PLANTED_CACHE
tarball|fail|cmake -S . -B b -DVELTO_PLANTED_TRY=ON|the CMake files have no option VELTO_PLANTED_TRY
tarball|fail|cmake -S . -B b -DVELTO_PLANTED_DEBIAN=ON|the CMake files have no option VELTO_PLANTED_DEBIAN
tarball|pass|cmake -S . -B b -DVELTO_PLANTED_SOURCE=ON -DVELTO_BUILD_TESTS=ON|
tarball|pass|make check && tests/readme/check-servers.sh|
git|fail|cmake -S . -B b -DVELTO_PLANTED_UNTRACKED=ON|the CMake files have no option VELTO_PLANTED_UNTRACKED
git|fail|scripts/planted.sh|no scripts/planted.sh in the tree
git|pass|cmake -S . -B b -DVELTO_PLANTED_TRACKED=ON -DVELTO_BUILD_TESTS=ON|'

printf '%s\n' "$rows" | {
    n=0
    while IFS='|' read -r where outcome command message; do
        case $where in
        top) tree=$top ;;
        *)
            case " $copies " in *" $where "*) ;; *) continue ;; esac
            tree=$work/$where
            ;;
        esac
        n=$((n + 1))
        guide=$work/row$n.md
        # shellcheck disable=SC2016
        case $command in
        inline:*) printf 'Run `%s` now.\n' "${command#inline:}" >"$guide" ;;
        *) printf '```sh\n%s\n```\n' "$command" >"$guide" ;;
        esac
        result=0
        python3 "$checker" "$tree" "$guide" >"$work/row$n.out" 2>&1 || result=$?
        case $outcome in
        fail)
            if [ "$result" -ne 1 ] || ! grep -qF -- "$message" "$work/row$n.out"; then
                echo "FAIL: $where: '$command' was not refused with '$message' (status $result):"
                cat "$work/row$n.out"
                status=1
            fi
            ;;
        pass)
            if [ "$result" -ne 0 ]; then
                echo "FAIL: $where: '$command' was refused (status $result):"
                cat "$work/row$n.out"
                status=1
            fi
            ;;
        esac
    done
    exit "$status"
} || status=1
# The copies stay for a look when a row failed; else they go, and with them
# the planted files (a dangling link among them) that a walk of the build
# tree would trip over.
[ "$status" -ne 0 ] || rm -rf "$tarball" "$git"
[ "$status" -eq 0 ] && echo "ok: the command check refuses each made-up target, variable, option and" \
    "script, and reads no build tree (copies: $copies${git_note:-})"
exit "$status"
