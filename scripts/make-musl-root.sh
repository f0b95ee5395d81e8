#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Makes a root with musl as its C library and GLib on it, for Debian's
# gcc-<triplet> through a specs file and wrappers in DIR/bin
# (cmake/toolchain-cross.cmake for the cross targets,
# cmake/toolchain-musl.cmake for amd64).
#
# usage: make-musl-root.sh ARCH DIR
#
# ARCH is a musl row of mk/cross/ (mipsel-musl, mips-musl, arm64-musl:
# its arch:, triplet:, libdir:, qemu:, musl-loader: and debian-port: are
# read), or amd64-musl, the build machine's own (mk/musl.mk).  pcre2 and GLib
# are built from Debian's source packages both shared and static, so that
# programs link against the root either way, fully static ones included
# (one file to copy onto a router).  The apt and source helpers are in
# scripts/sysroot-common.sh.
#
# Running it again on a finished DIR does nothing.
set -eu

[ $# -eq 2 ] || { echo "usage: $0 ARCH DIR" >&2; exit 2; }
arch=$1
dir=$2
case "$dir" in /*) ;; *) dir=$(pwd)/$dir ;; esac

# shellcheck source=scripts/sysroot-common.sh
. "$(dirname "$0")/sysroot-common.sh"
musl_from=packages
if [ "$arch" = amd64-musl ]; then
    musl=amd64 triplet=x86_64-linux-gnu libdir=x86_64-linux-musl loader=x86_64 processor=x86_64 qemu=
    endian=little
else
    read_target_row
    [ "$(row_get libc)" = musl ] || { echo "error: $arch is no musl target ($row)" >&2; exit 2; }
    musl=$(row_get arch)
    loader=$(row_get musl-loader)
    [ "$(row_get debian-port)" != no ] || musl_from=source
fi

# GLib alone (see build_glib), hence neither zlib nor libffi.
sources="pcre2 glib2.0"
library_kinds=both
# The specs and wrappers name DIR itself: a root that moved is made anew.
recipe="musl from $musl_from, libstdc++ from gcc-12, sources: $sources ($library_kinds), in $dir"

sysroot_begin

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
    if [ "$musl_from" = source ]; then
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
        exe_wrapper="'$qemu', '-L', '$dir'"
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

build_musl_root
sysroot_finish "usr/lib/$libdir/libglib-2.0.a" "usr/lib/$libdir/libpcre2-8.a" "usr/lib/$libdir/libc.a"
