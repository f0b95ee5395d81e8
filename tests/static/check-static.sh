#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# A C program linked against libvelto.a the way its users link it: the C
# compiler alone, the archive and GLib's flags, nothing of C++.  Checks what
# the linked program needs and exports, and that it answers as the same
# program linked against the shared object does.
#
# usage: check-static.sh KIND VARIANT WORK SOURCE DYNAMIC [ARG...]
#   KIND     c_api: SOURCE is a test program; both programs run with no
#            arguments and must agree on output and status.
#            readme: SOURCE is the README's CGI program; both run through
#            tests/readme/run-program.sh (README ARG1, EXTRACT ARG2), which
#            checks what the README shows, and must write the same bytes.
#            cgi: SOURCE is a CGI program already linked statically (the
#            examples' static variants); both run with the request variables
#            of ARG1 (shell assignments) and the body in the file ARG2.
#   VARIANT  archive       libvelto.a, GLib as the target links it
#            no-as-needed  the same with -Wl,--no-as-needed: whatever the
#                          driver adds becomes NEEDED
#            full          -static: no loader, no shared library at all
#   DYNAMIC  the same program linked against the shared object
#
# From the environment: VELTO_CC, VELTO_CFLAGS, VELTO_LDFLAGS,
# VELTO_INCLUDE, VELTO_ARCHIVE, VELTO_HEADER, VELTO_GLIB_CFLAGS,
# VELTO_GLIB_LIBS (dynamic) and VELTO_GLIB_STATIC_LIBS (full), VELTO_NM,
# VELTO_READELF, VELTO_STRIP; VELTO_EMULATOR runs the dynamic programs
# of a cross build (with the target's root), VELTO_QEMU alone the fully
# static ones, as a router would: no -L, no loader, no libraries.
set -u
kind=$1
variant=$2
work=$3
source=$4
dynamic=$5
shift 5
status=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    status=1
}

rm -rf "$work"
mkdir -p "$work"
program=$work/program

# The link, as a user writes it.
if [ "$kind" = cgi ]; then
    program=$source
else
    case "$variant" in
    archive) extra="" libs=$VELTO_GLIB_LIBS ;;
    no-as-needed) extra="-Wl,--no-as-needed" libs=$VELTO_GLIB_LIBS ;;
    full) extra="-static" libs=$VELTO_GLIB_STATIC_LIBS ;;
    *) echo "FAIL: unknown variant $variant" >&2; exit 1 ;;
    esac
    # The flags are word lists.
    # shellcheck disable=SC2086
    if ! $VELTO_CC $VELTO_CFLAGS -I"$VELTO_INCLUDE" $VELTO_GLIB_CFLAGS \
        -o "$program" "$source" $VELTO_LDFLAGS $extra "$VELTO_ARCHIVE" $libs \
        >"$work/link.log" 2>&1; then
        echo "FAIL: $VELTO_CC does not link $source against $VELTO_ARCHIVE ($variant):" >&2
        cat "$work/link.log" >&2
        exit 1
    fi
fi

# What the program needs: never the C++ runtime nor the shared object; a
# fully static program nothing at all, not even a loader.
needed=$(sh "$(dirname "$0")/../../scripts/needed.sh" "$program" "$VELTO_READELF")
echo "NEEDED: $(echo "$needed" | tr '\n' ' ')"
for library in $needed; do
    case "$library" in
    libstdc++* | libgcc_s* | libvelto*) fail "$program needs $library" ;;
    esac
done
if [ "$variant" = full ]; then
    [ -z "$needed" ] || fail "the fully static $program needs $(echo "$needed" | tr '\n' ' ')"
    if "$VELTO_READELF" -l "$program" | grep -q INTERP; then
        fail "the fully static $program names a loader"
    fi
fi

# What it exports of the library: of every symbol that the archive defines,
# only the seven operations of velto.h may stay global with default
# visibility in the program; the library's internal functions are local there, or
# global with hidden visibility (GNU ld localises them on x86_64, not on
# i386 nor in a program that is not dynamic), and none is in the dynamic
# symbol table, where another module could bind to it.
declared=$(grep -E '^[A-Za-z]' "$VELTO_HEADER" | grep -oE '\bvelto_[a-z_]+\(' | tr -d '(' |
    sort -u)
"$VELTO_NM" --defined-only "$VELTO_ARCHIVE" 2>/dev/null | awk 'NF == 3 { print $3 }' |
    sort -u >"$work/archive-symbols"
# Global and weak definitions from nm, less those readelf shows hidden (its
# columns shift where st_other says more, as on ppc64el: the name is last).
"$VELTO_READELF" -sW "$program" | awk '/ (HIDDEN|INTERNAL) / { print $NF }' | sed 's/@.*//' |
    sort -u >"$work/program-hidden"
"$VELTO_NM" --defined-only --extern-only "$program" | awk 'NF == 3 { print $3 }' | sed 's/@.*//' |
    sort -u | comm -23 - "$work/program-hidden" >"$work/program-default"
global=$(comm -12 "$work/archive-symbols" "$work/program-default")
# At most the seven: a link-time optimised program keeps global only what it
# must, and may make the operations themselves local.
echo "$declared" >"$work/declared"
beyond=$(echo "$global" | grep . | comm -23 - "$work/declared" || true)
[ -z "$beyond" ] || fail "the program's global symbols from the archive go beyond the seven operations:
$beyond"
"$VELTO_NM" -D --defined-only "$program" 2>/dev/null | awk 'NF == 3 { print $3 }' | sed 's/@.*//' |
    sort -u >"$work/program-dynamic"
exported=$(comm -12 "$work/archive-symbols" "$work/program-dynamic" | comm -23 - "$work/program-default")
[ -z "$exported" ] || fail "the program's dynamic symbol table holds internal symbols of the archive:
$exported"
local=$("$VELTO_NM" --defined-only "$program" | awk 'NF == 3 && $2 ~ /^[a-z]$/ { print $3 }' |
    sort -u | comm -12 "$work/archive-symbols" - | grep -c . || true)
echo "global in the program: $(echo "$global" | grep -c . || true) symbols of the archive" \
    "(of the seven); $local of its symbols are local there"
if [ "$variant" = full ] && "$VELTO_READELF" -SW "$program" | grep -q '\.dynsym'; then
    fail "the fully static $program has a dynamic symbol table"
fi

# The fully static program runs as it would on a router: the emulator alone.
if [ "$variant" = full ]; then
    run_static=${VELTO_QEMU-}
else
    run_static=${VELTO_EMULATOR-}
fi
# shellcheck disable=SC2086
case "$kind" in
c_api)
    env -u QEMU_LD_PREFIX $run_static "$program" >"$work/static.out" 2>&1
    static_status=$?
    ${VELTO_EMULATOR-} "$dynamic" >"$work/dynamic.out" 2>&1
    dynamic_status=$?
    [ "$static_status" -eq "$dynamic_status" ] ||
        fail "linked statically it exits with $static_status, dynamically with $dynamic_status"
    [ "$static_status" -eq 0 ] || fail "it exits with $static_status: $(cat "$work/static.out")"
    cmp -s "$work/static.out" "$work/dynamic.out" ||
        fail "linked statically it writes other than linked dynamically:
$(diff "$work/dynamic.out" "$work/static.out")"
    ;;
readme)
    readme=$1 extract=$2
    here=$(dirname "$0")/..
    env -u QEMU_LD_PREFIX sh "$here/readme/run-program.sh" "$program" "$readme" "$extract" \
        "$work/static" $run_static || fail "linked statically, the README's program fails"
    sh "$here/readme/run-program.sh" "$dynamic" "$readme" "$extract" "$work/dynamic" \
        ${VELTO_EMULATOR-} || fail "linked dynamically, the README's program fails"
    cmp -s "$work/static/actual.bin" "$work/dynamic/actual.bin" ||
        fail "linked statically, the README's program writes other than linked dynamically"
    ;;
cgi)
    # The request's variables, sourced and exported in a clean environment
    # (the inner shell expands its own "$1" and "$@").
    # shellcheck disable=SC2016
    in_request='set -a; . "$1"; shift; exec "$@"'
    request=$1 body=$2
    length=$(wc -c <"$body")
    env -i PATH="$PATH" CONTENT_LENGTH="$length" sh -c "$in_request" \
        sh "$request" $run_static "$program" <"$body" >"$work/static.out" 2>"$work/static.err"
    static_status=$?
    env -i PATH="$PATH" CONTENT_LENGTH="$length" sh -c "$in_request" \
        sh "$request" ${VELTO_EMULATOR-} "$dynamic" <"$body" >"$work/dynamic.out" 2>"$work/dynamic.err"
    dynamic_status=$?
    if [ "$static_status" -ne 0 ] || [ "$static_status" -ne "$dynamic_status" ]; then
        fail "linked statically it exits with $static_status ($(cat "$work/static.err")), dynamically with $dynamic_status"
    fi
    grep -q "^Content-Type: " "$work/static.out" || fail "no answer: $(cat "$work/static.out")"
    cmp -s "$work/static.out" "$work/dynamic.out" ||
        fail "linked statically it answers other than linked dynamically:
$(diff "$work/dynamic.out" "$work/static.out")"
    ;;
*)
    fail "unknown kind $kind"
    ;;
esac

if [ "$variant" = full ]; then
    "$VELTO_STRIP" -o "$work/stripped" "$program" &&
        echo "$(basename "$program"), fully static, stripped: $(wc -c <"$work/stripped") bytes"
fi
[ "$status" -eq 0 ] && echo "ok: $kind linked against libvelto.a ($variant)"
exit "$status"
