#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Checks the packages make deb built: lintian on the .changes (no error or
# warning, and every informational or pedantic tag explained in
# packaging/README.md), the fields and contents of the two packages, and a
# small consumer built and run against them through pkg-config and through
# find_package(velto), with the packages unpacked into a scratch root:
# nothing is installed on the machine.
#
# usage: check-deb.sh BUILD_DIR VERSION
set -u
out=$1
version=$2
top=$(cd "$(dirname "$0")/.." && pwd)
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

changes=$(ls "$out"/velto_"$version"-*.changes 2>/dev/null | head -n 1)
[ -n "$changes" ] || { echo "FAIL: no velto_$version-*.changes in $out; run make deb" >&2; exit 1; }
deb_version=$(basename "$changes" | sed 's/^velto_\([^_]*\)_.*/\1/')
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib_deb=$out/libvelto0_${deb_version}_$arch.deb
dev_deb=$out/libvelto-dev_${deb_version}_$arch.deb

echo "lintian -I --pedantic $(basename "$changes"):"
lintian_out=$(lintian -I --pedantic "$changes" 2>"$out/lintian.stderr")
lintian_status=$?
printf '%s\n' "${lintian_out:-(no tags)}"
[ "$lintian_status" -eq 0 ] || fail "lintian exited with status $lintian_status: $(cat "$out/lintian.stderr")"
if printf '%s\n' "$lintian_out" | grep -q '^[EW]: '; then
    fail "lintian reports errors or warnings"
fi
for tag in $(printf '%s\n' "$lintian_out" | sed -n 's/^[IP]: [^ ]*: \([^ ]*\).*/\1/p' | sort -u); do
    grep -q "^- \`$tag\`: " "$top/packaging/README.md" ||
        fail "lintian tag $tag has no reason in packaging/README.md"
done

for deb in "$lib_deb" "$dev_deb"; do
    [ -f "$deb" ] || { fail "no $deb"; continue; }
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$(basename "$deb") is not Multi-Arch: same"
done
[ "$status" -eq 0 ] || exit 1

# The shared object and its soname link in libvelto0, everything to build
# against it in libvelto-dev.
lib_files=$(dpkg-deb -c "$lib_deb" | awk '{ print $6 }' | grep -v '/$' | grep -v -e '^./usr/share/doc/' -e '^./usr/share/lintian/overrides/')
[ "$lib_files" = "./usr/lib/$multiarch/libvelto.so.$version
./usr/lib/$multiarch/libvelto.so.0" ] || fail "libvelto0 holds:
$lib_files"
dev_files=$(dpkg-deb -c "$dev_deb" | awk '{ print $6 }')
for file in ./usr/include/velto.h "./usr/lib/$multiarch/libvelto.so" \
    "./usr/lib/$multiarch/pkgconfig/velto.pc" "./usr/lib/$multiarch/cmake/velto/veltoConfig.cmake" \
    ./usr/share/man/man3/velto.3.gz ./usr/share/doc/libvelto-dev/NEWS.gz; do
    printf '%s\n' "$dev_files" | grep -qxF "$file" || fail "libvelto-dev lacks $file"
done
symbols=$(dpkg-deb -I "$lib_deb" symbols | grep -c "@Base $version$")
[ "$symbols" -eq 7 ] || fail "libvelto0's symbols file lists $symbols functions at $version, not 7"

work=$(mktemp -d "${TMPDIR:-/tmp}/velto-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
for deb in "$lib_deb" "$dev_deb"; do
    dpkg-deb -x "$deb" "$work/root"
done
VELTO_VERSION=$version VELTO_SOURCE_DIR=$top VELTO_ROOT=$work/root VELTO_LIBDIR=lib/$multiarch \
    VELTO_WORK=$work/consumer VELTO_CC=${CC:-cc} VELTO_CMAKE=cmake VELTO_GENERATOR="Unix Makefiles" \
    sh "$top/tests/consumer/check-install.sh" root || status=1

[ "$status" -eq 0 ] && echo "ok: the packages of $(basename "$changes") pass lintian and build a consumer"
exit "$status"
