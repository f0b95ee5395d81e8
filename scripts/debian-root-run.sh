#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs a command as root inside a root made by make-debian-root.sh, through
# chroot, with /proc, /sys, /dev and /dev/pts mounted and a fresh /tmp.
#
# usage: debian-root-run.sh [--offline] [--bind HOST_DIR:ROOT_PATH]... DIR COMMAND [ARG]...
#
#   --offline   no network inside (a network namespace of its own), which
#               shows that what runs needs none
#   --bind      HOST_DIR appears at ROOT_PATH inside the root (made if
#               missing), e.g. a build folder
#
# The mounts live in a private mount namespace (unshare --mount) and vanish
# with it when COMMAND ends, even when it fails or is killed: nothing stays
# mounted on the machine.  The machine's /etc/resolv.conf is copied in so
# that apt inside reaches the archive.  The exit status is COMMAND's.
set -eu

offline=""
binds=""
while [ $# -gt 0 ]; do
    case "$1" in
    --offline) offline=--net; shift ;;
    --bind)
        [ $# -ge 2 ] || { echo "error: --bind needs HOST_DIR:ROOT_PATH" >&2; exit 2; }
        binds="$binds
$2"
        shift 2
        ;;
    --) shift; break ;;
    -*) echo "error: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--offline] [--bind HOST_DIR:ROOT_PATH]... DIR COMMAND [ARG]..." >&2; exit 2; }
dir=$1
shift
[ -f "$dir/.velto-root" ] || { echo "error: $dir is no root made by make-debian-root.sh" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "error: $0 needs root (chroot)" >&2; exit 1; }
dir=$(cd "$dir" && pwd)
if [ -z "$offline" ] && [ -f /etc/resolv.conf ]; then
    cp -L /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
fi

# Inside the new namespace: mount, then chroot.  The bind list travels in
# the environment, one HOST_DIR:ROOT_PATH a line.
# shellcheck disable=SC2016
VELTO_ROOT_DIR=$dir VELTO_ROOT_BINDS=$binds exec unshare --mount --propagation private $offline \
    sh -euc '
    dir=$VELTO_ROOT_DIR
    mount -t proc proc "$dir/proc"
    mount --rbind /sys "$dir/sys"
    mount --make-rslave "$dir/sys"
    mount -t tmpfs -o mode=755 dev "$dir/dev"
    for node in null zero full random urandom tty; do
        touch "$dir/dev/$node"
        mount --bind "/dev/$node" "$dir/dev/$node"
    done
    ln -s /proc/self/fd "$dir/dev/fd"
    ln -s /proc/self/fd/0 "$dir/dev/stdin"
    ln -s /proc/self/fd/1 "$dir/dev/stdout"
    ln -s /proc/self/fd/2 "$dir/dev/stderr"
    mkdir -p "$dir/dev/pts" "$dir/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$dir/dev/pts"
    ln -s pts/ptmx "$dir/dev/ptmx"
    mount -t tmpfs shm "$dir/dev/shm"
    mount -t tmpfs -o mode=1777 tmp "$dir/tmp"
    printf "%s\n" "$VELTO_ROOT_BINDS" | while IFS= read -r bind; do
        [ -n "$bind" ] || continue
        host=${bind%%:*}
        inside=${bind#*:}
        mkdir -p "$dir$inside"
        mount --bind "$host" "$dir$inside"
    done
    unset VELTO_ROOT_DIR VELTO_ROOT_BINDS
    exec chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" "$@"
' sh "$@"
