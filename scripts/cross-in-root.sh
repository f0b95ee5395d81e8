#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs one step of a cross target (mk/cross.mk) inside a copy of a Debian
# root of the target's release, for the targets whose release is not the
# build machine's (riscv64, a Debian 13 architecture).
#
# usage: cross-in-root.sh ARCH RELEASE DEBIAN_ROOT CROSS_DIR MAKE_TARGET [VAR=VALUE]...
#
# DEBIAN_ROOT (make-debian-root.sh, of RELEASE) is copied to
# CROSS_DIR/ARCH.root, once: the copy is kept while DEBIAN_ROOT's stamp is
# the one it was copied from, so the packages installed into it and the
# sysroot and build tree in CROSS_DIR serve the next run.  Inside, the tree
# is /tree and CROSS_DIR is /cross, and `make MAKE_TARGET` runs there with
# CROSS_ROOT=/cross, DEBIAN_RELEASE=RELEASE and the VAR=VALUE given: the
# same rules as on the machine, which install what they need with apt into
# the copy (the cross compiler and QEMU of RELEASE) and unpack RELEASE's
# GLib into the sysroot.  Nothing is added to the machine itself.
set -eu

[ $# -ge 5 ] || { echo "usage: $0 ARCH RELEASE DEBIAN_ROOT CROSS_DIR MAKE_TARGET [VAR=VALUE]..." >&2; exit 2; }
arch=$1
release=$2
base_root=$3
cross_dir=$4
target=$5
shift 5
top=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$base_root/.velto-root" ] ||
    { echo "error: $base_root is no Debian root; run make debian-root DEBIAN_RELEASE=$release" >&2; exit 1; }
mkdir -p "$cross_dir"
cross_dir=$(cd "$cross_dir" && pwd)
root=$cross_dir/$arch.root

if ! cmp -s "$base_root/.velto-root" "$root/.velto-base" 2>/dev/null; then
    echo "$arch: a copy of the Debian $release root $base_root in $root"
    rm -rf "$root"
    cp -a --reflink=auto "$base_root" "$root"
    cp "$base_root/.velto-root" "$root/.velto-base"
fi

# apt's and dpkg's output goes to a log beside the target's others.
exec "$top/scripts/debian-root-run.sh" --bind "$top:/tree" --bind "$cross_dir:/cross" "$root" \
    env VELTO_PACKAGE_LOG="/cross/$arch.packages.log" \
    make -C /tree --no-print-directory "$target" CROSS_ROOT=/cross DEBIAN_RELEASE="$release" "$@"
