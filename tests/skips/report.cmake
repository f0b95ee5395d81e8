# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Run by ctest before and after the tests (CTestCustom.cmake in the build
# tree): clears the reasons of the last run, then lists each skipped test
# with its reason below ctest's own summary.
#
#   cmake -DVELTO_SKIP_DIR=DIR -DMODE=clear|report -P report.cmake
if(MODE STREQUAL "clear")
  file(REMOVE_RECURSE "${VELTO_SKIP_DIR}")
  return()
endif()
file(GLOB reasons LIST_DIRECTORIES false "${VELTO_SKIP_DIR}/*")
if(NOT reasons)
  return()
endif()
list(SORT reasons)
message("Skipped, and why:")
foreach(file IN LISTS reasons)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" reason)
  string(STRIP "${reason}" reason)
  message("\t${name}: ${reason}")
endforeach()
