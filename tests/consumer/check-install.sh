#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# A packager's smoke test of the installed library.  Each mode is one CTest
# test; all but "install" and "usr-destdir" read the prefix that "install"
# made and write only below their own work directory.
#
#   install      cmake --install the build tree into $VELTO_PREFIX
#   layout       the files of the prefix, the shared object's exports, and
#                package files free of absolute paths
#   pkgconfig    build the consumer with pkg-config, run it, check its output
#                and that the prefix's library is the one loaded
#   cmake        the same through find_package(velto) and velto::velto
#   cmake-static the consumer, plain C, linking velto::velto_static: the C
#                driver links it, and it needs no libvelto, libstdc++ or
#                libgcc_s
#   pkgconfig-static  the same with the flags of pkg-config --static
#   relocated    the prefix moved elsewhere: both ways again
#   usr-destdir  configure the sources for /usr, build, install with DESTDIR
#                and build the consumer both ways against the staged tree
#   root         a /usr tree installed under $VELTO_ROOT by other means
#                (e.g. the Debian packages unpacked there): the consumer
#                both ways against it
#   system-pkgconfig, system-cmake
#                the library installed in /usr on this machine (by its
#                packages): the consumer one way each, found where
#                pkg-config, the compiler, CMake and the loader look by
#                default
#   system-static  the same, linked against /usr's libvelto.a through
#                pkg-config --static and velto::velto_static
#
# usage: check-install.sh MODE, with these variables set:
#   VELTO_VERSION VELTO_SOURCE_DIR VELTO_BUILD_DIR VELTO_PREFIX VELTO_WORK VELTO_LIBDIR
#   VELTO_INCLUDEDIR VELTO_MANDIR VELTO_CC VELTO_CXX VELTO_CMAKE
#   VELTO_GENERATOR VELTO_NM VELTO_READELF (mode root: VELTO_ROOT instead of
#   VELTO_PREFIX and VELTO_BUILD_DIR; the system modes need neither);
#   VELTO_LDD, if set, is the command that lists a program's libraries as the
#   loader finds them (default: ldd, which knows glibc's loader only);
#   VELTO_TOOLCHAIN_FILE, if set, the toolchain file for the CMake configures
#   (a build against another C library)
set -u
mode=$1
status=0

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    status=1
}
die() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

# A DESTDIR or library path inherited from the caller would change what is
# installed where and which library gets loaded.
unset DESTDIR LD_LIBRARY_PATH PKG_CONFIG_SYSROOT_DIR
toolchain=${VELTO_TOOLCHAIN_FILE:+-DCMAKE_TOOLCHAIN_FILE=$VELTO_TOOLCHAIN_FILE}
mkdir -p "$VELTO_WORK"

consumer_dir=$VELTO_SOURCE_DIR/tests/consumer/project

# write_requests DIR: the two requests the consumer is run with and its
# answers to them, byte for byte, header block included: a form upload
# (the boundary looked up by another case than the text's, past another
# parameter, and unquoted) and a content type the library refuses.
write_requests() {
    printf -- '--AaB03x\r\nContent-Disposition: form-data; name="note"\r\n\r\nhello\r\n--AaB03x--\r\n' \
        >"$1/form.body"
    printf 'Content-Type: text/plain\r\nContent-Length: 92\r\nCache-Control: no-store\r\n\r\n%s\n%s\n%s\n%s\n' \
        'method: POST' 'type: multipart/form-data' 'boundary: AaB03x' \
        'body: 76 bytes, first line --AaB03x' >"$1/form.expected"
    printf 'hello' >"$1/refused.body"
    printf 'Status: 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 96\r\nCache-Control: no-store\r\n\r\n%s\n' \
        'error: velto 5 VELTO_ERROR_MALFORMED_PARAM: Header parameter is incorrectly formatted:  charset' \
        >"$1/refused.expected"
}

# cgi_request PROGRAM DIR NAME METHOD LENGTH TYPE: runs PROGRAM as a web
# server runs a CGI program, in an environment of nothing but PATH and the
# three request variables, with DIR/NAME.body on standard input, and
# compares what it writes with DIR/NAME.expected.
cgi_request() {
    env -i PATH="$PATH" REQUEST_METHOD="$4" CONTENT_LENGTH="$5" CONTENT_TYPE="$6" \
        "$1" <"$2/$3.body" >"$2/$3.out" || { fail "$1 exited with status $? for the $3 request"; return; }
    cmp -s "$2/$3.expected" "$2/$3.out" ||
        fail "$1 answers the $3 request otherwise than expected (as sed -n l shows it: CR as \\r, LF as $):
$(sed -n l "$2/$3.expected" >"$2/$3.expected.l"; sed -n l "$2/$3.out" | diff -u "$2/$3.expected.l" -)"
}

# answer_both PROGRAM: the two CGI requests, a form and a refused type,
# each answered as expected.
answer_both() {
    dir=$(dirname "$1")
    write_requests "$dir"
    cgi_request "$1" "$dir" form POST 76 'multipart/form-data; charset=utf-8; boundary="AaB03x"'
    cgi_request "$1" "$dir" refused POST 5 'text/html; charset'
}

# run_consumer PROGRAM PREFIX LIBDIR: runs PROGRAM with nothing but its own
# run path (or the loader's default paths) to find the library, checks that
# the library loaded is the one of PREFIX and that it answers both requests
# as expected.
run_consumer() {
    program=$1
    want_lib=$(realpath "$2/$3/libvelto.so.$VELTO_VERSION")
    # shellcheck disable=SC2086
    loaded=$(${VELTO_LDD:-ldd} "$program" | awk '$1 == "libvelto.so.0" { print $3 }')
    if [ -z "$loaded" ] || [ ! -e "$loaded" ]; then
        fail "$program: libvelto.so.0 not found by the loader:
$(${VELTO_LDD:-ldd} "$program")"
        return
    fi
    [ "$(realpath "$loaded")" = "$want_lib" ] ||
        fail "$program loads $(realpath "$loaded"), not $want_lib"
    answer_both "$program"
}

# with_pkgconfig PREFIX LIBDIR OUT [ROOT]: compiles the consumer with the
# flags of the prefix's velto.pc, run path from its libdir, and runs it.
# With ROOT, PREFIX is ROOT/usr, a tree staged for /usr: its velto.pc names
# /usr itself, so pkg-config prints what it prints for any system library
# (no -I/usr/include, no -L for the system lib dir), and the compiler is
# pointed at the staged tree, which stands in for /, in their stead.
# ROOT / is the machine itself: pkg-config searches its own default path
# and the flags are used as printed.
with_pkgconfig() {
    prefix=$1
    libdir=$2
    out=$3
    root=${4-}
    mkdir -p "$out"
    if [ "$root" = / ]; then
        unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
        pkg-config --exists velto || {
            fail "pkg-config finds no velto in its default path:
$(pkg-config --print-errors --exists velto 2>&1)"
            return
        }
    else
        PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
        export PKG_CONFIG_PATH
        pkg-config --exists velto || { fail "pkg-config finds no velto in $PKG_CONFIG_PATH"; return; }
    fi

    version=$(pkg-config --modversion velto)
    [ "$version" = "$VELTO_VERSION" ] || fail "velto.pc gives version '$version'"
    pc_prefix=$(pkg-config --variable=prefix velto)
    pc_libdir=$(pkg-config --variable=libdir velto)
    pc_includedir=$(pkg-config --variable=includedir velto)
    flags=$(pkg-config --cflags --libs velto) || { fail "pkg-config --cflags --libs velto failed"; return; }
    echo "pkg-config --cflags --libs velto: $flags"
    if [ -n "$root" ]; then
        [ "$pc_prefix" = /usr ] || fail "velto.pc for /usr has prefix=$pc_prefix"
        [ "$pc_libdir" = "/usr/$libdir" ] || fail "velto.pc for /usr has libdir=$pc_libdir"
        [ "$pc_includedir" = /usr/include ] ||
            fail "velto.pc for /usr has includedir=$pc_includedir"
        for word in $flags; do
            case "$word" in
            -I/usr/include | -L/usr/lib | "-L/usr/$libdir" | *..*)
                fail "pkg-config prints $word for a /usr install" ;;
            esac
        done
        if [ "$root" != / ]; then
            pc_libdir=$root$pc_libdir
            pc_includedir=$root$pc_includedir
            flags="-I$pc_includedir $flags -L$pc_libdir -Wl,-rpath,$pc_libdir"
        fi
    else
        flags="$flags -Wl,-rpath,$pc_libdir"
        [ "$(realpath "$pc_prefix")" = "$(realpath "$prefix")" ] ||
            fail "velto.pc's prefix $pc_prefix is not $prefix"
    fi
    [ -f "$pc_libdir/libvelto.so" ] || fail "velto.pc's libdir $pc_libdir holds no libvelto.so"
    [ -f "$pc_includedir/velto.h" ] || fail "velto.pc's includedir $pc_includedir holds no velto.h"

    # shellcheck disable=SC2086
    if ! "$VELTO_CC" -std=c99 -Wall -Wextra -Werror -o "$out/consumer" \
        "$consumer_dir/consumer.c" $flags; then
        fail "the consumer does not build with the flags of velto.pc"
        return
    fi
    run_consumer "$out/consumer" "$prefix" "$libdir"
    unset PKG_CONFIG_PATH
}

# with_cmake PREFIX LIBDIR OUT [system]: configures and builds the consumer
# project with CMAKE_PREFIX_PATH naming the prefix, and runs it; with
# "system", CMake finds the package where it looks by default.
with_cmake() {
    prefix=$1
    libdir=$2
    out=$3
    if [ "${4-}" = system ]; then
        search="-UCMAKE_PREFIX_PATH"
        unset CMAKE_PREFIX_PATH
    else
        search="-DCMAKE_PREFIX_PATH=$prefix"
    fi
    rm -rf "$out"
    # $toolchain is one word or none.
    # shellcheck disable=SC2086
    if ! "$VELTO_CMAKE" -S "$consumer_dir" -B "$out" -G "$VELTO_GENERATOR" \
        -DCMAKE_C_COMPILER="$VELTO_CC" "$search" $toolchain \
        -DVELTO_WANT_VERSION="$VELTO_VERSION" \
        -DVELTO_WANT_INCLUDEDIR="$prefix/${VELTO_INCLUDEDIR:-include}" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
        >"$out.log" 2>&1; then
        fail "find_package(velto) ($search) failed:
$(cat "$out.log")"
        return
    fi
    found=$(sed -n 's/^velto_DIR:PATH=//p' "$out/CMakeCache.txt")
    [ "$(realpath "$found")" = "$(realpath "$prefix/$libdir/cmake/velto")" ] ||
        fail "find_package(velto) used $found, not $prefix/$libdir/cmake/velto"
    if ! "$VELTO_CMAKE" --build "$out" >>"$out.log" 2>&1; then
        fail "the consumer project does not build against velto::velto:
$(cat "$out.log")"
        return
    fi
    run_consumer "$out/consumer" "$prefix" "$libdir"
}

# run_static_consumer PROGRAM: a consumer linked against libvelto.a needs
# neither the shared object nor the C++ runtime, and answers both requests.
run_static_consumer() {
    program=$1
    needed=$(sh "$VELTO_SOURCE_DIR/scripts/needed.sh" "$program" "$VELTO_READELF")
    echo "$program NEEDED: $(echo "$needed" | tr '\n' ' ')"
    for library in $needed; do
        case "$library" in
        libstdc++* | libgcc_s* | libvelto*) fail "$program, linked against libvelto.a, needs $library" ;;
        esac
    done
    answer_both "$program"
}

# with_cmake_static PREFIX OUT LANGUAGES: the consumer project, C source,
# with LANGUAGES enabled ("C", or "C;CXX" as a plain project(x) has), linking
# velto::velto_static with -Wl,--no-as-needed: were it linked by the C++
# driver, libstdc++ and libgcc_s would show in its NEEDED.
with_cmake_static() {
    prefix=$1
    out=$2
    languages=$3
    rm -rf "$out"
    # shellcheck disable=SC2086
    if ! "$VELTO_CMAKE" -S "$consumer_dir" -B "$out" -G "$VELTO_GENERATOR" \
        -DCMAKE_C_COMPILER="$VELTO_CC" -DCMAKE_PREFIX_PATH="$prefix" $toolchain \
        -DVELTO_WANT_VERSION="$VELTO_VERSION" -DVELTO_CONSUMER_STATIC=ON \
        -DVELTO_CONSUMER_LANGUAGES="$languages" -DCMAKE_CXX_COMPILER="$VELTO_CXX" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
        >"$out.log" 2>&1; then
        fail "find_package(velto) for velto::velto_static failed:
$(cat "$out.log")"
        return
    fi
    if ! "$VELTO_CMAKE" --build "$out" --verbose >>"$out.log" 2>&1; then
        fail "the consumer project does not build against velto::velto_static:
$(cat "$out.log")"
        return
    fi
    # The link line: the C compiler's, not the C++ compiler's.
    link=$(grep -e "-o consumer " "$out.log" | tail -n 1)
    case "$link" in
    "$VELTO_CC "* | *"/$(basename "$VELTO_CC") "*) ;;
    *) fail "the consumer is not linked by the C compiler $VELTO_CC: $link" ;;
    esac
    run_static_consumer "$out/consumer"
}

# with_pkgconfig_static PREFIX LIBDIR OUT: the consumer linked against
# libvelto.a with the flags of pkg-config --static (fully static where the
# target links so, VELTO_FULLY_STATIC).
with_pkgconfig_static() {
    prefix=$1
    libdir=$2
    out=$3
    mkdir -p "$out"
    PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
    export PKG_CONFIG_PATH
    flags=$(pkg-config --static --cflags --libs velto) ||
        { fail "pkg-config --static --cflags --libs velto failed"; return; }
    echo "pkg-config --static --cflags --libs velto: $flags"
    case " $flags " in
    *" -lglib-2.0 "*) ;;
    *) fail "pkg-config --static --libs velto names no GLib: $flags" ;;
    esac
    # The README's two command lines: fully static where the target links
    # so, else the archive by its name and GLib shared.
    if [ "${VELTO_FULLY_STATIC:-0}" = 1 ]; then
        flags="-static $flags"
    else
        flags="$(pkg-config --cflags --libs-only-L velto) -l:libvelto.a $(pkg-config --libs glib-2.0)"
    fi
    # shellcheck disable=SC2086
    if ! "$VELTO_CC" -std=c99 -Wall -Wextra -Werror -o "$out/consumer" \
        "$consumer_dir/consumer.c" $flags >"$out.log" 2>&1; then
        fail "the consumer does not link statically with the flags of pkg-config --static:
$(cat "$out.log")"
        return
    fi
    run_static_consumer "$out/consumer"
    unset PKG_CONFIG_PATH
}

# check_layout PREFIX LIBDIR: exactly the files a package holds, the library's
# links and exports, and package files that name no absolute path.
check_layout() {
    prefix=$1
    libdir=$2
    lib=$prefix/$libdir

    expected=$( (
        echo "$VELTO_INCLUDEDIR/velto.h"
        echo "$libdir/libvelto.so"
        [ "${VELTO_STATIC:-0}" = 0 ] || echo "$libdir/libvelto.a"
        echo "$libdir/libvelto.so.0"
        echo "$libdir/libvelto.so.$VELTO_VERSION"
        echo "$libdir/pkgconfig/velto.pc"
        echo "$libdir/cmake/velto/veltoConfig.cmake"
        echo "$libdir/cmake/velto/veltoConfigVersion.cmake"
        echo "$libdir/cmake/velto/veltoTargets.cmake"
        echo "$libdir/cmake/velto/veltoTargets-CONFIG.cmake"
        for page in "$VELTO_SOURCE_DIR"/man/*.3; do
            echo "$VELTO_MANDIR/man3/$(basename "$page")"
        done
    ) | sort)
    actual=$(cd "$prefix" && find . ! -type d | sed -e 's|^\./||' \
        -e 's|veltoTargets-[a-z]*\.cmake$|veltoTargets-CONFIG.cmake|' | sort)
    [ "$actual" = "$expected" ] || fail "the prefix holds other files than expected:
$(printf '%s\n' "$expected" >"$VELTO_WORK/expected-files"
  printf '%s\n' "$actual" | diff -u "$VELTO_WORK/expected-files" - | tail -n +3)"

    [ -f "$lib/libvelto.so.$VELTO_VERSION" ] && [ ! -L "$lib/libvelto.so.$VELTO_VERSION" ] ||
        fail "$lib/libvelto.so.$VELTO_VERSION is not a regular file"
    for link in libvelto.so.0 libvelto.so; do
        if [ ! -L "$lib/$link" ]; then
            fail "$lib/$link is not a symbolic link"
        elif [ "$(realpath "$lib/$link")" != "$(realpath "$lib/libvelto.so.$VELTO_VERSION")" ]; then
            fail "$lib/$link points to $(readlink "$lib/$link"), not to libvelto.so.$VELTO_VERSION"
        fi
    done
    case "$(readlink "$lib/libvelto.so.0")" in
    /*) fail "libvelto.so.0 is an absolute link" ;;
    esac

    cmp -s "$prefix/$VELTO_INCLUDEDIR/velto.h" "$VELTO_SOURCE_DIR/include/velto.h" ||
        fail "the installed velto.h differs from include/velto.h"

    soname=$("$VELTO_READELF" -d "$lib/libvelto.so.$VELTO_VERSION" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "libvelto.so.0" ] || fail "the installed library's soname is '$soname'"
    declared=$(grep -E '^[A-Za-z]' "$prefix/$VELTO_INCLUDEDIR/velto.h" |
        grep -oE '\bvelto_[a-z_]+\(' | tr -d '(' | sort -u)
    exports=$("$VELTO_NM" -D --defined-only "$lib/libvelto.so.$VELTO_VERSION" | awk '{ print $NF }' |
        sed 's/@.*//' | sort -u)
    [ "$(echo "$declared" | wc -l)" -eq 7 ] ||
        fail "the installed velto.h declares $(echo "$declared" | wc -l) operations, not 7"
    [ "$exports" = "$declared" ] || fail "nm -D --defined-only lists other symbols than the operations of velto.h:
$exports"

    # Written relative to their own place, the package files name neither
    # the prefix nor the build tree.
    for file in "$lib/pkgconfig/velto.pc" "$lib"/cmake/velto/*.cmake; do
        for path in "$(realpath "$prefix")" "$prefix" "$VELTO_BUILD_DIR" "$VELTO_SOURCE_DIR"; do
            if grep -qF "$path" "$file"; then
                fail "$(basename "$file") names the absolute path $path"
            fi
        done
    done
}

case "$mode" in
install)
    rm -rf "$VELTO_PREFIX"
    "$VELTO_CMAKE" --install "$VELTO_BUILD_DIR" --prefix "$VELTO_PREFIX" ||
        die "cmake --install $VELTO_BUILD_DIR --prefix $VELTO_PREFIX failed"
    ;;
layout)
    check_layout "$VELTO_PREFIX" "$VELTO_LIBDIR"
    ;;
pkgconfig)
    with_pkgconfig "$VELTO_PREFIX" "$VELTO_LIBDIR" "$VELTO_WORK/pkgconfig"
    ;;
cmake)
    with_cmake "$VELTO_PREFIX" "$VELTO_LIBDIR" "$VELTO_WORK/cmake"
    ;;
cmake-static)
    with_cmake_static "$VELTO_PREFIX" "$VELTO_WORK/cmake-static-c" C
    with_cmake_static "$VELTO_PREFIX" "$VELTO_WORK/cmake-static-c-cxx" "C;CXX"
    ;;
pkgconfig-static)
    with_pkgconfig_static "$VELTO_PREFIX" "$VELTO_LIBDIR" "$VELTO_WORK/pkgconfig-static"
    ;;
relocated)
    # A copy of the prefix is moved twice, so that nothing can lean on the
    # path it was installed to or on the path it was first put.
    rm -rf "$VELTO_WORK"
    mkdir -p "$VELTO_WORK/first" "$VELTO_WORK/elsewhere/deeper"
    cp -a "$VELTO_PREFIX" "$VELTO_WORK/first/prefix" || die "cannot copy $VELTO_PREFIX"
    mv "$VELTO_WORK/first/prefix" "$VELTO_WORK/elsewhere/deeper/moved-prefix" || die "mv failed"
    rm -rf "$VELTO_WORK/first"
    moved="$VELTO_WORK/elsewhere/deeper/moved-prefix"
    with_pkgconfig "$moved" "$VELTO_LIBDIR" "$VELTO_WORK/pkgconfig"
    with_cmake "$moved" "$VELTO_LIBDIR" "$VELTO_WORK/cmake"
    ;;
usr-destdir)
    # The packager's way: configured for /usr, where GNUInstallDirs picks the
    # multiarch lib dir on Debian, and staged with DESTDIR.
    rm -rf "$VELTO_WORK"
    mkdir -p "$VELTO_WORK"
    build=$VELTO_WORK/build
    root=$VELTO_WORK/root
    # shellcheck disable=SC2086
    if ! "$VELTO_CMAKE" -S "$VELTO_SOURCE_DIR" -B "$build" -G "$VELTO_GENERATOR" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_C_COMPILER="$VELTO_CC" -DCMAKE_CXX_COMPILER="$VELTO_CXX" $toolchain \
        -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_EXAMPLES=OFF >"$VELTO_WORK/configure.log" 2>&1; then
        die "configuring for /usr failed:
$(cat "$VELTO_WORK/configure.log")"
    fi
    "$VELTO_CMAKE" --build "$build" -j 2 >"$VELTO_WORK/build.log" 2>&1 ||
        die "building for /usr failed:
$(cat "$VELTO_WORK/build.log")"
    DESTDIR=$root "$VELTO_CMAKE" --install "$build" >"$VELTO_WORK/install.log" 2>&1 ||
        die "DESTDIR install failed:
$(cat "$VELTO_WORK/install.log")"
    libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
    echo "lib dir for /usr: $libdir"
    case "$libdir" in
    /*) die "CMAKE_INSTALL_LIBDIR is absolute: $libdir" ;;
    esac
    VELTO_LIBDIR=$libdir check_layout "$root/usr" "$libdir"
    with_pkgconfig "$root/usr" "$libdir" "$VELTO_WORK/pkgconfig" "$root"
    with_cmake "$root/usr" "$libdir" "$VELTO_WORK/cmake"
    ;;
system-pkgconfig)
    [ -d "/usr/$VELTO_LIBDIR" ] || die "no /usr/$VELTO_LIBDIR"
    with_pkgconfig /usr "$VELTO_LIBDIR" "$VELTO_WORK/pkgconfig" /
    ;;
system-cmake)
    [ -d "/usr/$VELTO_LIBDIR" ] || die "no /usr/$VELTO_LIBDIR"
    with_cmake /usr "$VELTO_LIBDIR" "$VELTO_WORK/cmake" system
    ;;
system-static)
    [ -f "/usr/$VELTO_LIBDIR/libvelto.a" ] || die "no /usr/$VELTO_LIBDIR/libvelto.a"
    with_pkgconfig_static /usr "$VELTO_LIBDIR" "$VELTO_WORK/pkgconfig-static"
    with_cmake_static /usr "$VELTO_WORK/cmake-static-c" C
    with_cmake_static /usr "$VELTO_WORK/cmake-static-c-cxx" "C;CXX"
    ;;
root)
    [ -d "$VELTO_ROOT/usr/$VELTO_LIBDIR" ] || die "no $VELTO_ROOT/usr/$VELTO_LIBDIR"
    with_pkgconfig "$VELTO_ROOT/usr" "$VELTO_LIBDIR" "$VELTO_WORK/pkgconfig" "$VELTO_ROOT"
    with_cmake "$VELTO_ROOT/usr" "$VELTO_LIBDIR" "$VELTO_WORK/cmake"
    ;;
*)
    die "unknown mode $mode"
    ;;
esac

[ "$status" -eq 0 ] && echo "ok: $mode"
exit "$status"
