# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Tests that need a tool which may be missing (valgrind, a web server,
# mandoc, ...) stay registered without it and CTest skips them: one that
# finds its tool missing prints "SKIP: <reason>" and exits 77
# (SKIP_RETURN_CODE); one registered in place of a test whose tool was not
# found at configure time prints its reason (SKIP_REGULAR_EXPRESSION).
# Below its summary ctest lists each test it skipped with the last "SKIP: "
# line of its output ("Skipped, and why:"; report.sh, run from
# CTestCustom.cmake).  Included by tests/CMakeLists.txt, and by the project
# in reason-probe/ that checks a reason arrives whole.
set(VELTO_SKIPS ${CMAKE_CURRENT_LIST_DIR})
set(VELTO_SKIP_REASON_DIR ${PROJECT_BINARY_DIR}/skip-reasons)
configure_file(${VELTO_SKIPS}/CTestCustom.cmake.in ${PROJECT_BINARY_DIR}/CTestCustom.cmake @ONLY)

# velto_add_skippable_test(NAME COMMAND cmd arg... [PROPERTIES prop value...]):
# a test that may skip itself by the convention above.
function(velto_add_skippable_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND;PROPERTIES" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 ${ARG_PROPERTIES})
endfunction()

# velto_add_skipped_test(NAME REASON [PROPERTIES ...]): registered in place of
# a test whose tool was not found when the build was configured.  The reason
# goes to a file that the test prints: on its command line CMake would split
# it at each ";" and expand "$<...>" in it.
function(velto_add_skipped_test name reason)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  string(REPLACE "\n" " " reason "${reason}")
  file(WRITE ${VELTO_SKIP_REASON_DIR}/${name} "SKIP: ${reason}\n")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E cat ${VELTO_SKIP_REASON_DIR}/${name})
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^SKIP: " ${ARG_PROPERTIES})
endfunction()
