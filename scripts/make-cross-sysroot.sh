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
# own in /usr/<triplet>.
#
# ARCH may also be mipsel-musl, mips-musl, arm64-musl or amd64-musl: a root
# with musl as its C library (see build_musl_root below), for Debian's
# gcc-<triplet> through a specs file and wrappers in DIR/bin.
#
# Running it again on a finished DIR does nothing.
set -eu

[ $# -eq 2 ] || { echo "usage: $0 ARCH DIR" >&2; exit 2; }
# Run from make, the variables of make's command line arrive in MAKEFLAGS,
# and every make below would take them as its own: `make check-cross
# ARCH=mips-musl` would override musl's own ARCH (mips).  The builds here
# get their settings from this script alone.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES
arch=$1
dir=$2
case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac

# The library folder of each architecture, and the compiler's triplet where
# it differs (i386: i686-linux-gnu).
musl=""
case "$arch" in
*-musl)
    musl=${arch%-musl}
    case "$musl" in
    mipsel | mips) triplet=$musl-linux-gnu loader=$musl ;;
    arm64) triplet=aarch64-linux-gnu loader=aarch64 ;;
    amd64) triplet=x86_64-linux-gnu loader=x86_64 ;;
    *) echo "error: no musl root for $arch" >&2; exit 2 ;;
    esac
    libdir=${triplet%-gnu}-musl
    ;;
mipsel | mips | s390x) libdir=$arch-linux-gnu ;;
armel) libdir=arm-linux-gnueabi ;;
armhf) libdir=arm-linux-gnueabihf ;;
arm64) libdir=aarch64-linux-gnu ;;
i386) libdir=i386-linux-gnu ;;
mips64el) libdir=mips64el-linux-gnuabi64 ;;
ppc64el) libdir=powerpc64le-linux-gnu ;;
*) echo "error: unknown architecture $arch" >&2; exit 2 ;;
esac
if [ -z "$musl" ]; then
    triplet=$libdir
    [ "$arch" != i386 ] || triplet=i686-linux-gnu
fi

# GLib's development files, the run-time libraries of GLib and of the rest of
# libglib2.0-0 (GObject, GIO), and libpcre2-dev for the libpcre2-8.pc that
# glib-2.0.pc requires privately (pkg-config resolves it even without
# --static).
packages="libglib2.0-0 libglib2.0-dev libpcre2-8-0 libpcre2-dev libffi8 zlib1g
libmount1 libselinux1 libblkid1"
# Built from source for mips, in this order.
sources="zlib libffi pcre2 glib2.0"

# A musl root needs GLib alone (see build_glib), hence neither zlib nor
# libffi.
[ -z "$musl" ] || sources="pcre2 glib2.0"

if [ -n "$musl" ]; then
    musl_from=packages
    [ "$musl" != mips ] || musl_from=source
    # The specs and wrappers name DIR itself: a root that moved is made anew.
    recipe="musl from $musl_from, libstdc++ from gcc-12, sources: $sources, in $dir"
elif [ "$arch" = mips ]; then
    recipe="sources: $sources"
else
    # The word list on one line.
    # shellcheck disable=SC2086,SC2116
    recipe="packages: $(echo $packages)"
fi
recipe="$recipe; script $(cat "$0" "$(dirname "$0")/musl/libgcc-compat.c" | sha256sum | cut -c1-16)"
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
# into entries of type $1 ("deb", "deb-src" or "deb deb-src") in the private
# state.
derive_sources() {
    type=$1
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        for one in $type; do
            sed -n "s/^[[:space:]]*deb[[:space:]]/$one /p" "$file"
        done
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
-o APT::Architecture=${musl:-$arch} -o APT::Architectures=${musl:-$arch} -o Acquire::Languages=none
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

# unpack_debs PACKAGE...: downloaded with the private apt and unpacked into
# DIR, never installed.
unpack_debs() {
    debs="$work/debs"
    mkdir -p "$debs"
    (cd "$debs" && apt_private download -qq "$@")
    for deb in "$debs"/*.deb; do
        echo "Unpacking $(basename "$deb")"
        dpkg-deb -x "$deb" "$dir"
    done
}

unpack_packages() {
    derive_sources deb
    apt_update
    # shellcheck disable=SC2086
    unpack_debs $packages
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

# The compilers and the tools of the GLib stack's builds; a musl root
# replaces the compilers with its wrappers.
cc=$triplet-gcc
cxx=$triplet-g++
host=$triplet
jobs=${JOBS:-$(nproc)}
host_lib="$dir/usr/lib/$libdir"
exe_wrapper="'qemu-${arch%-musl}', '-L', '/usr/$triplet', '-E', 'LD_LIBRARY_PATH=/usr/$triplet/lib:$host_lib'"

# zlib, libffi, pcre2 and GLib from Debian's source packages, cross-built
# with $cc into DIR: the C libraries first, then GLib.
build_glib_stack() {
    build_glib_stack_c
    build_glib
}

build_glib_stack_c() {
    # The sysroot's libraries and headers for the autotools builds; the
    # installed .pc files name /usr, which pkg-config prefixes with $dir.
    export PKG_CONFIG_SYSROOT_DIR="$dir"
    export PKG_CONFIG_LIBDIR="$host_lib/pkgconfig:$dir/usr/share/pkgconfig"
    unset PKG_CONFIG_PATH
    export CPPFLAGS="-I$dir/usr/include"
    export LDFLAGS="-L$host_lib -Wl,-rpath-link,$host_lib"
    configure_flags="--host=$host --prefix=/usr --libdir=/usr/lib/$libdir --disable-static"
    tools="CC=$cc AR=$triplet-ar RANLIB=$triplet-ranlib NM=$triplet-nm STRIP=$triplet-strip"

    case " $sources " in *" zlib "*)
        src=$(fetch_source zlib)
        (cd "$src" && CC=$cc CHOST=$triplet ./configure --prefix=/usr \
            --libdir="/usr/lib/$libdir" --shared >/dev/null &&
            make -s -j "$jobs" >/dev/null && make -s install DESTDIR="$dir" >/dev/null)
        ;;
    esac

    case " $sources " in *" libffi "*)
        # Debian's libffi.pc names no -L, so LDFLAGS above carries the folder.
        src=$(fetch_source libffi)
        # shellcheck disable=SC2086
        (cd "$src" && env $tools ./configure -q $configure_flags --disable-multi-os-directory \
            --disable-docs >/dev/null &&
            make -s -j "$jobs" >/dev/null && make -s install DESTDIR="$dir" >/dev/null)
        ;;
    esac

    src=$(fetch_source pcre2)
    # shellcheck disable=SC2086
    (cd "$src" && env $tools ./configure -q $configure_flags --enable-jit >/dev/null &&
        make -s -j "$jobs" >/dev/null && make -s install DESTDIR="$dir" >/dev/null)
}

build_glib() {
    src=$(fetch_source glib2.0)
    # For musl, GLib alone: the library and its tests use nothing of GObject,
    # GModule or GIO, which take most of the build's time and need libffi
    # and zlib.
    if [ -n "$musl" ]; then
        sed -i -e "/^subdir('\(gobject\|gthread\|gmodule\|gio\|fuzzing\|tools\|docs\/reference\)')/d" \
            -e "s/^libffi_dep = dependency('libffi'.*/libffi_dep = dependency('', required : false)/" \
            -e "s/^libz_dep = dependency('zlib')/libz_dep = dependency('', required : false)/" \
            "$src/meson.build"
    fi
    case "$arch" in
    mips | mips-musl) cpu_family=mips endian=big ;;
    mipsel*) cpu_family=mips endian=little ;;
    arm64*) cpu_family=aarch64 endian=little ;;
    amd64*) cpu_family=x86_64 endian=little ;;
    *) cpu_family=$arch endian=little ;;
    esac
    # GLib builds no C++ of its own; it only checks a C++ compiler it is
    # given, which for musl works once libstdc++ is built, so it gets none.
    cxx_line="cpp = '$cxx'"
    [ -z "$musl" ] || cxx_line=""
    # Without a wrapper, the host runs the programs itself.
    if [ -n "$exe_wrapper" ]; then
        wrapper_line="exe_wrapper = [$exe_wrapper]" property_line=""
    else
        wrapper_line="" property_line="needs_exe_wrapper = false"
    fi
    cat >"$work/cross.ini" <<EOF
[binaries]
c = '$cc'
$cxx_line
ar = '$triplet-ar'
strip = '$triplet-strip'
pkgconfig = 'pkg-config'
$wrapper_line

[built-in options]
c_args = ['-I$dir/usr/include']
c_link_args = ['-L$host_lib', '-Wl,-rpath-link,$host_lib']

[properties]
sys_root = '$dir'
pkg_config_libdir = '$host_lib/pkgconfig'
$property_line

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

# musl's root for $triplet-gcc.  The pieces, all in DIR:
#  - musl itself: Debian's musl and musl-dev unpacked; for big-endian mips,
#    for which Debian builds no musl, musl's Debian source built with the
#    cross compiler into the same layout;
#  - the kernel headers (linux/, asm/, asm-generic/) that musl-dev lacks,
#    copied from the cross compiler's glibc tree;
#  - usr/lib/LIBDIR/musl.specs, which gives the compiler musl's headers,
#    start files and dynamic loader in place of glibc's.  Debian's musl
#    has libc.so in lib/LIBDIR and libc.a in usr/lib/LIBDIR; where the
#    latter came first in the library path, libc would be linked statically
#    without a word, so usr/lib/LIBDIR gets a link to libc.so too.  The
#    specs drop the --eh-frame-hdr of GCC's own link spec, which unwinding
#    needs, so they put it back;
#  - libgcc-compat.a (scripts/musl/libgcc-compat.c): what Debian's
#    libgcc.a and libgcc_eh.a call in glibc and musl lacks, linked after
#    them;
#  - bin/LIBDIR-gcc and bin/LIBDIR-g++, Debian's cross compiler with the
#    specs (and for C++ the headers below);
#  - libstdc++ and libsupc++, static only, built for musl from Debian's
#    gcc-12 source: the C++ runtime of the test programs (the library itself
#    needs none).  Debian's own libstdc++ is glibc's: its headers use glibc's
#    locale internals.
# On amd64 the programs run on the build machine itself, so their loader is
# DIR's own (musl reads DIR/etc/ld-musl-x86_64.path next to it); the cross
# targets name /lib/ld-musl-*.so.1, which QEMU finds under -L DIR.
musl_specs=$dir/usr/lib/$libdir/musl.specs
cxx_include=$dir/usr/include/c++/12

unpack_musl() {
    unpack_debs musl musl-dev
    rm -f "$dir/usr/bin/$libdir-gcc" "$dir/usr/lib/$libdir/musl-gcc.specs"
    # libc.so beside libc.a, so that no -L order links libc statically.
    ln -s "../../../lib/$libdir/libc.so" "$dir/usr/lib/$libdir/libc.so"
}

build_musl() {
    src=$(fetch_source musl)
    (cd "$src" && CC=$triplet-gcc CROSS_COMPILE=$triplet- ./configure --prefix=/usr \
        --libdir="/usr/lib/$libdir" --includedir="/usr/include/$libdir" --syslibdir=/lib \
        --disable-wrapper >/dev/null &&
        make -s -j "$jobs" >/dev/null && make -s install DESTDIR="$dir" >/dev/null)
    mkdir -p "$dir/etc"
    printf '/lib/%s\n/usr/lib/%s\n' "$libdir" "$libdir" >"$dir/etc/ld-musl-$loader.path"
}

build_libstdcxx() {
    mkdir -p "$work/gcc"
    (cd "$work/gcc" && apt_private source --download-only -qq gcc-12) >"$work/source-gcc.log" 2>&1 ||
        { cat "$work/source-gcc.log" >&2; return 1; }
    orig=$(ls "$work"/gcc/gcc-12_*.orig.tar.gz)
    dsc=$(basename "$(find "$work/gcc" -maxdepth 1 -name 'gcc-12_*.dsc' | head -n 1)" .dsc)
    echo "gcc-12 ${dsc#gcc-12_}" >>"$work/versions"
    # The upstream tarball inside, and of it what libstdc++'s build reads.
    tar -xzf "$orig" -O --wildcards '*/gcc-*-dfsg.tar.xz' |
        tar -xJf - -C "$work/gcc" --wildcards '*/libstdc++-v3/*' '*/libgcc/gthr*' '*/libgcc/unwind-pe.h' \
            '*/config/*' '*/include/*' '*/libiberty/cp-demangle.*' '*/config.sub' \
            '*/config.guess' '*/install-sh' '*/ltmain.sh' '*/mkinstalldirs' '*/missing' \
            '*/config-ml.in' '*/gcc/BASE-VER' '*/gcc/DATESTAMP' '*/gcc/DEV-PHASE'
    gcc_src=$(find "$work/gcc" -mindepth 1 -maxdepth 1 -type d -name 'gcc-*')
    build="$work/gcc/build"
    # libstdc++ takes the thread model's header from libgcc's build, which
    # GCC's own build would have made beside it.
    mkdir -p "$build/libgcc" "$build/libstdc++-v3"
    ln -s "$gcc_src/libgcc/gthr-posix.h" "$build/libgcc/gthr-default.h"
    # Static only, one string ABI, no precompiled headers: what the tests
    # need, in a fraction of the full build's time.
    (cd "$build/libstdc++-v3" && "$gcc_src/libstdc++-v3/configure" --host="${libdir}" \
        --build="$(gcc -dumpmachine)" --prefix=/usr --libdir="/usr/lib/$libdir" \
        --with-gxx-include-dir=/usr/include/c++/12 --disable-shared --enable-static \
        --disable-multilib --disable-nls --disable-libstdcxx-pch --disable-libstdcxx-dual-abi \
        --with-default-libstdcxx-abi=new --enable-clocale=generic --disable-libstdcxx-filesystem-ts \
        --disable-libstdcxx-backtrace CC="$dir/bin/$libdir-gcc" \
        CXX="$triplet-g++ -specs=$musl_specs" AR="$triplet-ar" RANLIB="$triplet-ranlib" \
        NM="$triplet-nm" >"$work/libstdcxx-configure.log" 2>&1 &&
        make -j "$jobs" >"$work/libstdcxx-build.log" 2>&1 &&
        make install DESTDIR="$dir" >"$work/libstdcxx-install.log" 2>&1) ||
        { tail -n 40 "$work"/libstdcxx-*.log >&2; return 1; }
    # It installs into LIBDIR/../lib, beside the other musl libraries.
    mv "$dir/usr/lib/lib"/*.a "$dir/usr/lib/$libdir/"
    rm -rf "$dir/usr/lib/lib" "$dir/usr/share/gcc-"*
}

build_musl_root() {
    derive_sources "deb deb-src"
    apt_update
    : >"$work/versions"
    if [ "$musl" = mips ]; then
        build_musl
    else
        unpack_musl
    fi
    relative_links

    if [ "$musl" = amd64 ]; then
        interpreter=$dir/lib/ld-musl-$loader.so.1
        printf '%s/lib/%s\n%s/usr/lib/%s\n' "$dir" "$libdir" "$dir" "$libdir" \
            >"$dir/etc/ld-musl-$loader.path"
        kernel_headers="/usr/include/linux /usr/include/asm-generic /usr/include/$triplet/asm"
        exe_wrapper=""
    else
        interpreter=/lib/ld-musl-$loader.so.1
        kernel_headers="/usr/$triplet/include/linux /usr/$triplet/include/asm-generic /usr/$triplet/include/asm"
        exe_wrapper="'qemu-$loader', '-L', '$dir'"
    fi
    [ -e "$dir$interpreter" ] || [ -e "$interpreter" ] ||
        { echo "error: musl's loader $interpreter is missing" >&2; exit 1; }
    # shellcheck disable=SC2086
    cp -R $kernel_headers "$dir/usr/include/$libdir/"

    cat >"$musl_specs" <<EOF
%rename cpp_options old_cpp_options

*cpp_options:
-nostdinc -isystem $dir/usr/include/$libdir -isystem include%s %(old_cpp_options)

*cc1:
%(cc1_cpu) -nostdinc -isystem $dir/usr/include/$libdir -isystem include%s

*link_libgcc:
-L$dir/lib/$libdir -L$dir/usr/lib/$libdir -L .%s

*libgcc:
libgcc.a%s %:if-exists(libgcc_eh.a%s) $dir/usr/lib/$libdir/libgcc-compat.a

*startfile:
%{!shared: $dir/usr/lib/$libdir/Scrt1.o} $dir/usr/lib/$libdir/crti.o crtbeginS.o%s

*endfile:
crtendS.o%s $dir/usr/lib/$libdir/crtn.o

*link:
--eh-frame-hdr -dynamic-linker $interpreter -nostdlib %{shared:-shared} %{static:-static} %{rdynamic:-export-dynamic}
EOF
    mkdir -p "$dir/bin"
    printf '#!/bin/sh\nexec %s -specs=%s "$@"\n' "$triplet-gcc" "$musl_specs" >"$dir/bin/$libdir-gcc"
    printf '#!/bin/sh\nexec %s -specs=%s -isystem %s -isystem %s -isystem %s "$@"\n' \
        "$triplet-g++" "$musl_specs" "$cxx_include" "$cxx_include/$libdir" \
        "$cxx_include/backward" >"$dir/bin/$libdir-g++"
    chmod +x "$dir/bin/$libdir-gcc" "$dir/bin/$libdir-g++"
    "$dir/bin/$libdir-gcc" -O2 -Wall -Wextra -c "$(dirname "$0")/musl/libgcc-compat.c" \
        -o "$work/libgcc-compat.o"
    "$triplet-ar" rcs "$dir/usr/lib/$libdir/libgcc-compat.a" "$work/libgcc-compat.o"

    # libstdc++ beside the GLib stack, which needs only C.
    cc=$dir/bin/$libdir-gcc
    cxx=$dir/bin/$libdir-g++
    host=$libdir
    build_libstdcxx &
    libstdcxx=$!
    build_glib_stack
    wait "$libstdcxx" || exit 1
    echo "musl root, built from Debian's sources:"
    sed 's/^/  /' "$work/versions"
    cp "$work/versions" "$dir/.velto-sources"
}

if [ -n "$musl" ]; then
    build_musl_root
elif [ "$arch" = mips ]; then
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
