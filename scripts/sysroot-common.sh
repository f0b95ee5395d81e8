# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# shellcheck shell=sh disable=SC2154  # arch, dir and the rest come from the caller
# What scripts/make-cross-sysroot.sh and scripts/make-musl-root.sh share:
# apt on a private state, Debian's source packages, and the GLib stack's
# cross builds.  Sourced, never run; the caller sets arch, dir, musl (empty
# for glibc), triplet, libdir, sources and recipe (read_target_row sets
# triplet, libdir, qemu, processor and endian from the target's row,
# mk/cross/ARCH.conf), then calls sysroot_begin, its own steps and
# sysroot_finish.
#
# Both scripts run from make (mk/cross.mk, mk/musl.mk): a variable given on
# make's command line (`make check-cross ARCH=mips-musl`) would reach every
# third-party make below through MAKEFLAGS and override the makefile's own
# (musl's `ARCH = mips`), and its environment copy would reach their
# configure scripts.  None of it is meant for them.
unset MAKEFLAGS MAKEOVERRIDES MFLAGS MAKELEVEL ARCH

# row_get KEY: the first value of KEY in the target's row.
row_get() {
    sed -n "s/^$1:[[:space:]]*//p" "$row" | head -n 1
}

# Reads the row of the cross target $arch.
read_target_row() {
    row=$(cd "$(dirname "$0")/.." && pwd)/mk/cross/$arch.conf
    [ -f "$row" ] || { echo "error: no cross target $arch (no $row)" >&2; exit 2; }
    debarch=$(row_get arch)
    triplet=$(row_get triplet)
    libdir=$(row_get libdir)
    qemu=$(row_get qemu)
    processor=$(row_get processor)
    case "$(row_get file)" in
    *MSB*) endian=big ;;
    *) endian=little ;;
    esac
}

# The scripts that make up a root's recipe: a change to any of them makes the
# root anew.
sysroot_scripts_hash() {
    here=$(dirname "$0")
    cat "$0" "$here/sysroot-common.sh" "$here/musl/libgcc-compat.c" | cat - ${row:+"$row"} | grep -v '^#' | sha256sum | cut -c1-16
}

# Exits when DIR holds a finished root of the same recipe; otherwise empties
# DIR and makes the private apt state.
sysroot_begin() {
    recipe="$recipe; script $(sysroot_scripts_hash)"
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
    apt_options="-o Dir::State=$state -o Dir::State::Lists=$state/lists
-o Dir::State::status=$state/status -o Dir::Cache=$state/cache
-o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts=$state/sources.list.d
-o APT::Architecture=${musl:-${debarch:-$arch}} -o APT::Architectures=${musl:-${debarch:-$arch}} -o Acquire::Languages=none
-o Acquire::Retries=3"
    # As root, apt would hand downloads to its unprivileged _apt user, which
    # may not write into the build tree.
    [ "$(id -u)" -ne 0 ] || apt_options="$apt_options -o APT::Sandbox::User=root"
    # shellcheck disable=SC2086,SC2116
    apt_options=$(echo $apt_options)

    # The compilers and the tools of the GLib stack's builds; a musl root
    # replaces the compilers with its wrappers.
    cc=$triplet-gcc
    cxx=$triplet-g++
    host=$triplet
    jobs=${JOBS:-$(nproc)}
    host_lib="$dir/usr/lib/$libdir"
    exe_wrapper="'$qemu', '-L', '/usr/$triplet', '-E', 'LD_LIBRARY_PATH=/usr/$triplet/lib:$host_lib'"
    # Shared libraries only, but where the caller asks for static ones too.
    library_kinds=${library_kinds:-shared}
}

# Checks that GLib is there, removes the work folders and writes the stamp.
sysroot_finish() {
    relative_links
    for file in "usr/lib/$libdir/libglib-2.0.so" "usr/lib/$libdir/pkgconfig/glib-2.0.pc" "$@"; do
        [ -e "$dir/$file" ] || { echo "error: $dir/$file is missing" >&2; exit 1; }
    done
    rm -rf "$work" "$state"
    echo "$recipe" >"$stamp"
    echo "$arch sysroot ready in $dir"
}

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
    configure_flags="--host=$host --prefix=/usr --libdir=/usr/lib/$libdir"
    case "$library_kinds" in
    shared) configure_flags="$configure_flags --disable-static" ;;
    both) configure_flags="$configure_flags --enable-static" ;;
    esac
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
    cpu_family=$processor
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
        --prefix=/usr --libdir="lib/$libdir" --buildtype=release --wrap-mode=nodownload -Ddefault_library="$library_kinds" \
        -Dtests=false -Dinstalled_tests=false -Dman=false -Dgtk_doc=false -Dnls=disabled \
        -Dselinux=disabled -Dlibmount=disabled -Dxattr=false -Dlibelf=disabled \
        -Ddtrace=false -Dsystemtap=false -Dsysprof=disabled >"$work/glib-setup.log" 2>&1 ||
        { tail -40 "$work/glib-setup.log" >&2; exit 1; }
    ninja -C "$work/glib-build" -j "$jobs" >"$work/glib-build.log" 2>&1 ||
        { tail -40 "$work/glib-build.log" >&2; exit 1; }
    DESTDIR="$dir" meson install -C "$work/glib-build" --quiet --no-rebuild >/dev/null
}
