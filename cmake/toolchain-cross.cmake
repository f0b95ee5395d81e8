# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Cross build for one of Debian's architectures, with the tests run under
# user-mode QEMU.
#
#   scripts/make-cross-sysroot.sh mips build-cross/mips/sysroot
#   cmake -S . -B build-cross/mips -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-cross.cmake \
#         -DVELTO_CROSS_ARCH=mips
#
# Two trees take part: the cross compiler's own C and C++ run-time in
# /usr/<compiler triplet> (package g++-<compiler triplet>), and a sysroot with
# GLib (VELTO_CROSS_SYSROOT, by default build-cross/<arch>/sysroot beside this
# file's folder), unpacked from Debian's packages or, for mips, built from
# Debian's sources.  The compiler keeps its own default search paths; GLib
# comes in through pkg-config.
#
# riscv64 is a Debian 13 architecture: its compiler, QEMU and GLib are 13's,
# and mk/cross.mk runs this build inside a Debian 13 root, where both trees
# are as above.
#
# The rows ending in -musl build against musl instead: the sysroot
# (scripts/make-musl-root.sh ARCH-musl) then holds musl, GLib, a static
# libstdc++ for the test programs and wrappers bin/<library folder>-gcc and
# -g++ that run Debian's cross compiler with musl's specs; it is the only
# tree.

# Debian architecture: CMAKE_SYSTEM_PROCESSOR, compiler triplet, library
# folder (multiarch triplet), QEMU program.
set(_velto_cross_table
    "mipsel   mips      mipsel-linux-gnu         mipsel-linux-gnu         qemu-mipsel"
    "mips     mips      mips-linux-gnu           mips-linux-gnu           qemu-mips"
    "armel    arm       arm-linux-gnueabi        arm-linux-gnueabi        qemu-arm"
    "armhf    arm       arm-linux-gnueabihf      arm-linux-gnueabihf      qemu-arm"
    "arm64    aarch64   aarch64-linux-gnu        aarch64-linux-gnu        qemu-aarch64"
    "i386     i686      i686-linux-gnu           i386-linux-gnu           qemu-i386"
    "mips64el mips64    mips64el-linux-gnuabi64  mips64el-linux-gnuabi64  qemu-mips64el"
    "ppc64el  ppc64le   powerpc64le-linux-gnu    powerpc64le-linux-gnu    qemu-ppc64le"
    "s390x    s390x     s390x-linux-gnu          s390x-linux-gnu          qemu-s390x"
    "riscv64  riscv64   riscv64-linux-gnu        riscv64-linux-gnu        qemu-riscv64"
    "mipsel-musl mips   mipsel-linux-gnu         mipsel-linux-musl        qemu-mipsel"
    "mips-musl mips     mips-linux-gnu           mips-linux-musl          qemu-mips"
    "arm64-musl aarch64 aarch64-linux-gnu        aarch64-linux-musl       qemu-aarch64")

if(NOT VELTO_CROSS_ARCH AND DEFINED ENV{VELTO_CROSS_ARCH})
  set(VELTO_CROSS_ARCH "$ENV{VELTO_CROSS_ARCH}")
endif()
set(_velto_cross_row "")
set(_velto_cross_names "")
foreach(_line IN LISTS _velto_cross_table)
  string(REGEX REPLACE " +" ";" _row "${_line}")
  list(GET _row 0 _name)
  list(APPEND _velto_cross_names ${_name})
  if(_name STREQUAL "${VELTO_CROSS_ARCH}")
    set(_velto_cross_row "${_row}")
  endif()
endforeach()
if(NOT _velto_cross_row)
  list(JOIN _velto_cross_names ", " _velto_cross_names)
  message(FATAL_ERROR "VELTO_CROSS_ARCH is '${VELTO_CROSS_ARCH}'; set it to one of: "
                      "${_velto_cross_names}")
endif()
list(GET _velto_cross_row 1 _velto_processor)
list(GET _velto_cross_row 2 VELTO_CROSS_TRIPLET)
list(GET _velto_cross_row 3 VELTO_CROSS_LIBDIR)
list(GET _velto_cross_row 4 _velto_qemu)
set(VELTO_CROSS_ARCH "${VELTO_CROSS_ARCH}" CACHE STRING "Debian architecture to build for")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${_velto_processor})

if(NOT VELTO_CROSS_SYSROOT)
  if(DEFINED ENV{VELTO_CROSS_SYSROOT})
    set(VELTO_CROSS_SYSROOT "$ENV{VELTO_CROSS_SYSROOT}")
  else()
    get_filename_component(VELTO_CROSS_SYSROOT
                           "${CMAKE_CURRENT_LIST_DIR}/../build-cross/${VELTO_CROSS_ARCH}/sysroot" ABSOLUTE)
  endif()
endif()
set(VELTO_CROSS_SYSROOT "${VELTO_CROSS_SYSROOT}" CACHE PATH "Sysroot with GLib for the target")
if(VELTO_CROSS_ARCH MATCHES "-musl$")
  set(VELTO_LIBC musl CACHE STRING "The target's C library")
  set(VELTO_CROSS_RUNTIME "${VELTO_CROSS_SYSROOT}"
      CACHE PATH "The cross compiler's C and C++ run-time libraries")
  set(_velto_compiler_prefix "${VELTO_CROSS_SYSROOT}/bin/${VELTO_CROSS_LIBDIR}")
else()
  set(VELTO_LIBC glibc CACHE STRING "The target's C library")
  set(VELTO_CROSS_RUNTIME /usr/${VELTO_CROSS_TRIPLET}
      CACHE PATH "The cross compiler's C and C++ run-time libraries")
  set(_velto_compiler_prefix "${VELTO_CROSS_TRIPLET}")
endif()
# try_compile projects read this file again in a folder of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_CROSS_ARCH VELTO_CROSS_SYSROOT
     VELTO_CROSS_RUNTIME)

if(NOT EXISTS "${VELTO_CROSS_SYSROOT}/usr/lib/${VELTO_CROSS_LIBDIR}/pkgconfig/glib-2.0.pc")
  if(VELTO_LIBC STREQUAL "musl")
    set(_velto_root_script scripts/make-musl-root.sh)
  else()
    set(_velto_root_script scripts/make-cross-sysroot.sh)
  endif()
  message(FATAL_ERROR "No ${VELTO_CROSS_ARCH} GLib in ${VELTO_CROSS_SYSROOT}: run "
                      "${_velto_root_script} ${VELTO_CROSS_ARCH} ${VELTO_CROSS_SYSROOT}")
endif()

find_program(CMAKE_C_COMPILER ${_velto_compiler_prefix}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${_velto_compiler_prefix}-g++ REQUIRED)
find_program(CMAKE_READELF ${VELTO_CROSS_TRIPLET}-readelf REQUIRED)
find_program(CMAKE_NM ${VELTO_CROSS_TRIPLET}-nm REQUIRED)
find_program(CMAKE_OBJDUMP ${VELTO_CROSS_TRIPLET}-objdump)
find_program(CMAKE_STRIP ${VELTO_CROSS_TRIPLET}-strip)
find_program(CMAKE_AR ${VELTO_CROSS_TRIPLET}-ar)
find_program(CMAKE_RANLIB ${VELTO_CROSS_TRIPLET}-ranlib)
find_program(VELTO_QEMU ${_velto_qemu} REQUIRED)

set(_velto_sysroot_libdirs
    "${VELTO_CROSS_SYSROOT}/usr/lib/${VELTO_CROSS_LIBDIR}"
    "${VELTO_CROSS_SYSROOT}/lib/${VELTO_CROSS_LIBDIR}")

# pkg-config reads only the sysroot's .pc files and prefixes the paths they
# name with the sysroot.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VELTO_CROSS_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${VELTO_CROSS_SYSROOT}/usr/lib/${VELTO_CROSS_LIBDIR}/pkgconfig:${VELTO_CROSS_SYSROOT}/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Libraries and headers are looked for in the target's trees only; programs
# (pkg-config, sh) are the host's.
set(CMAKE_FIND_ROOT_PATH "${VELTO_CROSS_SYSROOT}" "${VELTO_CROSS_RUNTIME}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GLib's own dependencies (libpcre2-8) sit beside it in the sysroot, where the
# linker looks for them when it links a program against libglib-2.0.so.
set(_velto_rpath_link "")
foreach(_dir IN LISTS _velto_sysroot_libdirs)
  string(APPEND _velto_rpath_link " -Wl,-rpath-link,${_dir}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_velto_rpath_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_velto_rpath_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_velto_rpath_link}")

# QEMU finds the dynamic loader under -L.  The guest's loader then reads the
# host's /etc/ld.so.cache, which may name another build of the target's libc
# (libc6-i386 on amd64, libc6:mipsel); loading that one beside the cross
# loader makes every fork()ed child spin.  So the cross compiler's own libc
# folder comes first in the guest's library path, then the sysroot's (GLib
# and what it needs).  The build tree's libraries are found through RPATH.
#
# musl's loader reads its library path from /etc/ld-musl-<arch>.path, which
# QEMU finds in the sysroot, beside the loader itself.
list(JOIN _velto_sysroot_libdirs ":" _velto_guest_library_path)
if(VELTO_LIBC STREQUAL "musl")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VELTO_QEMU};-L;${VELTO_CROSS_SYSROOT}")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${VELTO_QEMU};-L;${VELTO_CROSS_RUNTIME};-E;LD_LIBRARY_PATH=${VELTO_CROSS_RUNTIME}/lib:${_velto_guest_library_path}")
endif()
