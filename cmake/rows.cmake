# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Reads the tree's rows of data for the toolchain files: a cross target
# (mk/cross/NAME.conf, whose keys mk/cross.mk's header lists) and a flag set
# (mk/flags/NAME.conf, keys in mk/flags.mk's header).  A row is "key: value"
# lines; a key given on several lines takes them all, joined by spaces;
# lines starting with # are comments.  Included from the toolchain files,
# before project(), and again by every try_compile.

get_filename_component(VELTO_ROWS_DIR "${CMAKE_CURRENT_LIST_DIR}/../mk" ABSOLUTE)

# velto_row_read(FILE PREFIX): sets PREFIX_<key> (dashes as underscores) for
# every key of FILE, and PREFIX_KEYS to the keys it found.
function(velto_row_read file prefix)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "No row ${file}")
  endif()
  file(STRINGS "${file}" _lines REGEX "^[a-z][a-z0-9-]*:")
  set(_keys "")
  foreach(_line IN LISTS _lines)
    string(REGEX MATCH "^([a-z][a-z0-9-]*):[ \t]*(.*)$" _ "${_line}")
    string(REPLACE "-" "_" _key "${CMAKE_MATCH_1}")
    set(_value "${CMAKE_MATCH_2}")
    if(_key IN_LIST _keys)
      set(_v_${_key} "${_v_${_key}} ${_value}")
    else()
      list(APPEND _keys ${_key})
      set(_v_${_key} "${_value}")
    endif()
  endforeach()
  foreach(_key IN LISTS _keys)
    string(STRIP "${_v_${_key}}" _v)
    set(${prefix}_${_key} "${_v}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_KEYS "${_keys}" PARENT_SCOPE)
endfunction()

# velto_row_names(FOLDER VAR): the names of the rows in mk/FOLDER, sorted.
function(velto_row_names folder var)
  file(GLOB _rows RELATIVE "${VELTO_ROWS_DIR}/${folder}" "${VELTO_ROWS_DIR}/${folder}/*.conf")
  list(TRANSFORM _rows REPLACE "\\.conf$" "")
  list(SORT _rows)
  set(${var} "${_rows}" PARENT_SCOPE)
endfunction()

# velto_flag_set_for(RUNS VAR): the flag set whose runs: line names RUNS:
# "check-musl", or "cross TARGET" for a row whose runs: line is "cross"
# followed by targets among which TARGET is; empty where none does.
function(velto_flag_set_for runs var)
  velto_row_names(flags _sets)
  string(REGEX REPLACE "[ \t]+" ";" _want "${runs}")
  list(POP_FRONT _want _want_kind)
  set(_found "")
  foreach(_set IN LISTS _sets)
    velto_row_read("${VELTO_ROWS_DIR}/flags/${_set}.conf" _f)
    string(REGEX REPLACE "[ \t]+" ";" _runs "${_f_runs}")
    list(POP_FRONT _runs _kind)
    if(_kind STREQUAL _want_kind AND (NOT _want OR _want IN_LIST _runs))
      set(_found ${_set})
    endif()
  endforeach()
  set(${var} "${_found}" PARENT_SCOPE)
endfunction()

# velto_flag_set(SET DEBIAN-ARCH KIND [KEEP_BUILD_TYPE]): applies the flag
# set SET, for the Debian architecture DEBIAN-ARCH (dpkg-buildflags' host),
# to the build: the first CMAKE_<LANG>_FLAGS and linker flags, the row's
# build type (unless KEEP_BUILD_TYPE: the tree's default stays), and for
# KIND "native" the compilers.  A cross or musl build keeps its
# toolchain's GCC, so a row run there must name gcc and g++.  Writes what
# it chose to the build tree's buildflags (make's summaries read it).
function(velto_flag_set set debarch kind)
  cmake_parse_arguments(PARSE_ARGV 3 _arg "KEEP_BUILD_TYPE" "" "")
  set(_row "${VELTO_ROWS_DIR}/flags/${set}.conf")
  if(NOT EXISTS "${_row}")
    velto_row_names(flags _sets)
    list(JOIN _sets ", " _sets)
    message(FATAL_ERROR "VELTO_FLAG_SET is '${set}': no ${_row}; the flag sets are: ${_sets}")
  endif()
  velto_row_read("${_row}" _f)
  foreach(_key cc cxx)
    if(NOT _f_${_key})
      message(FATAL_ERROR "The flag set ${set} (${_row}) has no ${_key}: line; every row names "
                          "its C compiler (cc:) and C++ compiler (cxx:)")
    endif()
  endforeach()
  if(kind STREQUAL "native")
    set(CMAKE_C_COMPILER "${_f_cc}" PARENT_SCOPE)
    set(CMAKE_CXX_COMPILER "${_f_cxx}" PARENT_SCOPE)
  elseif(NOT _f_cc STREQUAL "gcc" OR NOT _f_cxx STREQUAL "g++")
    message(FATAL_ERROR "The flag set ${set} (${_row}) runs on a ${kind} build, whose compilers "
                        "are the toolchain's GCC: its cc: and cxx: must be gcc and g++, not "
                        "${_f_cc} and ${_f_cxx}")
  endif()
  if(_f_dpkg_buildflags)
    foreach(_var CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
      execute_process(COMMAND env "DEB_HOST_ARCH=${debarch}"
                              "DEB_BUILD_MAINT_OPTIONS=${_f_dpkg_buildflags}"
                              dpkg-buildflags --get ${_var}
                      OUTPUT_VARIABLE _${_var} OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE _status)
      if(NOT _status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${_var} failed for ${set} (package dpkg-dev)")
      endif()
    endforeach()
    # CMake reads no CPPFLAGS: they go into both, as debhelper does.
    set(_cflags "${_CFLAGS} ${_CPPFLAGS}")
    set(_cxxflags "${_CXXFLAGS} ${_CPPFLAGS}")
    set(_ldflags "${_LDFLAGS}")
  else()
    set(_cflags "${_f_cflags}")
    set(_cxxflags "${_f_cflags} ${_f_cxxflags}")
    set(_ldflags "${_f_ldflags}")
  endif()
  string(STRIP "${_cflags}" _cflags)
  string(STRIP "${_cxxflags}" _cxxflags)
  string(STRIP "${_ldflags}" _ldflags)
  set(CMAKE_C_FLAGS_INIT "${_cflags}" PARENT_SCOPE)
  set(CMAKE_CXX_FLAGS_INIT "${_cxxflags}" PARENT_SCOPE)
  set(VELTO_FLAG_SET_LDFLAGS "${_ldflags}" PARENT_SCOPE)
  # A row without build-type: builds None, as the distributions' CMake
  # helpers give it.
  if(NOT _f_build_type)
    set(_f_build_type None)
  endif()
  if(NOT _arg_KEEP_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE "${_f_build_type}" CACHE STRING "Build type (the flag set's)")
  endif()
  get_property(_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT _in_try_compile AND CMAKE_BINARY_DIR)
    set(_type "${CMAKE_BUILD_TYPE}")
    if(NOT _type)
      set(_type "the tree's default")
    endif()
    file(WRITE "${CMAKE_BINARY_DIR}/buildflags"
         "${set}: CC=${_f_cc} CXX=${_f_cxx}\nbuild type: ${_type}\n"
         "CFLAGS='${_cflags}' CXXFLAGS='${_cxxflags}' LDFLAGS='${_ldflags}'\n")
  endif()
endfunction()
