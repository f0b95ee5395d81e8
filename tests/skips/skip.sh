#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The whole of a test whose tool was not found when the build was
# configured: it says why and reports itself skipped.
#
# usage: skip.sh REASON
echo "SKIP: $1"
exit 77
