#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Makes a throwaway Debian root of one release for building and testing the
# Debian packages the way a distribution's build machine would, with
# mmdebstrap from deb.debian.org.  Enter it with scripts/debian-root-run.sh
# (chroot, as root).
#
# usage: make-debian-root.sh [--minbase PACKAGE,...] DIR [RELEASE]
#
# RELEASE (default 12) names a row of mk/releases/: RELEASE.conf gives the
# codename and the suites (component main of each).  The reasons for the
# suites, such as leaving out the security archive, are in the rows.
#
# The root is mmdebstrap's buildd variant (build-essential, apt) plus the
# tools every package build here uses (debhelper, cmake, pkg-config or the
# row's package for it, GLib's development files, googletest, mandoc,
# lintian, file, qemu-user).  With --minbase it is mmdebstrap's minbase
# variant (apt and the required packages) with only the packages named, as
# a new builder's machine starts.  Running it again on a finished DIR does
# not bootstrap again (the stamp DIR/.velto-root records the release and
# names the recipe).  Remove DIR to start afresh.
#
# VELTO_APT_OPTIONS, for by-hand runs: apt configuration (apt.conf syntax,
# e.g. 'Acquire::Check-Valid-Until "false"' for a mirror whose Release file
# has expired) handed to mmdebstrap as --aptopt, which also keeps it in the
# root's /etc/apt/apt.conf.d, so that apt inside works the same way.  The
# tree sets none.  VELTO_DEBIAN_MIRROR replaces deb.debian.org.
#
# The roots are thrown away, never upgraded: dpkg in them skips its fsync
# calls (force-unsafe-io, kept in the root's /etc/dpkg/dpkg.cfg.d), which on
# a busy disk make every install wait minutes.
#
# Foreign architectures are added inside the root only (dpkg
# --add-architecture through debian-root-run.sh), never on the machine
# itself; a user that adds one works on a copy of the root (cp -a), so the
# root stays as this script left it.
#
# Needs root (mmdebstrap's root mode, and chroot later) and mmdebstrap on the
# machine (Debian package mmdebstrap; `make` targets install it).
set -eu

minbase=""
if [ "${1:-}" = --minbase ]; then
    [ $# -ge 2 ] || { echo "error: --minbase needs a list of packages" >&2; exit 2; }
    minbase=$2
    shift 2
fi
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: $0 [--minbase PACKAGE,...] DIR [RELEASE]" >&2; exit 2; }
dir=$1
release=${2:-12}
case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac
row=$(cd "$(dirname "$0")/.." && pwd)/mk/releases/$release.conf
[ -f "$row" ] || { echo "error: no Debian release $release (no $row)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "error: $0 needs root (mmdebstrap --mode=root, chroot)" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "error: mmdebstrap not found (Debian package mmdebstrap)" >&2; exit 1; }

# row_get KEY: the row's value for KEY.
row_get() {
    sed -n "s/^$1:[[:space:]]*//p" "$row" | head -n 1
}
codename=$(row_get codename)
suites=$(row_get suites)
if [ -z "$codename" ] || [ -z "$suites" ]; then
    echo "error: $row gives no codename or no suites" >&2
    exit 2
fi
mirror=${VELTO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
apt_options=${VELTO_APT_OPTIONS:-}
if [ -n "$minbase" ]; then
    variant=minbase
    base_packages=$(echo "$minbase" | tr ',' ' ')
else
    variant=buildd
    base_packages="debhelper cmake $(row_get pkg-config) libglib2.0-dev googletest mandoc lintian file qemu-user"
fi
recipe="release: $release
$codename ($suites) $variant $base_packages from $mirror${apt_options:+ with apt options $apt_options}; script $(sha256sum "$0" | cut -c1-16), row $(sha256sum "$row" | cut -c1-16)"
stamp=$dir/.velto-root

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    echo "Debian $release root in $dir is up to date"
else
    start=$(date +%s)
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    # shellcheck disable=SC2086
    set -- --mode=root --variant="$variant" --format=directory \
        --architectures="$(dpkg --print-architecture)" \
        --include="$(echo $base_packages | tr ' ' ',')" \
        --aptopt='APT::Install-Recommends "false"' \
        --aptopt='Acquire::Languages "none"' \
        --aptopt='Acquire::Retries "3"' \
        --dpkgopt=force-unsafe-io
    [ -z "$apt_options" ] || set -- "$@" --aptopt="$apt_options"
    # $1 in the hook is mmdebstrap's, the root being made.
    # shellcheck disable=SC2016
    set -- "$@" --customize-hook='chroot "$1" apt-get clean' "$codename" "$dir"
    for suite in $suites; do
        set -- "$@" "deb $mirror $suite main"
    done
    mmdebstrap "$@"
    echo "$recipe" >"$stamp"
    echo "Debian $release root made in $(($(date +%s) - start)) s: $dir"
fi

echo "Debian $release root ready in $dir"
