#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Prints the Debian package that holds the sanitizer and libFuzzer runtimes
# of the clang installed as COMPILER: libclang-rt-N-dev, N being that
# clang's major version (14 on Debian 12, 19 on Debian 13).  The version is
# the compiler's own (__clang_major__), not a number written down here, so
# the same make targets install the right runtime on every release.
#
# usage: clang-runtime-package.sh [COMPILER]   (default: clang)
set -eu
compiler=${1:-clang}
if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "clang-runtime-package.sh: $compiler is not installed" >&2
    exit 1
fi
major=$(echo __clang_major__ | "$compiler" -E -P -x c - 2>/dev/null | tr -d '[:space:]')
case "$major" in
'' | *[!0-9]*)
    echo "clang-runtime-package.sh: $compiler is not clang (__clang_major__ is \"$major\")" >&2
    exit 1
    ;;
esac
echo "libclang-rt-$major-dev"
