#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Builds the Debian packages natively for another Debian release than this
# machine's, as that release's build machine does: build-deb.sh inside a
# copy of that release's root (make-debian-root.sh), with its compilers,
# debhelper and Build-Depends.
#
# usage: build-deb-in-root.sh TARBALL VERSION BUILD_DIR DEBIAN_ROOT JOBS
#
# DEBIAN_ROOT is copied to BUILD_DIR.root and only the copy changes: the
# Build-Depends are installed there (apt-get build-dep on
# packaging/debian/control, with the caller's DEB_BUILD_PROFILES), and the
# packages are built in it without network, into BUILD_DIR as make deb
# builds them (the log in BUILD_DIR/build.log, shown at its end if the build
# fails).  The copy is removed when the build passed (VELTO_KEEP_ROOT=1
# keeps it).
set -eu

[ $# -eq 5 ] || { echo "usage: $0 TARBALL VERSION BUILD_DIR DEBIAN_ROOT JOBS" >&2; exit 2; }
tarball=$(realpath "$1")
version=$2
out=$3
base_root=$4
jobs=$5
top=$(cd "$(dirname "$0")/.." && pwd)
case "$out" in /*) ;; *) out=$(pwd)/$out ;; esac
[ -f "$tarball" ] || { echo "error: no tarball $tarball; run make dist" >&2; exit 1; }
[ -f "$base_root/.velto-root" ] || { echo "error: $base_root is no Debian root; run make debian-root" >&2; exit 1; }
release=$(sed -n 's/^release: //p' "$base_root/.velto-root")

root=$out.root
rm -rf "$out" "$root"
mkdir -p "$out"
echo "Copying the Debian ${release:-} root to $root"
cp -a --reflink=auto "$base_root" "$root"
# build-deb.sh makes its BUILD_DIR afresh, so it gets a folder inside the
# one bound, and the result moves up.
run() {
    "$top/scripts/debian-root-run.sh" --bind "$top:/tree" --bind "$(dirname "$tarball"):/src" \
        --bind "$out:/out" "$@"
}

echo "Installing the Build-Depends in $root (log: $out/setup.log)"
profiles=$(echo "${DEB_BUILD_PROFILES:-}" | tr -s ' ' ',')
# build-dep reads debian/control from a folder that holds nothing else.
# shellcheck disable=SC2016
if ! run "$root" sh -euc '
    profiles=$1
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    mkdir -p /tmp/control/debian
    cp /tree/packaging/debian/control /tmp/control/debian/control
    apt-get build-dep -y -qq --no-install-recommends ${profiles:+-P "$profiles"} /tmp/control
    apt-get clean
' sh "$profiles" >"$out/setup.log" 2>&1 </dev/null; then
    tail -n 40 "$out/setup.log" >&2
    echo "FAIL: the build dependencies do not install in the Debian ${release:-} root; see $out/setup.log" >&2
    exit 1
fi

status=0
run "$root" env ${DEB_BUILD_OPTIONS:+DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS"} \
    ${DEB_BUILD_PROFILES:+DEB_BUILD_PROFILES="$DEB_BUILD_PROFILES"} \
    ${VELTO_DEB_LOG:+VELTO_DEB_LOG=/out/build.log} \
    sh /tree/scripts/build-deb.sh "/src/$(basename "$tarball")" "$version" /out/build "$jobs" </dev/null ||
    status=$?
# The packages (and the log) up into BUILD_DIR, where make deb leaves them.
if [ -d "$out/build" ]; then
    find "$out/build" -mindepth 1 -maxdepth 1 -exec mv -t "$out" {} +
    rmdir "$out/build"
fi
[ -z "${VELTO_DEB_LOG:-}" ] || [ ! -f "$out/build.log" ] || [ "$out/build.log" = "$VELTO_DEB_LOG" ] ||
    mv "$out/build.log" "$VELTO_DEB_LOG"
if [ "$status" -ne 0 ]; then
    echo "FAIL: the package build in the Debian ${release:-} root failed; the log (/out/build.log inside) is ${VELTO_DEB_LOG:-above}, the root's copy stays in $root" >&2
    exit "$status"
fi
[ "${VELTO_KEEP_ROOT:-0}" = 1 ] || rm -rf "$root"
