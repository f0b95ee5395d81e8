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
# Debian 12 has no packages for big-endian MIPS: for `mips` the script builds
# zlib, libffi, pcre2 and GLib from Debian's source packages (with Debian's
# patches) with the cross compiler, into DIR with the same layout.  The
# sources come through `apt-get source` with deb-src entries derived from the
# machine's apt sources.
#
# The C library itself is not unpacked here; the cross compiler brings its
# own in /usr/<triplet>.  Running it again on a finished DIR does nothing.
set -eu

[ $# -eq 2 ] || { echo "usage: $0 ARCH DIR" >&2; exit 2; }
arch=$1
dir=$2
case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac

# The library folder of each architecture, and the compiler's triplet where
# it differs (i386: i686-linux-gnu).
case "$arch" in
mipsel | mips | s390x) libdir=$arch-linux-gnu ;;
armel) libdir=arm-linux-gnueabi ;;
armhf) libdir=arm-linux-gnueabihf ;;
arm64) libdir=aarch64-linux-gnu ;;
i386) libdir=i386-linux-gnu ;;
mips64el) libdir=mips64el-linux-gnuabi64 ;;
ppc64el) libdir=powerpc64le-linux-gnu ;;
*) echo "error: unknown architecture $arch" >&2; exit 2 ;;
esac
triplet=$libdir
[ "$arch" != i386 ] || triplet=i686-linux-gnu

# GLib's development files, the run-time libraries of GLib and of the rest of
# libglib2.0-0 (GObject, GIO), and libpcre2-dev for the libpcre2-8.pc that
# glib-2.0.pc requires privately (pkg-config resolves it even without
# --static).
packages="libglib2.0-0 libglib2.0-dev libpcre2-8-0 libpcre2-dev libffi8 zlib1g
libmount1 libselinux1 libblkid1"
# Built from source for mips, in this order.
sources="zlib libffi pcre2 glib2.0"

if [ "$arch" = mips ]; then
    recipe="sources: $sources"
else
    # The word list on one line.
    # shellcheck disable=SC2086,SC2116
    recipe="packages: $(echo $packages)"
fi
recipe="$recipe; script $(sha256sum "$0" | cut -c1-16)"
stamp="$dir/.velto-sysroot"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    echo "$arch sysroot in $dir is up to date"
    exit 0
fi

state="$dir.apt"
work="$dir.work"
rm -rf "$dir" "$state" "$work"
mkdir -p "$dir" "$work" "$state/lists/partial" "$state/cache/archives/partial" \
    "$state/sources.list.d"
: >"$state/status"

# The machine's apt sources, one-line (.list) and deb822 (.sources), turned
# into entries of type $1 (deb or deb-src) in the private state.
derive_sources() {
    type=$1
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n "s/^[[:space:]]*deb[[:space:]]/$type /p" "$file"
    done >"$state/sources.list.d/derived.list"
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v type="$type" 'BEGIN { RS = ""; ORS = "\n\n" }
            {
                n = split($0, lines, "\n"); keep = 0; out = ""
                for (i = 1; i <= n; i++) {
                    if (lines[i] ~ /^Types:/) {
                        if (lines[i] ~ /[[:space:]]deb([[:space:]]|$)/) keep = 1
                        lines[i] = "Types: " type
                    }
                    out = out lines[i] "\n"
                }
                if (keep) printf "%s\n", out
            }' "$file" >"$state/sources.list.d/derived-$(basename "$file")"
    done
}

apt_options="-o Dir::State=$state -o Dir::State::Lists=$state/lists
-o Dir::State::status=$state/status -o Dir::Cache=$state/cache
-o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts=$state/sources.list.d
-o APT::Architecture=$arch -o APT::Architectures=$arch -o Acquire::Languages=none
-o Acquire::Retries=3"
# As root, apt would hand downloads to its unprivileged _apt user, which may
# not write into the build tree.
[ "$(id -u)" -ne 0 ] || apt_options="$apt_options -o APT::Sandbox::User=root"
# shellcheck disable=SC2086,SC2116
apt_options=$(echo $apt_options)

apt_private() {
    # shellcheck disable=SC2086
    apt-get $apt_options "$@"
}

apt_cache_private() {
    # shellcheck disable=SC2086
    apt-cache $apt_options "$@"
}

apt_update() {
    tries=0
    until apt_private update -qq; do
        tries=$((tries + 1))
        [ "$tries" -lt 5 ] || return 1
        echo "apt-get update failed, retrying in 10 s" >&2
        sleep 10
    done
}

# Links that point to absolute paths would lead the linker out of the
# sysroot, into the host's own libraries; make them relative within it.
relative_links() {
    find "$dir" -type l | while read -r link; do
        target=$(readlink "$link")
        case "$target" in
        /*)
            relative=$(realpath -m --relative-to="$(dirname "$link")" "$dir$target")
            ln -sfn "$relative" "$link"
            ;;
        esac
    done
}

unpack_packages() {
    derive_sources deb
    apt_update
    debs="$work/debs"
    mkdir -p "$debs"
    # shellcheck disable=SC2086
    (cd "$debs" && apt_private download -qq $packages)
    for deb in "$debs"/*.deb; do
        echo "Unpacking $(basename "$deb")"
        dpkg-deb -x "$deb" "$dir"
    done
}

# fetch_source NAME: the newest version of source package NAME that
# downloads (a security suite may list versions it no longer serves),
# unpacked with Debian's patches applied; prints its folder.
fetch_source() {
    name=$1
    for version in $(apt_cache_private showsrc "$name" 2>/dev/null |
        sed -n 's/^Version: //p' | sort -u | sort -rV); do
        rm -rf "$work/src-$name"
        mkdir -p "$work/src-$name"
        if (cd "$work/src-$name" && apt_private source -qq "$name=$version") \
            >"$work/source-$name.log" 2>&1; then
            echo "$name $version" >>"$work/versions"
            find "$work/src-$name" -mindepth 1 -maxdepth 1 -type d
            return 0
        fi
        echo "$name $version did not download; trying an older version" >&2
    done
    echo "error: no version of the source package $name downloads" >&2
    return 1
}

build_from_source() {
    derive_sources deb-src
    apt_update
    jobs=${JOBS:-$(nproc)}
    host_lib="$dir/usr/lib/$libdir"
    qemu=qemu-$arch
    : >"$work/versions"

    # The sysroot's libraries and headers for the autotools builds; the
    # installed .pc files name /usr, which pkg-config prefixes with $dir.
    export PKG_CONFIG_SYSROOT_DIR="$dir"
    export PKG_CONFIG_LIBDIR="$host_lib/pkgconfig:$dir/usr/share/pkgconfig"
    unset PKG_CONFIG_PATH
    export CPPFLAGS="-I$dir/usr/include"
    export LDFLAGS="-L$host_lib -Wl,-rpath-link,$host_lib"
    configure_flags="--host=$triplet --prefix=/usr --libdir=/usr/lib/$libdir --disable-static"

    src=$(fetch_source zlib)
    (cd "$src" && CC=$triplet-gcc CHOST=$triplet ./configure --prefix=/usr \
        --libdir="/usr/lib/$libdir" --shared >/dev/null &&
        make -s -j "$jobs" >/dev/null && make -s install DESTDIR="$dir" >/dev/null)

    # Debian's libffi.pc names no -L, so LDFLAGS above carries the folder.
    src=$(fetch_source libffi)
    # shellcheck disable=SC2086
    (cd "$src" && ./configure -q $configure_flags --disable-multi-os-directory --disable-docs >/dev/null &&
        make -s -j "$jobs" >/dev/null && make -s install DESTDIR="$dir" >/dev/null)

    src=$(fetch_source pcre2)
    # shellcheck disable=SC2086
    (cd "$src" && ./configure -q $configure_flags --enable-jit >/dev/null &&
        make -s -j "$jobs" >/dev/null && make -s install DESTDIR="$dir" >/dev/null)

    src=$(fetch_source glib2.0)
    case "$arch" in mips) cpu_family=mips endian=big ;; *) cpu_family=$arch endian=little ;; esac
    cat >"$work/cross.ini" <<EOF
[binaries]
c = '$triplet-gcc'
cpp = '$triplet-g++'
ar = '$triplet-ar'
strip = '$triplet-strip'
pkgconfig = 'pkg-config'
exe_wrapper = ['$qemu', '-L', '/usr/$triplet', '-E', 'LD_LIBRARY_PATH=/usr/$triplet/lib:$host_lib']

[built-in options]
c_args = ['-I$dir/usr/include']
c_link_args = ['-L$host_lib', '-Wl,-rpath-link,$host_lib']

[properties]
sys_root = '$dir'
pkg_config_libdir = '$host_lib/pkgconfig'

[host_machine]
system = 'linux'
cpu_family = '$cpu_family'
cpu = '$cpu_family'
endian = '$endian'
EOF
    unset CPPFLAGS LDFLAGS
    meson setup "$work/glib-build" "$src" --cross-file "$work/cross.ini" \
        --prefix=/usr --libdir="lib/$libdir" --buildtype=release --wrap-mode=nodownload \
        -Dtests=false -Dinstalled_tests=false -Dman=false -Dgtk_doc=false -Dnls=disabled \
        -Dselinux=disabled -Dlibmount=disabled -Dxattr=false -Dlibelf=disabled \
        -Ddtrace=false -Dsystemtap=false -Dsysprof=disabled >"$work/glib-setup.log" 2>&1 ||
        { tail -40 "$work/glib-setup.log" >&2; exit 1; }
    ninja -C "$work/glib-build" -j "$jobs" >"$work/glib-build.log" 2>&1 ||
        { tail -40 "$work/glib-build.log" >&2; exit 1; }
    DESTDIR="$dir" meson install -C "$work/glib-build" --quiet --no-rebuild >/dev/null
    echo "Built from Debian's sources:"
    sed 's/^/  /' "$work/versions"
    cp "$work/versions" "$dir/.velto-sources"
}

if [ "$arch" = mips ]; then
    build_from_source
else
    unpack_packages
fi
relative_links

for file in "usr/lib/$libdir/libglib-2.0.so" "usr/lib/$libdir/pkgconfig/glib-2.0.pc"; do
    [ -e "$dir/$file" ] || { echo "error: $dir/$file is missing" >&2; exit 1; }
done
rm -rf "$work" "$state"
echo "$recipe" >"$stamp"
echo "$arch sysroot ready in $dir"
