#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Checks the shape of the shared object as a loader and a packager see it:
# exactly the seven operations exported, the soname, only GLib and libc
# needed, nothing from the C++ runtime imported and no static initialisers.
#
# usage: check-shared-object.sh LIBRARY READELF NM VERSION
set -u
so=$1
readelf=$2
nm=$3
version=$4
status=0

fail() {
    echo "FAIL: $*" >&2
    status=1
}

expected="velto_create_response_header
velto_get_content_length
velto_get_content_type
velto_get_header_param_value
velto_get_request_method
velto_parse_header
velto_release_header"

[ -f "$so" ] || { echo "FAIL: no such file: $so" >&2; exit 1; }
[ "$(basename "$so")" = "libvelto.so.$version" ] ||
    fail "file is $(basename "$so"), expected libvelto.so.$version"

exports=$("$nm" -D --defined-only "$so" | awk '{print $NF}' | sed 's/@.*//' | sort)
[ "$exports" = "$expected" ] || fail "exports differ from the seven operations:
$exports"

soname=$("$readelf" -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libvelto.so.0" ] || fail "soname is '$soname', expected libvelto.so.0"

needed=$("$readelf" -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libglib-2.0.so.0 " ] || fail "NEEDED is '$needed', expected libc.so.6 and libglib-2.0.so.0"

# __cxa_finalize comes from libc's start files; anything else of the kind
# (operator new, __cxa_atexit for static destructors, the personality
# routine) would need libstdc++.
cxx_imports=$("$nm" -D --undefined-only "$so" | awk '{print $NF}' | sed 's/@.*//' |
    grep -E '^(_Z|__cxa_|__gxx_)' | grep -v '^__cxa_finalize$' || true)
[ -z "$cxx_imports" ] || fail "imports from the C++ runtime: $cxx_imports"

# The C runtime's own frame_dummy takes one slot of .init_array; a C++
# static initialiser would add another.
pointer_size=$("$readelf" -h "$so" | awk '/Class:/ {print ($2 == "ELF64") ? 8 : 4}')
init_size=$("$readelf" -S -W "$so" | awk '{ for (i = 1; i < NF; i++) if ($i == ".init_array") print $(i + 4) }')
if [ -n "$init_size" ] && [ $((0x$init_size)) -gt "$pointer_size" ]; then
    fail ".init_array holds $((0x$init_size / pointer_size)) entries: a static initialiser crept in"
fi
ctors=$("$nm" "$so" 2>/dev/null | grep -c '_GLOBAL__sub_I' || true)
[ "$ctors" -eq 0 ] || fail "static initialisers: $("$nm" "$so" | grep _GLOBAL__sub_I)"

[ "$status" -eq 0 ] && echo "ok: $so exports the seven operations, soname libvelto.so.0, needs $needed"
exit "$status"
