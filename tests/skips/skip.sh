#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The whole of a test whose tool was not found when the build was
# configured: it says why and reports itself skipped.
#
# usage: skip.sh REASON_FILE   (one line, written by velto_add_skipped_test)
reason=$(cat "$1") || reason="no reason given"
printf 'SKIP: %s\n' "$reason"
exit 77
