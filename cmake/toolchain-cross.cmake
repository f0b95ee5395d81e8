# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Cross build for one target of mk/cross/ (a row per target: its Debian
# architecture, C library, CMake processor, compiler triplet, library
# folder, QEMU program; mk/cross.mk's header lists the keys), with the tests
# run under user-mode QEMU.
#
#   scripts/make-cross-sysroot.sh mips build-cross/mips/sysroot
#   cmake --preset cross -B build-cross/mips -DVELTO_CROSS_TARGET=mips
#
# Two trees take part: the cross compiler's own C and C++ run-time in
# /usr/<compiler triplet> (package g++-<compiler triplet>), and a sysroot with
# GLib (VELTO_CROSS_SYSROOT, by default build-cross/<target>/sysroot beside
# this file's folder), unpacked from Debian's packages or, for a target
# without a Debian port, built from Debian's sources.  The compiler keeps
# its own default search paths; GLib comes in through pkg-config.
#
# A target of another Debian release than the machine's (riscv64: 13) is
# built inside a root of that release (mk/cross.mk), where both trees are as
# above.
#
# The rows with libc: musl build against musl instead: the sysroot
# (scripts/make-musl-root.sh TARGET) then holds musl, GLib, a static
# libstdc++ for the test programs and wrappers bin/<library folder>-gcc and
# -g++ that run Debian's cross compiler with musl's specs; it is the only
# tree.
#
# The flags are those of the flag set (mk/flags/) whose runs: line names the
# target, else the debian row's for the target's architecture, with the
# tree's default build type.
include("${CMAKE_CURRENT_LIST_DIR}/rows.cmake")
if(NOT VELTO_CROSS_TARGET)
  if(VELTO_CROSS_ARCH)
    set(VELTO_CROSS_TARGET "${VELTO_CROSS_ARCH}")
  elseif(DEFINED ENV{VELTO_CROSS_TARGET})
    set(VELTO_CROSS_TARGET "$ENV{VELTO_CROSS_TARGET}")
  endif()
endif()
if(NOT EXISTS "${VELTO_ROWS_DIR}/cross/${VELTO_CROSS_TARGET}.conf")
  velto_row_names(cross _velto_cross_names)
  list(JOIN _velto_cross_names ", " _velto_cross_names)
  message(FATAL_ERROR "VELTO_CROSS_TARGET is '${VELTO_CROSS_TARGET}'; set it to a row of "
                      "mk/cross/: ${_velto_cross_names}")
endif()
velto_row_read("${VELTO_ROWS_DIR}/cross/${VELTO_CROSS_TARGET}.conf" _velto_row)
foreach(_key arch libc processor triplet libdir qemu)
  if(NOT _velto_row_${_key})
    message(FATAL_ERROR "mk/cross/${VELTO_CROSS_TARGET}.conf has no ${_key}: line")
  endif()
endforeach()
set(_velto_processor ${_velto_row_processor})
set(VELTO_CROSS_TRIPLET ${_velto_row_triplet})
set(VELTO_CROSS_LIBDIR ${_velto_row_libdir})
set(_velto_qemu ${_velto_row_qemu})
set(VELTO_CROSS_TARGET "${VELTO_CROSS_TARGET}" CACHE STRING "The cross target (a row of mk/cross/)")
# The tests know the target by this name.
set(VELTO_CROSS_ARCH "${VELTO_CROSS_TARGET}" CACHE STRING "The cross target (a row of mk/cross/)")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${_velto_processor})

if(NOT VELTO_CROSS_SYSROOT)
  if(DEFINED ENV{VELTO_CROSS_SYSROOT})
    set(VELTO_CROSS_SYSROOT "$ENV{VELTO_CROSS_SYSROOT}")
  else()
    get_filename_component(VELTO_CROSS_SYSROOT
                           "${CMAKE_CURRENT_LIST_DIR}/../build-cross/${VELTO_CROSS_TARGET}/sysroot" ABSOLUTE)
  endif()
endif()
set(VELTO_CROSS_SYSROOT "${VELTO_CROSS_SYSROOT}" CACHE PATH "Sysroot with GLib for the target")
if(_velto_row_libc STREQUAL "musl")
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
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_CROSS_TARGET VELTO_CROSS_SYSROOT
     VELTO_CROSS_RUNTIME)

if(NOT EXISTS "${VELTO_CROSS_SYSROOT}/usr/lib/${VELTO_CROSS_LIBDIR}/pkgconfig/glib-2.0.pc")
  if(VELTO_LIBC STREQUAL "musl")
    set(_velto_root_script scripts/make-musl-root.sh)
  else()
    set(_velto_root_script scripts/make-cross-sysroot.sh)
  endif()
  message(FATAL_ERROR "No ${VELTO_CROSS_TARGET} GLib in ${VELTO_CROSS_SYSROOT}: run "
                      "${_velto_root_script} ${VELTO_CROSS_TARGET} ${VELTO_CROSS_SYSROOT}")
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
velto_flag_set_for("cross ${VELTO_CROSS_TARGET}" _velto_flag_set)
if(_velto_flag_set)
  velto_flag_set("${_velto_flag_set}" "${_velto_row_arch}" cross)
else()
  velto_flag_set(debian "${_velto_row_arch}" cross KEEP_BUILD_TYPE)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VELTO_FLAG_SET_LDFLAGS}${_velto_rpath_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VELTO_FLAG_SET_LDFLAGS}${_velto_rpath_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VELTO_FLAG_SET_LDFLAGS}${_velto_rpath_link}")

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
