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
files=$(find include src tests examples fuzz bench -type f \( -name '*.c' -o -name '*.cc' -o -name '*.h' \) \
    -not -path 'fuzz/corpus/*' | sort)
[ -n "$files" ] || { echo "FAIL: no sources found under $top" >&2; exit 1; }
# shellcheck disable=SC2086
"$clang_format" --dry-run --Werror $files
echo "ok: $(echo "$files" | wc -l) files formatted"
