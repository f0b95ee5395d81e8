#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Checks the shape of the shared object as a loader and a packager see it:
# exactly the seven operations exported, the soname, only GLib, libc and the
# dynamic loader needed, nothing from the C++ runtime imported and no static
# initialisers.
#
# usage: check-shared-object.sh LIBRARY READELF NM VERSION PROGRAM
#
# PROGRAM is an executable built for the same target and linked to the
# library: its program interpreter names the target's dynamic loader
# (ld-linux-x86-64.so.2, ld.so.1, ld-musl-mipsel.so.1, ...) and its NEEDED
# list the target's C library (libc.so.6 for glibc, libc.so for musl).  Some
# targets' compilers make the library import __stack_chk_guard from the
# loader, so the loader may appear in NEEDED; anything else may not.
set -u
so=$1
readelf=$2
nm=$3
version=$4
program=$5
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
[ -f "$program" ] || { echo "FAIL: no such file: $program" >&2; exit 1; }
[ "$(basename "$so")" = "libvelto.so.$version" ] ||
    fail "file is $(basename "$so"), expected libvelto.so.$version"

exports=$("$nm" -D --defined-only "$so" | awk '{print $NF}' | sed 's/@.*//' | sort)
[ "$exports" = "$expected" ] || fail "exports differ from the seven operations:
$exports"

soname=$("$readelf" -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libvelto.so.0" ] || fail "soname is '$soname', expected libvelto.so.0"

needed_of() {
    sh "$(dirname "$0")/../../scripts/needed.sh" "$1" "$readelf"
}
interpreter=$("$readelf" -l "$program" |
    sed -n 's/.*\[Requesting program interpreter: \(.*\)\]/\1/p')
loader=$(basename "${interpreter:-none}")
libc=$(needed_of "$program" | grep -E '^libc\.so' | head -n 1)
[ -n "$interpreter" ] || fail "$program names no program interpreter"
[ -n "$libc" ] || fail "$program needs no libc.so*"
glib=libglib-2.0.so.0
needed=$(needed_of "$so" | sort | tr '\n' ' ')
for name in $needed; do
    case "$name" in
    "$glib" | "$libc" | "$loader") ;;
    *) fail "NEEDED has $name; only $glib, $libc and $loader are allowed (NEEDED is '$needed')" ;;
    esac
done
for name in "$glib" "$libc"; do
    case " $needed" in
    *" $name "*) ;;
    *) fail "NEEDED lacks $name (NEEDED is '$needed')" ;;
    esac
done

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
