#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Cross builds the Debian packages for one Debian architecture as a
# distribution's build machine does: dpkg-buildpackage -a ARCH in a Debian
# root of ARCH's release (the release: of its row mk/cross/ARCH.conf;
# mk/deb-cross.mk passes the root), with the test suite run under user-mode
# QEMU, then checks the packages (check-deb.sh ARCH, with what `file` must
# say of the library: the row's file:).
#
# usage: build-deb-cross.sh ARCH TARBALL VERSION WORK_DIR DEBIAN_ROOT JOBS
#
# DEBIAN_ROOT (make-debian-root.sh) is copied to WORK_DIR/root and only the
# copy changes: ARCH is added to its dpkg, crossbuild-essential-ARCH and the
# Build-Depends for ARCH are installed (apt-get build-dep -a ARCH), so one
# root serves every architecture and the machine itself gets no foreign
# architecture.  The build runs without network, with
# DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries (and the caller's options):
# debian/rules then runs the tests through qemu-user, which the root has.
# The packages and the whole log (build.log) land in WORK_DIR/out; the copy
# of the root is removed when everything passed (VELTO_KEEP_ROOT=1 keeps it).
set -eu

[ $# -eq 6 ] || { echo "usage: $0 ARCH TARBALL VERSION WORK_DIR DEBIAN_ROOT JOBS" >&2; exit 2; }
arch=$1
tarball=$2
version=$3
work=$4
base_root=$5
jobs=$6
top=$(cd "$(dirname "$0")/.." && pwd)
row=$top/mk/cross/$arch.conf
[ -f "$row" ] || { echo "error: no cross target $arch (no $row)" >&2; exit 2; }
file_description=$(sed -n 's/^file:[[:space:]]*//p' "$row" | head -n 1)
case "$work" in /*) ;; *) work=$(pwd)/$work ;; esac
[ -f "$tarball" ] || { echo "error: no tarball $tarball; run make dist" >&2; exit 1; }
[ -f "$base_root/.velto-root" ] || { echo "error: $base_root is no Debian root; run make debian-root" >&2; exit 1; }

start=$(date +%s)
# The root's release, for the summary: 13 (trixie); unstable has no number.
# shellcheck disable=SC1091
release=$(. "$base_root/etc/os-release" && echo "${VERSION_ID:+$VERSION_ID }(${VERSION_CODENAME:-unknown})")
root=$work/root
out=$work/out
log=$out/build.log
rm -rf "$work"
mkdir -p "$work" "$out"
cp -a --reflink=auto "$base_root" "$root"
# The tarball and the tree's scripts are read from /src, the results written
# to /out.
mkdir -p "$work/src"
cp "$tarball" "$work/src/"
run() {
    "$top/scripts/debian-root-run.sh" --bind "$top:/tree" --bind "$work/src:/src" --bind "$out:/out" "$@"
}

echo "$arch: preparing the root (crossbuild-essential-$arch and the Build-Depends for $arch)"
setup_start=$(date +%s)
# build-dep reads debian/control from a folder that holds nothing else.
profiles=$(echo "${DEB_BUILD_PROFILES:-}" | tr -s ' ' ',')
# shellcheck disable=SC2016
if ! run "$root" sh -euc '
    arch=$1
    profiles=$2
    dpkg --add-architecture "$arch"
    apt-get update -qq
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends "crossbuild-essential-$arch"
    mkdir -p /tmp/control/debian
    cp /tree/packaging/debian/control /tmp/control/debian/control
    apt-get build-dep -y -qq --no-install-recommends -a "$arch" ${profiles:+-P "$profiles"} /tmp/control
    apt-get clean
' sh "$arch" "$profiles" >"$out/setup.log" 2>&1; then
    tail -n 40 "$out/setup.log" >&2
    echo "FAIL: $arch: the build dependencies do not install; see $out/setup.log" >&2
    exit 1
fi
setup_time=$(($(date +%s) - setup_start))

# The build, offline inside the root; the build machine's mandoc must stay.
build_start=$(date +%s)
options="crossbuildcanrunhostbinaries${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"
if ! run "$root" env DEB_BUILD_OPTIONS="$options" ${DEB_BUILD_PROFILES:+DEB_BUILD_PROFILES="$DEB_BUILD_PROFILES"} \
    sh /tree/scripts/build-deb.sh "/src/$(basename "$tarball")" "$version" /out/build "$jobs" "$arch" \
    >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "FAIL: $arch: the package build failed; the whole log is $log" >&2
    exit 1
fi
build_time=$(($(date +%s) - build_start))
# shellcheck disable=SC2016
mandoc_arch=$(run "$root" dpkg-query -W -f='${Architecture}' mandoc 2>/dev/null || true)
case "$mandoc_arch" in
"" | "$(dpkg --print-architecture)") ;;
*) echo "FAIL: $arch: the build dependencies replaced the build machine's mandoc by mandoc:$mandoc_arch" >&2; exit 1 ;;
esac

# What the log says of the tests: where they ran, how many passed, which
# skipped and why (ctest's line for each test is in the log), kept beside
# it; the summary below names them.
grep -e '^velto: ' -e 'tests passed' -e '^Skipped, and why:' \
    -e '^	[a-z_]*: ' "$log" >"$out/tests.txt" || true
echo "$arch: packages built; the tests' lines of the build log are in $out/tests.txt"

if ! run "$root" sh /tree/scripts/check-deb.sh /out/build "$version" "$arch" "$file_description" \
    >"$out/check.log" 2>&1; then
    cat "$out/check.log" >&2
    echo "FAIL: $arch: the packages do not pass check-deb.sh" >&2
    exit 1
fi
grep -v -e '^X: velto source: very-long-line' "$out/check.log" | sed 's/^/  /'

deb_version=$(dpkg-parsechangelog -l "$top/packaging/debian/changelog" -S Version)
lib_deb=$out/build/libvelto0_${deb_version}_$arch.deb
passed=$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) \.* *Passed.*/\1/p' "$log" | sort)
# Those of the passed tests that ran programs of ARCH under QEMU.
ran=""
# shellcheck disable=SC2013
for name in $(sed -n 's/^velto: these run .* programs under [^:]*://p' "$log"); do
    printf '%s\n' "$passed" | grep -qxF "$name" && ran="$ran $name"
done
ran=${ran# }
skipped=$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) \.*\*\*\*Skipped.*/\1/p' "$log" | sort | tr '\n' ' ')
emulator=$(sed -n 's/^velto: these run .* programs under \([^:]*\):.*/\1/p' "$log")
[ -n "$ran" ] || { echo "FAIL: $arch: no test ran a $arch program in the package build" >&2; exit 1; }
{
    echo "arch: $arch"
    echo "debian: $release"
    echo "root setup: $setup_time s"
    echo "package build: $build_time s"
    echo "tests passed under $emulator: $ran"
    echo "tests passed on the build machine: $(printf '%s\n' "$passed" | grep -vxF -e "$(echo "$ran" | tr ' ' '\n')" | tr '\n' ' ')"
    echo "tests skipped: ${skipped:-none}"
    echo "libvelto0 sha256: $(sha256sum "$lib_deb" | cut -d' ' -f1)  $(basename "$lib_deb")"
    echo "all: $(($(date +%s) - start)) s"
} >"$out/summary"
sed "s/^/$arch: /" "$out/summary" | sed "s/^$arch: arch: $arch$/$arch: summary/"
[ "${VELTO_KEEP_ROOT:-0}" = 1 ] || rm -rf "$root"
