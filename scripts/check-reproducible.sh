#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Two RelWithDebInfo builds of the tracked sources, copied to two different
# source paths and built in two different build paths (one inside its source
# tree, one outside), must give the same libvelto.so.VERSION byte for byte.
#
# usage: check-reproducible.sh SOURCE_DIR VERSION WORK_DIR [JOBS]
set -eu
top=$1
version=$2
work=$3
jobs=${4:-2}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
one=$work/one/velto
two=$work/second-place/deeper/velto-src
mkdir -p "$one" "$two"
# The tracked files as they are now, or the whole tree where there is no git.
for dest in "$one" "$two"; do
    if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$top" && git ls-files -z | xargs -0 tar -cf -) | tar -xf - -C "$dest"
    else
        (cd "$top" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$dest"
    fi
done

build() {
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_TESTS=OFF \
        -DVELTO_BUILD_EXAMPLES=OFF >"$2.log" 2>&1 || { cat "$2.log" >&2; exit 1; }
    cmake --build "$2" -j "$jobs" --target velto >>"$2.log" 2>&1 || { cat "$2.log" >&2; exit 1; }
}
build "$one" "$one/build"
build "$two" "$work/elsewhere-build"

a=$one/build/src/libvelto.so.$version
b=$work/elsewhere-build/src/libvelto.so.$version
sha256sum "$a" "$b"
if ! cmp "$a" "$b"; then
    echo "FAIL: the two builds differ; their sections:" >&2
    readelf -S -W "$a" >"$work/one.sections"
    readelf -S -W "$b" >"$work/two.sections"
    diff "$work/one.sections" "$work/two.sections" >&2 || true
    for dir in "$one" "$work/second-place" "$work/elsewhere-build"; do
        strings -a "$a" "$b" | grep -F "$dir" | sort -u | sed 's/^/  names: /' >&2 || true
    done
    exit 1
fi
echo "ok: libvelto.so.$version is the same from $one and $two"
