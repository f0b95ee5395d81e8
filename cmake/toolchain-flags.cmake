# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# A native build with one flag set of mk/flags/ (the CMake preset `flags`):
#
#   cmake --preset flags -B build-flags/fedora -DVELTO_FLAG_SET=fedora
#
# The row gives the compilers, the first CFLAGS, CXXFLAGS and LDFLAGS and
# the build type (cmake/rows.cmake reads it).  A changed row needs
# `cmake --fresh`: flags are read only when a tree is first configured.
include("${CMAKE_CURRENT_LIST_DIR}/rows.cmake")
if(NOT VELTO_FLAG_SET AND DEFINED ENV{VELTO_FLAG_SET})
  set(VELTO_FLAG_SET "$ENV{VELTO_FLAG_SET}")
endif()
if(NOT VELTO_FLAG_SET)
  velto_row_names(flags _sets)
  list(JOIN _sets ", " _sets)
  message(FATAL_ERROR "Set VELTO_FLAG_SET to a flag set of mk/flags/: ${_sets}")
endif()
set(VELTO_FLAG_SET "${VELTO_FLAG_SET}" CACHE STRING "The flag set of mk/flags/ the tree builds with")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_FLAG_SET)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _velto_debarch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
velto_flag_set("${VELTO_FLAG_SET}" "${_velto_debarch}" native)
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VELTO_FLAG_SET_LDFLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VELTO_FLAG_SET_LDFLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VELTO_FLAG_SET_LDFLAGS}")
