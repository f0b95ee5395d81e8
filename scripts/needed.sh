#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The shared libraries an ELF file needs (its NEEDED entries), one a line,
# in the file's order: what every check of NEEDED in the tree reads.
#
# usage: scripts/needed.sh FILE [READELF]   (READELF: readelf by default;
#                                            a cross build's own)
# Exits non-zero, with readelf's complaint, where readelf cannot read FILE.
set -u
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/needed.sh FILE [READELF]" >&2
    exit 2
fi
dynamic=$("${2:-readelf}" -d "$1") || exit 1
printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
