#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The release tarball as someone without the git history meets it: checked
# against its .sha256, unpacked into an empty directory outside the clone,
# configured, built, the tests that need no web server run, and installed
# into a scratch prefix.
#
# With CLONE, the clone it was made from, the tarball must hold exactly the
# files git tracks at HEAD.
#
# usage: check-dist.sh TARBALL VERSION [JOBS [CLONE]]
set -eu
tarball=$1
version=$2
jobs=${3:-2}
clone=${4:-}
name=velto-$version

(cd "$(dirname "$tarball")" && sha256sum -c "$(basename "$tarball").sha256")
if [ -n "$clone" ]; then
    packed=$(tar -tJf "$tarball" | grep -v '/$' | sed "s|^$name/||" | sort)
    tracked=$(git -C "$clone" ls-tree -r --name-only HEAD | sort)
    [ "$packed" = "$tracked" ] || {
        echo "FAIL: the tarball does not hold exactly the files of HEAD:" >&2
        printf '%s\n' "$tracked" >"${TMPDIR:-/tmp}/velto-dist-tracked.$$"
        printf '%s\n' "$packed" | diff "${TMPDIR:-/tmp}/velto-dist-tracked.$$" - >&2 || true
        rm -f "${TMPDIR:-/tmp}/velto-dist-tracked.$$"
        exit 1
    }
    echo "ok: the tarball holds the $(printf '%s\n' "$tracked" | wc -l) files of HEAD"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velto-dist.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xJf "$tarball" -C "$work"
[ "$(ls "$work")" = "$name" ] || { echo "FAIL: the tarball holds $(ls "$work"), not $name/ alone" >&2; exit 1; }
src=$work/$name
[ ! -e "$src/.git" ] || { echo "FAIL: the tarball holds .git" >&2; exit 1; }
# Nothing below may find its way back to a git repository.
GIT_CEILING_DIRECTORIES=$work
export GIT_CEILING_DIRECTORIES

cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_TESTS=ON
cmake --build "$work/build" -j "$jobs"
ctest --test-dir "$work/build" --output-on-failure --no-tests=error -j "$jobs" \
    --label-exclude integration
cmake --install "$work/build" --prefix "$work/prefix"
lib=$(find "$work/prefix" -name "libvelto.so.$version" -type f)
[ -n "$lib" ] || { echo "FAIL: the install holds no libvelto.so.$version" >&2; exit 1; }
[ -f "$work/prefix/include/velto.h" ] || { echo "FAIL: the install holds no velto.h" >&2; exit 1; }
echo "ok: $(basename "$tarball") builds, passes its tests and installs outside git"
