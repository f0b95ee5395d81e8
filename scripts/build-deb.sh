#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Builds the Debian packages the way a distribution would: the release
# tarball becomes the orig tarball, its packaging/debian becomes debian/, and
# dpkg-buildpackage builds the source package (.dsc, .debian.tar.xz beside
# the .orig.tar.xz) and the binary packages.  Nothing is fetched: the
# Build-Depends must be installed already (dpkg-checkbuilddeps says which are
# not).  DEB_BUILD_OPTIONS and DEB_BUILD_PROFILES are passed on, so
# DEB_BUILD_PROFILES=nocheck builds without the test suite.
#
# With ARCH (a Debian architecture other than the build machine's) it cross
# builds the binary packages only, with dpkg-buildpackage -a ARCH; the
# caller provides the cross toolchain and the ARCH build dependencies (see
# build-deb-cross.sh, which runs this inside a Debian root).
#
# With VELTO_DEB_LOG=FILE (make deb sets BUILD_DIR/build.log) the package
# build's own output goes to FILE, and its end is shown if it fails; the
# script then ends with the list of the files it made.
#
# usage: build-deb.sh TARBALL VERSION BUILD_DIR [JOBS [ARCH]]
set -eu
tarball=$1
version=$2
out=$3
jobs=${4:-2}
host_arch=${5:-}
[ "$host_arch" != "$(dpkg --print-architecture)" ] || host_arch=""

rm -rf "$out"
mkdir -p "$out"
cp "$tarball" "$out/velto_$version.orig.tar.xz"
tar -xJf "$tarball" -C "$out"
src=$out/velto-$version
cp -r "$src/packaging/debian" "$src/debian"

# The packaging's changelog and the build must agree on the upstream version.
deb_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
[ "${deb_version%-*}" = "$version" ] || {
    echo "FAIL: packaging/debian/changelog is at $deb_version, the build at $version" >&2
    exit 1
}

# Where the kernel allows a network namespace of our own (as root, or in
# most CI containers), the package is built inside one that has no network,
# which shows that the build and its tests need none.
offline=""
if unshare -n true 2>/dev/null; then
    offline="unshare -n"
    echo "building without network (unshare -n)"
else
    echo "note: cannot make a network namespace here; building with the network present"
fi
profiles=${DEB_BUILD_PROFILES:+-P$DEB_BUILD_PROFILES}
# Natively the source package and the binary packages; a cross build makes
# the binary packages for ARCH only.
what=""
[ -z "$host_arch" ] || what="-b -a$host_arch"
build() {
    # shellcheck disable=SC2086
    (cd "$src" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs" \
        $offline dpkg-buildpackage -us -uc $what $profiles)
}
log=${VELTO_DEB_LOG:-}
if [ -n "$log" ]; then
    echo "dpkg-buildpackage${what:+ $what}${profiles:+ $profiles} in $src (log: $log)"
    if ! build >"$log" 2>&1 </dev/null; then
        echo "---- the last 80 lines of $log:" >&2
        tail -n 80 "$log" >&2
        echo "----" >&2
        echo "FAIL: dpkg-buildpackage failed; all of its output is in $log" >&2
        exit 1
    fi
else
    build
fi
made="$out/*.deb $out/*.changes"
if [ -z "$host_arch" ]; then
    dsc=$out/velto_$deb_version.dsc
    for file in "$dsc" "$out/velto_$deb_version.debian.tar.xz"; do
        [ -f "$file" ] || { echo "FAIL: no source package file $file" >&2; exit 1; }
    done
    made="$made $out/*.dsc $out/*.orig.tar.xz $out/*.debian.tar.xz"
fi

# Under nocheck the test suite is not even configured: no GoogleTest, no
# mandoc, no test program built.
case " ${DEB_BUILD_OPTIONS:-} ${DEB_BUILD_PROFILES:-} " in
*" nocheck "*)
    cache=$(ls "$src"/obj-*/CMakeCache.txt)
    grep -qE '^VELTO_BUILD_TESTS:[A-Z]+=OFF$' "$cache" ||
        { echo "FAIL: a nocheck build configured the tests" >&2; exit 1; }
    [ ! -e "$(dirname "$cache")/tests" ] ||
        { echo "FAIL: a nocheck build has a tests/ build directory" >&2; exit 1; }
    echo "ok: built without the test suite (nocheck)"
    ;;
esac

# shellcheck disable=SC2086
echo "Made in $out: $(basename -a $made | paste -sd ' ' -)"
