#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Makes a sysroot with GLib for mipsel-linux-gnu out of Debian's mipsel
# packages, for the cross build (cmake/toolchain-mipsel.cmake).
#
# usage: make-mipsel-sysroot.sh DIR
#
# The packages are fetched with `apt-get download` and unpacked with
# `dpkg-deb -x`, never installed: the host's amd64 side usually carries newer
# security updates than the mipsel archive, so `apt-get install pkg:mipsel`
# cannot satisfy its version constraints.  The C library itself is not
# unpacked here; the cross compiler brings its own in /usr/mipsel-linux-gnu.
#
# Running it again on a finished DIR does nothing.
set -eu

[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1

# GLib's development files, the run-time libraries of GLib and of the rest of
# libglib2.0-0 (GObject, GIO), and libpcre2-dev for the libpcre2-8.pc that
# glib-2.0.pc requires privately (pkg-config resolves it even without
# --static).
packages="libglib2.0-0 libglib2.0-dev libpcre2-8-0 libpcre2-dev libffi8 zlib1g
libmount1 libselinux1 libblkid1"
packages=$(echo $packages)

stamp="$dir/.velto-sysroot"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ]; then
    exit 0
fi

# As root, apt would hand the download to its unprivileged _apt user, which
# may not write into the build tree; it then warns and downloads as root.
apt_options=""
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
    apt_options="-o APT::Sandbox::User=root"
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "error: not root and no sudo: cannot add the mipsel architecture" >&2
    exit 1
fi

# apt takes a lock for its lists; another apt run may hold it for a while.
apt_update() {
    tries=0
    until $sudo apt-get update -qq; do
        tries=$((tries + 1))
        [ "$tries" -lt 30 ] || return 1
        echo "apt-get update failed (lock held?), retrying in 10 s" >&2
        sleep 10
    done
}

if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
    echo "Adding the mipsel architecture to dpkg"
    $sudo dpkg --add-architecture mipsel
    apt_update
fi

debs="$dir.debs"
rm -rf "$debs" "$dir"
mkdir -p "$debs"
mipsel_names=""
for package in $packages; do
    mipsel_names="$mipsel_names $package:mipsel"
done
# A stale package list may name files that the archive has since replaced.
# shellcheck disable=SC2086
if ! (cd "$debs" && apt-get download -qq $apt_options $mipsel_names); then
    apt_update
    # shellcheck disable=SC2086
    (cd "$debs" && apt-get download -qq $apt_options $mipsel_names)
fi

mkdir -p "$dir"
for deb in "$debs"/*.deb; do
    echo "Unpacking $(basename "$deb")"
    dpkg-deb -x "$deb" "$dir"
done

# Links that point to absolute paths would lead the linker out of the
# sysroot, into the host's own libraries; make them relative within it.
find "$dir" -type l | while read -r link; do
    target=$(readlink "$link")
    case "$target" in
    /*)
        relative=$(realpath -m --relative-to="$(dirname "$link")" "$dir$target")
        ln -sfn "$relative" "$link"
        ;;
    esac
done

for file in usr/lib/mipsel-linux-gnu/libglib-2.0.so usr/lib/mipsel-linux-gnu/pkgconfig/glib-2.0.pc; do
    [ -e "$dir/$file" ] || { echo "error: $dir/$file is missing" >&2; exit 1; }
done
rm -rf "$debs"
echo "$packages" >"$stamp"
echo "mipsel sysroot ready in $dir"
