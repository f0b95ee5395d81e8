# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The checkers' run-time options and compile flags, for every test that runs
# under one (included by tests/CMakeLists.txt).
#
# VELTO_CHECKER_ENV: sanitizer-options.env as a list of VARIABLE=value, paths
# made absolute, for a test's ENVIRONMENT property.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/sanitizer-options.env velto_env_lines REGEX "^[A-Z_]+=")
set(VELTO_CHECKER_ENV "")
foreach(line IN LISTS velto_env_lines)
  string(REPLACE "suppressions=" "suppressions=${PROJECT_SOURCE_DIR}/" line "${line}")
  list(APPEND VELTO_CHECKER_ENV "${line}")
endforeach()

# VELTO_ASAN_FLAGS: how the asan_ copies are compiled and linked.  The C++
# library's assertions as well: an index past a string_view's end aborts
# even where the byte after it is readable, as it is inside the caller's
# text.  A failed one reports through the library's own handler
# (src/assertions.cc), compiled in with the sources.  vptr is left out: the
# library has no RTTI for it to read.
set(VELTO_ASAN_LINK_FLAGS -fsanitize=address,undefined)
set(VELTO_ASAN_FLAGS ${VELTO_ASAN_LINK_FLAGS} -fno-sanitize-recover=all -fno-sanitize=vptr
    -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
