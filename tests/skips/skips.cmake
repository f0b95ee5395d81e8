# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Tests that need a tool which may be missing (valgrind, a web server,
# mandoc, ...) stay registered without it and report themselves skipped: they
# print "SKIP: <reason>" and exit 77.  run.sh keeps each reason, and ctest
# lists them below its summary ("Skipped, and why:"; CTestCustom.cmake.in
# and report.cmake).  Included by tests/CMakeLists.txt, and by the project in
# reason-probe/ that checks a reason arrives whole.
set(VELTO_SKIP_DIR ${PROJECT_BINARY_DIR}/Testing/skipped)
set(VELTO_SKIPS ${CMAKE_CURRENT_LIST_DIR})
set(VELTO_SKIP_REASON_DIR ${PROJECT_BINARY_DIR}/skip-reasons)
configure_file(${VELTO_SKIPS}/CTestCustom.cmake.in ${PROJECT_BINARY_DIR}/CTestCustom.cmake @ONLY)

# velto_add_skippable_test(NAME COMMAND cmd arg... [PROPERTIES prop value...]):
# a test that may skip itself by the convention above.
function(velto_add_skippable_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND;PROPERTIES" ${ARGN})
  add_test(NAME ${name}
    COMMAND sh ${VELTO_SKIPS}/run.sh ${VELTO_SKIP_DIR}/${name} ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 ${ARG_PROPERTIES})
endfunction()

# velto_add_skipped_test(NAME REASON [PROPERTIES ...]): registered in place of
# a test whose tool was not found when the build was configured.  The reason
# is written to a file that skip.sh prints: on the test's command line CMake
# would split it at each ";" and expand "$<...>" in it.
function(velto_add_skipped_test name reason)
  string(REPLACE "\n" " " reason "${reason}")
  file(WRITE ${VELTO_SKIP_REASON_DIR}/${name} "${reason}\n")
  velto_add_skippable_test(${name}
    COMMAND sh ${VELTO_SKIPS}/skip.sh ${VELTO_SKIP_REASON_DIR}/${name} ${ARGN})
endfunction()
