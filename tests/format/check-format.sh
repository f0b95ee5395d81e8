#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Fails when a C or C++ source of the tree is not formatted as .clang-format
# says; `make format` fixes it.
#
# usage: check-format.sh SOURCE_DIR CLANG_FORMAT
set -eu
top=$1
clang_format=$2
cd "$top"
# The sources: what git tracks, when this is the top of a git work tree;
# elsewhere (a release tarball, or the package build's copy of it inside
# another clone's build folder) the files under the source folders outside
# any build tree (build*/, a package build's obj-<triplet>/, CMake's
# CMakeFiles/), which other tests may be writing meanwhile.
folders="include src tests examples fuzz bench"
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    # shellcheck disable=SC2086
    files=$(git ls-files -- $folders | grep -E '\.(c|cc|h)$' | grep -v '^fuzz/corpus/' |
        while IFS= read -r f; do [ ! -f "$f" ] || echo "$f"; done | sort)
else
    # shellcheck disable=SC2086
    files=$(find $folders \( -name 'build*' -o -name 'obj-*' -o -name CMakeFiles \) -prune -o \
        -type f \( -name '*.c' -o -name '*.cc' -o -name '*.h' \) -not -path 'fuzz/corpus/*' -print |
        sort)
fi
[ -n "$files" ] || { echo "FAIL: no sources found under $top" >&2; exit 1; }
# shellcheck disable=SC2086
"$clang_format" --dry-run --Werror $files
echo "ok: $(echo "$files" | wc -l) files formatted"
