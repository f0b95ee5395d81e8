#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Installs the Debian packages named on the command line that are missing,
# in two lines: which packages and what needs them, and when they are in,
# after how long.  apt-get's and dpkg's own output goes to a log, shown only
# when the install fails.  Packages already installed are left alone.
#
# usage: ensure-packages.sh [--for WHAT] PACKAGE...
#   --for WHAT   what needs the packages, e.g. "make check-cross ARCH=mips"
#                (without it: "the make targets")
#
# The log is $VELTO_PACKAGE_LOG (the Makefile sets it to packages.log in its
# build folder), otherwise build/packages.log at the top of the tree; each
# install appends to it.
#
# With VELTO_NO_APT=1 in the environment it installs nothing and only names
# what is missing (e.g. in a package build, a chroot without network, or a
# machine that is not Debian): the build then finds what it finds.
set -eu

needed_by="the make targets"
while [ $# -gt 0 ]; do
    case "$1" in
    --for)
        [ $# -ge 2 ] || { echo "ensure-packages.sh: --for needs an argument" >&2; exit 2; }
        needed_by=$2
        shift 2
        ;;
    --for=*)
        needed_by=${1#--for=}
        shift
        ;;
    --)
        shift
        break
        ;;
    *) break ;;
    esac
done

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
    echo "VELTO_NO_APT=1: not installing the Debian packages that $needed_by needs:$missing" >&2
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "error: $needed_by needs Debian packages, and this is neither root nor has sudo;" \
        "install them by hand:$missing" >&2
    exit 1
fi

log=${VELTO_PACKAGE_LOG:-$(cd "$(dirname "$0")/.." && pwd)/build/packages.log}
mkdir -p "$(dirname "$log")"
# This run's output is kept apart, so that a failure shows its own and not
# that of an install running beside it.
run_log=$(mktemp "${TMPDIR:-/tmp}/velto-packages.XXXXXX")
trap 'rm -f "$run_log"' EXIT

echo "Installing for $needed_by:$missing (apt-get output in $log)"
started=$(date +%s)
failed=""
{
    echo "== $(date -u '+%Y-%m-%d %H:%M:%S') for $needed_by:$missing"
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update &&
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
            install -y --no-install-recommends $missing
} >"$run_log" 2>&1 </dev/null || failed=yes
cat "$run_log" >>"$log"
if [ -n "$failed" ]; then
    cat "$run_log" >&2
    echo "error: installing$missing for $needed_by failed (the output above is also in $log)" >&2
    exit 1
fi
echo "Installed for $needed_by:$missing ($(($(date +%s) - started)) s)"
