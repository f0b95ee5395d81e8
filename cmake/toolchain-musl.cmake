# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# A build against musl on an x86_64 build machine, whose programs run there
# directly (not a cross build: the web servers of the integration tests run
# the examples).
#
#   scripts/make-musl-root.sh amd64-musl build-musl/root
#   cmake --preset musl -B build-musl/build
#
# With VELTO_ROW_FLAGS on (as the preset `musl` has it), the build takes the
# flags and build type of the flag set whose runs: line is check-musl
# (mk/flags/, cmake/rows.cmake); without it, no flags of a row.
#
# The root (VELTO_MUSL_ROOT, by default build-musl/root beside this file's
# folder) holds musl, GLib, a static libstdc++ for the test programs and the
# wrappers bin/x86_64-linux-musl-gcc and -g++, which run the machine's GCC
# with musl's specs.  Programs name the root's own musl loader as their
# interpreter, and it finds GLib through root/etc/ld-musl-x86_64.path.
if(NOT VELTO_MUSL_ROOT)
  if(DEFINED ENV{VELTO_MUSL_ROOT})
    set(VELTO_MUSL_ROOT "$ENV{VELTO_MUSL_ROOT}")
  else()
    get_filename_component(VELTO_MUSL_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build-musl/root" ABSOLUTE)
  endif()
endif()
set(VELTO_MUSL_ROOT "${VELTO_MUSL_ROOT}" CACHE PATH "musl root with GLib")
set(VELTO_LIBC musl CACHE STRING "The target's C library")
set(VELTO_MUSL_LOADER "${VELTO_MUSL_ROOT}/lib/ld-musl-x86_64.so.1" CACHE FILEPATH
    "musl's dynamic loader, which the programs name")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_MUSL_ROOT)
set(_velto_musl_libdir "${VELTO_MUSL_ROOT}/usr/lib/x86_64-linux-musl")

if(NOT EXISTS "${_velto_musl_libdir}/pkgconfig/glib-2.0.pc")
  message(FATAL_ERROR "No musl GLib in ${VELTO_MUSL_ROOT}: run "
                      "scripts/make-musl-root.sh amd64-musl ${VELTO_MUSL_ROOT}")
endif()

set(CMAKE_C_COMPILER "${VELTO_MUSL_ROOT}/bin/x86_64-linux-musl-gcc")
set(CMAKE_CXX_COMPILER "${VELTO_MUSL_ROOT}/bin/x86_64-linux-musl-g++")

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VELTO_MUSL_ROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${_velto_musl_libdir}/pkgconfig:${VELTO_MUSL_ROOT}/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Libraries and headers from the root only, programs from the machine, and
# CMake packages from both (a consumer finds velto in a prefix of its own).
set(CMAKE_FIND_ROOT_PATH "${VELTO_MUSL_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(VELTO_FLAG_SET_LDFLAGS "")
if(VELTO_ROW_FLAGS)
  include("${CMAKE_CURRENT_LIST_DIR}/rows.cmake")
  velto_flag_set_for(check-musl _velto_flag_set)
  if(NOT _velto_flag_set)
    message(FATAL_ERROR "No flag set of mk/flags/ has runs: check-musl")
  endif()
  velto_flag_set("${_velto_flag_set}" amd64 musl)
  string(APPEND VELTO_FLAG_SET_LDFLAGS " ")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_ROW_FLAGS)
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VELTO_FLAG_SET_LDFLAGS}-Wl,-rpath-link,${_velto_musl_libdir}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VELTO_FLAG_SET_LDFLAGS}-Wl,-rpath-link,${_velto_musl_libdir}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VELTO_FLAG_SET_LDFLAGS}-Wl,-rpath-link,${_velto_musl_libdir}")
