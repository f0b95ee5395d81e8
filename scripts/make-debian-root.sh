#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Makes a throwaway Debian 12 (bookworm) root for building and testing the
# Debian packages the way a distribution's build machine would, with
# mmdebstrap from deb.debian.org.  Enter it with scripts/debian-root-run.sh
# (chroot, as root).
#
# usage: make-debian-root.sh DIR
#
# The root is mmdebstrap's buildd variant (build-essential, apt) plus the
# tools every package build here uses (debhelper, cmake, pkg-config, GLib's
# development files, googletest, mandoc, lintian, file, qemu-user).  Running
# it again on a finished DIR does not bootstrap again (the stamp
# DIR/.velto-root names the recipe).  Remove DIR to start afresh.
#
# Foreign architectures are added inside the root only (dpkg
# --add-architecture through debian-root-run.sh), never on the machine
# itself; a user that adds one works on a copy of the root (cp -a), so the
# root stays as this script left it.
#
# Suites: bookworm and bookworm-updates, component main; deliberately not
# bookworm-security.  Debian 12's security archive builds only amd64, arm64,
# armhf, i386 and ppc64el, not mipsel (nor armel, mips64el, s390x).  With it,
# a Multi-Arch: same pair such as libc6:amd64 (a security update) and
# libc6:mipsel (only the point release) gets two versions, which dpkg
# refuses to install side by side, and `apt-get build-dep -a mipsel` fails
# with "libc6:mipsel ... is not installable".  Without it every architecture
# has the same versions.  The root only builds and tests packages and is
# thrown away, so it goes without the security updates.
#
# Needs root (mmdebstrap's root mode, and chroot later) and mmdebstrap on the
# machine (Debian package mmdebstrap; `make` targets install it).
set -eu

[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1
case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac
[ "$(id -u)" -eq 0 ] || { echo "error: $0 needs root (mmdebstrap --mode=root, chroot)" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "error: mmdebstrap not found (Debian package mmdebstrap)" >&2; exit 1; }

suite=bookworm
mirror=${VELTO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
base_packages="debhelper cmake pkg-config libglib2.0-dev googletest mandoc lintian file qemu-user"
recipe="$suite $base_packages from $mirror; script $(sha256sum "$0" | cut -c1-16)"
stamp=$dir/.velto-root

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    echo "Debian root in $dir is up to date"
else
    start=$(date +%s)
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    # $1 in the hook is mmdebstrap's, the root being made.
    # shellcheck disable=SC2086,SC2016
    mmdebstrap --mode=root --variant=buildd --format=directory \
        --architectures="$(dpkg --print-architecture)" \
        --include="$(echo $base_packages | tr ' ' ',')" \
        --aptopt='APT::Install-Recommends "false"' \
        --aptopt='Acquire::Languages "none"' \
        --aptopt='Acquire::Retries "3"' \
        --customize-hook='chroot "$1" apt-get clean' \
        "$suite" "$dir" \
        "deb $mirror $suite main" \
        "deb $mirror $suite-updates main"
    echo "$recipe" >"$stamp"
    echo "Debian root made in $(($(date +%s) - start)) s: $dir"
fi

echo "Debian root ready in $dir"
