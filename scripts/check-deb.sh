#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Checks the packages make deb built: lintian on the .changes (no error or
# warning, and every informational, pedantic or experimental tag explained
# in packaging/README.md), the fields and contents of the two packages, the
# shared object in libvelto0 (check-shared-object.sh: the seven exports, the
# soname, what it needs), and a small consumer built and run against them
# through pkg-config and through find_package(velto), with the packages
# unpacked into a scratch root: nothing is installed on the machine.  When
# the .changes carries the source package, that is checked as well: it
# unpacks (dpkg-source -x) into the release tarball plus packaging/debian as
# debian/, and its orig tarball is the one make dist wrote.
#
# With ARCH, the packages of a cross build for that Debian architecture:
# `file` must describe the shared object as FILE_DESCRIPTION (its start),
# the target's binutils read it, and the consumer, which would have to run
# on the target, is left out.
#
# usage: check-deb.sh BUILD_DIR VERSION [ARCH FILE_DESCRIPTION]
set -u
out=$1
version=$2
arch=${3:-$(dpkg --print-architecture)}
file_description=${4:-}
top=$(cd "$(dirname "$0")/.." && pwd)
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

changes=""
for file in "$out"/velto_"$version"-*_"$arch".changes; do
    [ -f "$file" ] && changes=$file && break
done
[ -n "$changes" ] || { echo "FAIL: no velto_$version-*_$arch.changes in $out; run make deb" >&2; exit 1; }
deb_version=$(basename "$changes" | sed 's/^velto_\([^_]*\)_.*/\1/')
native=1
[ "$arch" = "$(dpkg --print-architecture)" ] || native=0
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
gnu_type=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
lib_deb=$out/libvelto0_${deb_version}_$arch.deb
dev_deb=$out/libvelto-dev_${deb_version}_$arch.deb

# Its tags go to lintian.log; the errors and warnings are shown.
lintian_out=$(lintian -I -E --pedantic "$changes" 2>"$out/lintian.stderr")
lintian_status=$?
printf '%s\n' "${lintian_out:-(no tags)}" >"$out/lintian.log"
# One line: the count of each kind of tag, and the tags.
tag_lines=$(printf '%s\n' "$lintian_out" | grep -E '^[EWIPX]: ' || true)
counts=$(printf '%s' "$tag_lines" | cut -c1 | sort | uniq -c | awk '{ printf "%s%s: %s", sep, $2, $1; sep = ", " }')
tags=$(printf '%s' "$tag_lines" | sed 's/^[A-Z]: [^:]*: \([^ ]*\).*/\1/' | sort -u | paste -sd ' ' -)
echo "lintian -I -E --pedantic $(basename "$changes"): ${counts:-no tags}${tags:+ ($tags)} (log: $out/lintian.log)"
[ "$lintian_status" -eq 0 ] || fail "lintian exited with status $lintian_status: $(cat "$out/lintian.stderr")"
if printf '%s\n' "$lintian_out" | grep -q '^[EW]: '; then
    fail "lintian reports errors or warnings:
$(printf '%s\n' "$lintian_out" | grep '^[EW]: ')"
fi
for tag in $(printf '%s\n' "$lintian_out" | sed -n 's/^[IPX]: [^:]*: \([^ ]*\).*/\1/p' | sort -u); do
    grep -q "^- \`$tag\`\( ([^)]*)\)\?: " "$top/packaging/README.md" ||
        fail "lintian tag $tag has no reason in packaging/README.md"
done
# An override only some releases' lintian needs is unused on the others,
# which say so (unused-override); the README must list it as such.
for tag in $(printf '%s\n' "$lintian_out" | sed -n 's/^[IPX]: [^:]*: unused-override \([^ ]*\).*/\1/p' | sort -u); do
    grep -q "^- \`$tag\` ([^)]* only): " "$top/packaging/README.md" ||
        fail "the override of $tag is unused here, and packaging/README.md does not name it as one some releases only need"
done

for deb in "$lib_deb" "$dev_deb"; do
    [ -f "$deb" ] || { fail "no $deb"; continue; }
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$(basename "$deb") is not Multi-Arch: same"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not for $arch"
done
[ "$status" -eq 0 ] || exit 1

# The shared object and its soname link in libvelto0, everything to build
# against it in libvelto-dev.
lib_files=$(dpkg-deb -c "$lib_deb" | awk '{ print $6 }' | grep -v '/$' | grep -v -e '^./usr/share/doc/' -e '^./usr/share/lintian/overrides/')
[ "$lib_files" = "./usr/lib/$multiarch/libvelto.so.$version
./usr/lib/$multiarch/libvelto.so.0" ] || fail "libvelto0 holds:
$lib_files"
dev_files=$(dpkg-deb -c "$dev_deb" | awk '{ print $6 }')
for file in ./usr/include/velto.h "./usr/lib/$multiarch/libvelto.so" "./usr/lib/$multiarch/libvelto.a" \
    "./usr/lib/$multiarch/pkgconfig/velto.pc" "./usr/lib/$multiarch/cmake/velto/veltoConfig.cmake" \
    ./usr/share/man/man3/velto.3.gz ./usr/share/doc/libvelto-dev/NEWS.gz; do
    printf '%s\n' "$dev_files" | grep -qxF "$file" || fail "libvelto-dev lacks $file"
done
# The CMake package file runs pkg-config for GLib, and static links read
# velto.pc: the -dev package brings pkg-config itself, by pkgconf (which
# provides it from Debian 12 on, where pkg-config is a transitional package).
case ", $(dpkg-deb -f "$dev_deb" Depends)," in
*", pkgconf,"*) ;;
*) fail "libvelto-dev does not depend on pkgconf: $(dpkg-deb -f "$dev_deb" Depends)" ;;
esac
symbols=$(dpkg-deb -I "$lib_deb" symbols | grep -c "@Base $version$")
[ "$symbols" -eq 7 ] || fail "libvelto0's symbols file lists $symbols functions at $version, not 7"

work=$(mktemp -d "${TMPDIR:-/tmp}/velto-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The source package: what dpkg-source unpacks is the release tarball with
# packaging/debian as debian/, nothing more, nothing less.
dsc_name=$(sed -n 's/^ [0-9a-f]\{64\} [0-9]* \(velto_.*\.dsc\)$/\1/p' "$changes")
if [ -n "$dsc_name" ]; then
    dsc=$out/$dsc_name
    orig_sha=$(sed -n "/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* velto_$version.orig.tar.xz$/\1/p" "$dsc")
    dist_sha=$(cut -d' ' -f1 "$top/velto-$version.tar.xz.sha256" 2>/dev/null)
    if [ -z "$orig_sha" ] || [ "$orig_sha" != "$dist_sha" ]; then
        fail "$dsc_name names the orig tarball ${orig_sha:-nowhere}, make dist wrote ${dist_sha:-none}"
    fi
    grep -q "^ [0-9a-f]\{64\} [0-9]* velto_$deb_version.debian.tar.xz$" "$dsc" ||
        fail "$dsc_name lists no velto_$deb_version.debian.tar.xz"
    if dpkg-source --no-check -x "$dsc" "$work/source" >"$work/dpkg-source.log" 2>&1; then
        mkdir -p "$work/tarball"
        tar -xJf "$out/velto_$version.orig.tar.xz" -C "$work/tarball"
        cp -r "$work/tarball/velto-$version/packaging/debian" "$work/tarball/velto-$version/debian"
        # .pc is quilt's record of the patches applied (none today).
        if diff -r -x .pc "$work/tarball/velto-$version" "$work/source" >"$work/source.diff"; then
            echo "source package $dsc_name: the release tarball and packaging/debian as debian/"
        else
            fail "the source package unpacks to more or less than the tarball and debian/:
$(head -n 20 "$work/source.diff")"
        fi
    else
        fail "dpkg-source -x $dsc_name: $(cat "$work/dpkg-source.log")"
    fi
fi

for deb in "$lib_deb" "$dev_deb"; do
    dpkg-deb -x "$deb" "$work/root"
done

# The shared object as the target's loader meets it.
library=$work/root/usr/lib/$multiarch/libvelto.so.$version
if [ "$native" -eq 1 ]; then
    readelf=readelf nm=nm cc=${CC:-cc}
else
    readelf=$gnu_type-readelf nm=$gnu_type-nm cc=$gnu_type-gcc
fi
# A program of the same target names its loader and C library for the
# NEEDED check.
printf 'int main(void) { return 0; }\n' >"$work/program.c"
"$cc" -o "$work/program" "$work/program.c" || fail "$cc cannot build a program for $arch"
if [ -n "$file_description" ]; then
    description=$(file -b "$library")
    case "$description" in
    "$file_description"*) echo "libvelto0's library: $description" ;;
    *) fail "libvelto0's library is no $arch shared object: $description" ;;
    esac
fi
sh "$top/tests/abi/check-shared-object.sh" "$library" "$readelf" "$nm" "$version" "$work/program" ||
    status=1

if [ "$native" -eq 1 ]; then
    VELTO_VERSION=$version VELTO_SOURCE_DIR=$top VELTO_ROOT=$work/root VELTO_LIBDIR=lib/$multiarch \
        VELTO_WORK=$work/consumer VELTO_CC=${CC:-cc} VELTO_CMAKE=cmake VELTO_GENERATOR="Unix Makefiles" \
        sh "$top/tests/consumer/check-install.sh" root || status=1
    what="pass lintian and build a consumer"
else
    what="pass lintian and hold the library of the right shape for $arch (the consumer is left out: it would run on $arch)"
fi

[ "$status" -eq 0 ] && echo "ok: the packages of $(basename "$changes") $what"
exit "$status"
