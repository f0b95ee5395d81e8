#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Makes a sysroot with GLib for one Debian architecture, for the cross build
# (cmake/toolchain-cross.cmake).
#
# usage: make-cross-sysroot.sh ARCH DIR
#
# For the architectures that Debian builds, GLib's packages are fetched with
# `apt-get download` and unpacked with `dpkg-deb -x`, never installed.  Apt
# runs on a private state in DIR.apt (its own lists, an empty dpkg status,
# APT::Architecture set to ARCH) built from the machine's own apt sources, so
# that dpkg gets no foreign architecture and the host's packages constrain
# nothing.
#
# ARCH names a row of mk/cross/ (its triplet:, libdir:, qemu:, processor:,
# file: and debian-port: are read here).  Where Debian has no port
# (debian-port: no; big-endian mips) the script builds zlib, libffi, pcre2
# and GLib from Debian's source packages (with Debian's patches) with the
# cross compiler, into DIR with the same layout.  The
# sources come through `apt-get source` with deb-src entries derived from the
# machine's apt sources.
#
# The C library itself is not unpacked here; the cross compiler brings its
# own in /usr/<triplet>.  The packages come from the release the script runs
# on: for riscv64, Debian 13's, inside a Debian 13 root (mk/cross.mk).
#
# The musl roots are made by scripts/make-musl-root.sh; the helpers both
# scripts use are in scripts/sysroot-common.sh.
#
# Running it again on a finished DIR does nothing.
set -eu

[ $# -eq 2 ] || { echo "usage: $0 ARCH DIR" >&2; exit 2; }
arch=$1
dir=$2
case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac

musl=""
# shellcheck source=scripts/sysroot-common.sh
. "$(dirname "$0")/sysroot-common.sh"
read_target_row
[ "$(row_get libc)" != musl ] || exec "$(dirname "$0")/make-musl-root.sh" "$arch" "$dir"

# GLib's development files, the run-time libraries of GLib and of the rest of
# libglib2.0-0 (GObject, GIO), and libpcre2-dev for the libpcre2-8.pc that
# glib-2.0.pc requires privately (pkg-config resolves it even without
# --static).
packages="libglib2.0-0 libglib2.0-dev libpcre2-8-0 libpcre2-dev libffi8 zlib1g
libmount1 libselinux1 libblkid1"
# Built from source for mips, in this order.
sources="zlib libffi pcre2 glib2.0"

if [ "$(row_get debian-port)" = no ]; then
    recipe="sources: $sources"
else
    # The word list on one line.
    # shellcheck disable=SC2086,SC2116
    recipe="packages: $(echo $packages)"
fi

sysroot_begin

unpack_packages() {
    derive_sources deb
    apt_update
    # Debian 13 renamed GLib's run-time package for the 64-bit time_t
    # transition (libglib2.0-0t64) and moved the development files of
    # libglib2.0-dev, now a package of dependencies, into libgio-2.0-dev;
    # the old run-time name is only a virtual package there, which apt
    # cannot download.  Its glib-2.0.pc also requires sysprof-capture-4.
    if [ -n "$(apt_cache_private show libglib2.0-0t64 2>/dev/null)" ]; then
        # shellcheck disable=SC2086
        packages=$(printf '%s\n' $packages | sed -e 's/^libglib2\.0-0$/libglib2.0-0t64/' \
            -e 's/^libglib2\.0-dev$/libgio-2.0-dev/')
        packages="$packages libsysprof-capture-4-dev"
    fi
    # shellcheck disable=SC2086
    unpack_debs $packages
}

build_from_source() {
    derive_sources deb-src
    apt_update
    : >"$work/versions"
    build_glib_stack
    echo "Built from Debian's sources:"
    sed 's/^/  /' "$work/versions"
    cp "$work/versions" "$dir/.velto-sources"
}

if [ "$(row_get debian-port)" = no ]; then
    build_from_source
else
    unpack_packages
fi
# shellcheck disable=SC2119
sysroot_finish
