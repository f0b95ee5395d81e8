#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Lints one manual page with mandoc at the warning level: any warning, error
# or unsupported request fails, and mandoc's messages are shown.
#
# usage: lint-page.sh MANDOC PAGE
set -u
mandoc=$1
page=$2

if ! command -v "$mandoc" >/dev/null 2>&1; then
    echo "FAIL: mandoc not found ($mandoc); install Debian's mandoc package" >&2
    exit 1
fi
[ -f "$page" ] || { echo "FAIL: no such page: $page" >&2; exit 1; }

messages=$("$mandoc" -Tlint -W warning "$page" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
    echo "FAIL: mandoc -Tlint -W warning $page (exit $status):" >&2
    echo "$messages" >&2
    exit 1
fi
echo "ok: $page"
