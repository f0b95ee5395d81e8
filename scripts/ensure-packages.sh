#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Installs the Debian packages named on the command line that are missing,
# and says which.  Packages already installed are left alone.
#
# With VELTO_NO_APT=1 in the environment it installs nothing and only names
# what is missing (e.g. in a package build, a chroot without network, or a
# machine that is not Debian): the build then finds what it finds.
set -eu

if [ "${VELTO_NO_APT:-0}" = 1 ] && ! command -v dpkg-query >/dev/null 2>&1; then
    exit 0
fi

missing=""
for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $package" ;;
    esac
done
[ -n "$missing" ] || exit 0
if [ "${VELTO_NO_APT:-0}" = 1 ]; then
    echo "VELTO_NO_APT=1: not installing the missing Debian packages:$missing" >&2
    exit 0
fi

echo "Installing missing Debian packages:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "error: not root and no sudo; install them by hand:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
# shellcheck disable=SC2086
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing
