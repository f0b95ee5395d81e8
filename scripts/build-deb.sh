#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Builds the Debian packages the way a distribution would: the release
# tarball becomes the orig tarball, its packaging/debian becomes debian/, and
# dpkg-buildpackage builds the binary packages.  Nothing is fetched: the
# Build-Depends must be installed already (dpkg-checkbuilddeps says which are
# not).  DEB_BUILD_OPTIONS and DEB_BUILD_PROFILES are passed on, so
# DEB_BUILD_PROFILES=nocheck builds without the test suite.
#
# usage: build-deb.sh TARBALL VERSION BUILD_DIR [JOBS]
set -eu
tarball=$1
version=$2
out=$3
jobs=${4:-2}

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
# shellcheck disable=SC2086
(cd "$src" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs" \
    $offline dpkg-buildpackage -us -uc -b $profiles)
ls -l "$out"/*.deb "$out"/*.changes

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
