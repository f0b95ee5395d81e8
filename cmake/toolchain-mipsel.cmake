# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Cross build for 32-bit MIPS, little-endian (Debian's mipsel-linux-gnu), with
# the tests run under user-mode QEMU.
#
#   scripts/make-mipsel-sysroot.sh build-mipsel/sysroot
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mipsel.cmake
#
# Two trees take part: the cross compiler's own C and C++ run-time in
# /usr/mipsel-linux-gnu (packages g++-mipsel-linux-gnu), and a sysroot with
# GLib unpacked from Debian's mipsel packages (VELTO_MIPSEL_SYSROOT, by
# default build-mipsel/sysroot beside this file's folder).  The compiler keeps
# its own default search paths; GLib comes in through pkg-config.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(VELTO_MIPSEL_TRIPLET mipsel-linux-gnu)

if(NOT VELTO_MIPSEL_SYSROOT)
  if(DEFINED ENV{VELTO_MIPSEL_SYSROOT})
    set(VELTO_MIPSEL_SYSROOT "$ENV{VELTO_MIPSEL_SYSROOT}")
  else()
    get_filename_component(VELTO_MIPSEL_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build-mipsel/sysroot"
                           ABSOLUTE)
  endif()
endif()
set(VELTO_MIPSEL_SYSROOT "${VELTO_MIPSEL_SYSROOT}" CACHE PATH "Sysroot with GLib for mipsel")
set(VELTO_MIPSEL_RUNTIME /usr/${VELTO_MIPSEL_TRIPLET}
    CACHE PATH "The cross compiler's C and C++ run-time libraries")
# try_compile projects read this file again in a folder of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_MIPSEL_SYSROOT VELTO_MIPSEL_RUNTIME)

if(NOT EXISTS "${VELTO_MIPSEL_SYSROOT}/usr/lib/${VELTO_MIPSEL_TRIPLET}/pkgconfig/glib-2.0.pc")
  message(FATAL_ERROR "No mipsel GLib in ${VELTO_MIPSEL_SYSROOT}: "
                      "run scripts/make-mipsel-sysroot.sh ${VELTO_MIPSEL_SYSROOT}")
endif()

find_program(CMAKE_C_COMPILER ${VELTO_MIPSEL_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${VELTO_MIPSEL_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_READELF ${VELTO_MIPSEL_TRIPLET}-readelf REQUIRED)
find_program(CMAKE_NM ${VELTO_MIPSEL_TRIPLET}-nm REQUIRED)
find_program(CMAKE_OBJDUMP ${VELTO_MIPSEL_TRIPLET}-objdump)
find_program(CMAKE_STRIP ${VELTO_MIPSEL_TRIPLET}-strip)
find_program(CMAKE_AR ${VELTO_MIPSEL_TRIPLET}-ar)
find_program(CMAKE_RANLIB ${VELTO_MIPSEL_TRIPLET}-ranlib)
find_program(VELTO_QEMU_MIPSEL qemu-mipsel REQUIRED)

set(_velto_sysroot_libdirs
    "${VELTO_MIPSEL_SYSROOT}/usr/lib/${VELTO_MIPSEL_TRIPLET}"
    "${VELTO_MIPSEL_SYSROOT}/lib/${VELTO_MIPSEL_TRIPLET}")

# pkg-config reads only the sysroot's .pc files and prefixes the paths they
# name with the sysroot.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VELTO_MIPSEL_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${VELTO_MIPSEL_SYSROOT}/usr/lib/${VELTO_MIPSEL_TRIPLET}/pkgconfig:${VELTO_MIPSEL_SYSROOT}/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Libraries and headers are looked for in the target's trees only; programs
# (pkg-config, sh) are the host's.
set(CMAKE_FIND_ROOT_PATH "${VELTO_MIPSEL_SYSROOT}" "${VELTO_MIPSEL_RUNTIME}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GLib's own dependencies (libpcre2-8) sit beside it in the sysroot, where the
# linker looks for them when it links a program against libglib-2.0.so.
foreach(_dir IN LISTS _velto_sysroot_libdirs)
  string(APPEND _velto_rpath_link " -Wl,-rpath-link,${_dir}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_velto_rpath_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_velto_rpath_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_velto_rpath_link}")

# QEMU finds the dynamic loader and libc under -L; the sysroot's libraries
# (GLib and what it needs) come through the guest's LD_LIBRARY_PATH.  The
# build tree's own libraries are found through the programs' RPATH.
list(JOIN _velto_sysroot_libdirs ":" _velto_guest_library_path)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${VELTO_QEMU_MIPSEL};-L;${VELTO_MIPSEL_RUNTIME};-E;LD_LIBRARY_PATH=${_velto_guest_library_path}")
