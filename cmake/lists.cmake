# What the tests share about the natives: their list (natives_list.h, written
# from javac's headers of veilsmith.jar by cmake/natives_list.cmake) and
# tests/expected_log_lines.tsv, the log lines they write, with its readers.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/lists.cmake)
#   target_link_libraries(my_test PRIVATE veilsmith_lists)  # natives_list.h, expected_log_lines.h
#   ... JVM_ARGS ${VEILSMITH_LISTS_JVM_ARGS}                 # for tests/lists/java
#   awk -f ${VEILSMITH_LISTS_AWK} ...                        # for shell tests
#
# expected_log_lines.h is written when CMake configures, and again whenever the
# table changes. A row the reader cannot take stops the configuration and names
# its line. In script mode the same writer serves the readers' own tests:
#
#   cmake -DTSV=<file> -DOUT=<header> -P cmake/lists.cmake
# The paths are set in every directory that includes this file; the header and
# the target are made once.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

get_filename_component(VEILSMITH_EXPECTED_LOG_LINES_TSV
  "${CMAKE_CURRENT_LIST_DIR}/../tests/expected_log_lines.tsv" ABSOLUTE)
get_filename_component(VEILSMITH_LISTS_AWK "${CMAKE_CURRENT_LIST_DIR}/../tests/lists/lists.awk"
  ABSOLUTE)
get_filename_component(VEILSMITH_LISTS_JAVA_SOURCE
  "${CMAKE_CURRENT_LIST_DIR}/../tests/lists/java/com/quenvar/trovelis/testlists/Lists.java"
  ABSOLUTE)
set(VEILSMITH_LISTS_JVM_ARGS "-Dveilsmith.expectedLogLines=${VEILSMITH_EXPECTED_LOG_LINES_TSV}")

# Sets <prefix>_COUNT and <prefix>_<row>_<column> (from 0) to the rows of a
# list with <columns> fields each. List brackets and separators are masked
# while the text is split, so "[B" and ";" reach the fields as written.
function(_veilsmith_read_list file columns prefix)
  file(READ "${file}" content)
  string(REPLACE "\\" "@VS_BS@" content "${content}")
  string(REPLACE "[" "@VS_LB@" content "${content}")
  string(REPLACE "]" "@VS_RB@" content "${content}")
  string(REPLACE ";" "@VS_SC@" content "${content}")
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(row 0)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    string(REGEX REPLACE "\t+" ";" fields "${line}")
    list(LENGTH fields got)
    if(NOT got EQUAL columns)
      message(FATAL_ERROR "${file}:${number}: ${got} fields where there must be ${columns} "
        "(columns are separated by tabs)")
    endif()
    set(column 0)
    foreach(field IN LISTS fields)
      string(REPLACE "@VS_BS@" "\\" field "${field}")
      string(REPLACE "@VS_LB@" "[" field "${field}")
      string(REPLACE "@VS_RB@" "]" field "${field}")
      string(REPLACE "@VS_SC@" ";" field "${field}")
      set(${prefix}_${row}_${column} "${field}" PARENT_SCOPE)
      math(EXPR column "${column} + 1")
    endforeach()
    set(${prefix}_${row}_LINE ${number} PARENT_SCOPE)
    math(EXPR row "${row} + 1")
  endforeach()
  set(${prefix}_COUNT ${row} PARENT_SCOPE)
endfunction()

# A C++ string literal of <text>.
function(_veilsmith_cxx_literal text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Writes <out> only when its text changes, so that its users are not rebuilt
# on every configuration.
function(_veilsmith_write_if_changed out content)
  file(WRITE "${out}.tmp" "${content}")
  file(COPY_FILE "${out}.tmp" "${out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}.tmp")
endfunction()

function(veilsmith_write_log_lines_header tsv out)
  _veilsmith_read_list("${tsv}" 5 l)
  set(priorities V D I W E F)
  set(names VERBOSE DEBUG INFO WARN ERROR FATAL)
  set(body "")
  set(all "")
  set(seen "")
  if(l_COUNT EQUAL 0)
    message(FATAL_ERROR "${tsv}: no lines")
  endif()
  math(EXPR last "${l_COUNT} - 1")
  foreach(i RANGE ${last})
    set(where "${tsv}:${l_${i}_LINE}")
    set(native "${l_${i}_0}")
    set(key "${l_${i}_1}")
    foreach(name native key)
      if(NOT ${name} MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "${where}: the ${name} '${${name}}' is not a C++ and Java name")
      endif()
    endforeach()
    if("${native}::${key}" IN_LIST seen)
      message(FATAL_ERROR "${where}: ${native} ${key} is in the table twice")
    endif()
    list(APPEND seen "${native}::${key}")
    list(FIND priorities "${l_${i}_3}" p)
    if(p EQUAL -1)
      message(FATAL_ERROR "${where}: the priority '${l_${i}_3}' is none of liblog's V D I W E F")
    endif()
    list(GET names ${p} priority)
    if(NOT l_${i}_4 MATCHES "^\".*\"$")
      message(FATAL_ERROR "${where}: the text must be in double quotes, its trailing blank "
        "inside them")
    endif()
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" text "${l_${i}_4}")
    _veilsmith_cxx_literal("${l_${i}_2}" tag)
    _veilsmith_cxx_literal("${text}" text)
    string(APPEND body "namespace ${native} {\n"
      "inline constexpr ExpectedLogLine ${key}{ANDROID_LOG_${priority}, ${tag}, ${text}, "
      "\"${native}\", \"${key}\"};\n"
      "}  // namespace ${native}\n")
    string(APPEND all "    ${native}::${key},\n")
  endforeach()
  _veilsmith_write_if_changed("${out}" "\
// Written by cmake/lists.cmake from tests/expected_log_lines.tsv; edit that file.
#pragma once

#include <android/log.h>

struct ExpectedLogLine {
  int priority;  // android_LogPriority
  const char* tag;
  const char* text;
  const char* native;  // \"any\" for the fatal path of every native
  const char* key;
};

namespace expected_log {
${body}
inline constexpr ExpectedLogLine kAll[] = {
${all}};
}  // namespace expected_log
")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    veilsmith_write_log_lines_header("${TSV}" "${OUT}")
  endif()
  return()
endif()

set(VEILSMITH_LISTS_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated/lists")
if(TARGET veilsmith_lists)
  return()
endif()
veilsmith_write_log_lines_header("${VEILSMITH_EXPECTED_LOG_LINES_TSV}"
  "${VEILSMITH_LISTS_INCLUDE_DIR}/expected_log_lines.h")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${VEILSMITH_EXPECTED_LOG_LINES_TSV}")
add_library(veilsmith_lists INTERFACE)
target_include_directories(veilsmith_lists SYSTEM INTERFACE "${VEILSMITH_LISTS_INCLUDE_DIR}")
target_link_libraries(veilsmith_lists INTERFACE android_log veilsmith_native_headers)
