# Readers of the two lists that the tests share: natives.tsv (both libraries'
# JNI natives) and tests/expected_log_lines.tsv (the natives' log lines).
#
#   include(${PROJECT_SOURCE_DIR}/cmake/lists.cmake)
#   target_link_libraries(my_test PRIVATE veilsmith_lists)  # natives_list.h, expected_log_lines.h
#   ... JVM_ARGS ${VEILSMITH_LISTS_JVM_ARGS}                 # for tests/lists/java
#   awk -f ${VEILSMITH_LISTS_AWK} ...                        # for shell tests
#
# The headers are written when CMake configures, and again whenever a list
# changes. A row the readers cannot take stops the configuration and names its
# line. In script mode the same writer serves the readers' own tests:
#
#   cmake -DLIST=natives|log_lines -DTSV=<file> -DOUT=<header> -P cmake/lists.cmake
# The paths are set in every directory that includes this file; the headers and
# the target are made once.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

get_filename_component(VEILSMITH_NATIVES_TSV "${CMAKE_CURRENT_LIST_DIR}/../natives.tsv" ABSOLUTE)
get_filename_component(VEILSMITH_EXPECTED_LOG_LINES_TSV
  "${CMAKE_CURRENT_LIST_DIR}/../tests/expected_log_lines.tsv" ABSOLUTE)
get_filename_component(VEILSMITH_LISTS_AWK "${CMAKE_CURRENT_LIST_DIR}/../tests/lists/lists.awk"
  ABSOLUTE)
get_filename_component(VEILSMITH_LISTS_JAVA_SOURCE
  "${CMAKE_CURRENT_LIST_DIR}/../tests/lists/java/com/quenvar/trovelis/testlists/Lists.java"
  ABSOLUTE)
set(VEILSMITH_LISTS_JVM_ARGS
  "-Dveilsmith.natives=${VEILSMITH_NATIVES_TSV}"
  "-Dveilsmith.expectedLogLines=${VEILSMITH_EXPECTED_LOG_LINES_TSV}")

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

# JNI's short name of a native: Java_<class>_<method>, '.' as '_', '_' as "_1".
function(_veilsmith_jni_symbol class method out)
  string(REPLACE "_" "_1" class "${class}")
  string(REPLACE "_" "_1" method "${method}")
  string(REPLACE "." "_" class "${class}")
  set(${out} "Java_${class}_${method}" PARENT_SCOPE)
endfunction()

# The C type of the JNI field descriptor at <at> of <descriptor>; <next> is
# where the one after it starts.
function(_veilsmith_jni_type descriptor at type next)
  string(SUBSTRING "${descriptor}" ${at} 1 c)
  set(primitives Z B C S I J F D V)
  set(names jboolean jbyte jchar jshort jint jlong jfloat jdouble void)
  list(FIND primitives "${c}" p)
  math(EXPR after "${at} + 1")
  if(NOT p EQUAL -1)
    list(GET names ${p} name)
    set(${type} ${name} PARENT_SCOPE)
    set(${next} ${after} PARENT_SCOPE)
  elseif(c STREQUAL "L")
    string(SUBSTRING "${descriptor}" ${at} -1 rest)
    string(FIND "${rest}" ";" end)
    if(end EQUAL -1)
      set(${type} "" PARENT_SCOPE)
      return()
    endif()
    string(SUBSTRING "${rest}" 0 ${end} class)
    if(class STREQUAL "Ljava/lang/String")
      set(${type} jstring PARENT_SCOPE)
    elseif(class STREQUAL "Ljava/lang/Class")
      set(${type} jclass PARENT_SCOPE)
    elseif(class STREQUAL "Ljava/lang/Throwable")
      set(${type} jthrowable PARENT_SCOPE)
    else()
      set(${type} jobject PARENT_SCOPE)
    endif()
    math(EXPR after "${at} + ${end} + 1")
    set(${next} ${after} PARENT_SCOPE)
  elseif(c STREQUAL "[")
    _veilsmith_jni_type("${descriptor}" ${after} element after)
    if(element STREQUAL "" OR element STREQUAL "void")
      set(${type} "" PARENT_SCOPE)
      return()
    endif()
    list(FIND names "${element}" p)
    if(p EQUAL -1)
      set(${type} jobjectArray PARENT_SCOPE)
    else()
      set(${type} "${element}Array" PARENT_SCOPE)
    endif()
    set(${next} ${after} PARENT_SCOPE)
  else()
    set(${type} "" PARENT_SCOPE)
  endif()
endfunction()

# The C declaration of a static native: "<return> JNICALL <symbol>(JNIEnv*,
# jclass, ...)", or "" for a descriptor that is not a method's.
function(_veilsmith_jni_declaration symbol descriptor out)
  set(${out} "" PARENT_SCOPE)
  string(FIND "${descriptor}" ")" close)
  string(LENGTH "${descriptor}" length)
  set(parameters "JNIEnv*" "jclass")
  set(at 1)
  while(at LESS close)
    _veilsmith_jni_type("${descriptor}" ${at} type at)
    if(type STREQUAL "" OR type STREQUAL "void" OR at GREATER close)
      return()
    endif()
    list(APPEND parameters ${type})
  endwhile()
  math(EXPR at "${close} + 1")
  _veilsmith_jni_type("${descriptor}" ${at} result at)
  if(result STREQUAL "" OR NOT at EQUAL length)
    return()
  endif()
  list(JOIN parameters ", " parameters)
  set(${out} "JNIEXPORT ${result} JNICALL ${symbol}(${parameters});" PARENT_SCOPE)
  set(${out}_ENTRY "X(${result}, ${symbol}, (${parameters}))" PARENT_SCOPE)
endfunction()

function(veilsmith_write_natives_header tsv out)
  _veilsmith_read_list("${tsv}" 4 n)
  set(rows "")
  set(declarations "")
  set(libraries "")
  set(seen "")
  math(EXPR last "${n_COUNT} - 1")
  if(n_COUNT EQUAL 0)
    message(FATAL_ERROR "${tsv}: no natives")
  endif()
  foreach(i RANGE ${last})
    set(where "${tsv}:${n_${i}_LINE}")
    if(NOT n_${i}_0 MATCHES "^lib[A-Za-z0-9_]+\\.so$")
      message(FATAL_ERROR "${where}: the library '${n_${i}_0}' is not a file name lib<name>.so")
    endif()
    if(NOT n_${i}_1 MATCHES "^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)+$")
      message(FATAL_ERROR "${where}: the class '${n_${i}_1}' is not a qualified Java name")
    endif()
    if(NOT n_${i}_2 MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${where}: the method '${n_${i}_2}' is not a Java name")
    endif()
    if(NOT n_${i}_3 MATCHES "^\\([^()]*\\)[^()]+$")
      message(FATAL_ERROR "${where}: the signature '${n_${i}_3}' is not a JNI method descriptor")
    endif()
    _veilsmith_jni_symbol("${n_${i}_1}" "${n_${i}_2}" symbol)
    _veilsmith_jni_declaration("${symbol}" "${n_${i}_3}" declaration)
    if(declaration STREQUAL "")
      message(FATAL_ERROR "${where}: the signature '${n_${i}_3}' is not a JNI method descriptor")
    endif()
    string(APPEND declarations "${declaration}\n")
    string(REGEX REPLACE "\\.so$" "" library_id "${n_${i}_0}")
    if(NOT library_id IN_LIST libraries)
      list(APPEND libraries ${library_id})
      set(entries_${library_id} "")
    endif()
    string(APPEND entries_${library_id} " \\\n  ${declaration_ENTRY}")
    if("${symbol}" IN_LIST seen)
      message(FATAL_ERROR "${where}: ${n_${i}_1}.${n_${i}_2} is listed twice (overloads "
        "would need JNI's long names, which no consumer reads)")
    endif()
    list(APPEND seen "${symbol}")
    set(row "")
    foreach(value "${n_${i}_0}" "${n_${i}_1}" "${n_${i}_2}" "${n_${i}_3}" "${symbol}")
      _veilsmith_cxx_literal("${value}" literal)
      string(APPEND row "${literal}, ")
    endforeach()
    string(REGEX REPLACE ", $" "" row "${row}")
    string(APPEND rows "    {${row}},\n")
  endforeach()
  set(macros "")
  foreach(library_id IN LISTS libraries)
    string(APPEND macros "#define VEILSMITH_NATIVES_OF_${library_id}(X)${entries_${library_id}}\n")
  endforeach()
  _veilsmith_write_if_changed("${out}" "\
// Written by cmake/lists.cmake from natives.tsv; edit that file. Every native
// is static: its second parameter is the jclass.
#pragma once

#include <jni.h>

extern \"C\" {
${declarations}}

// X(return type, symbol, (parameter types)) for each native of one library,
// VEILSMITH_NATIVES_OF_<file name without .so>.
${macros}
struct ListedNative {
  const char* library;    // file name, libveilsmith_jni.so
  const char* javaClass;  // qualified, with dots
  const char* method;
  const char* signature;  // JNI method descriptor
  const char* symbol;     // JNI short name
};

namespace natives_list {
inline constexpr ListedNative kAll[] = {
${rows}};
}  // namespace natives_list
")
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
    if(LIST STREQUAL "natives")
      veilsmith_write_natives_header("${TSV}" "${OUT}")
    elseif(LIST STREQUAL "log_lines")
      veilsmith_write_log_lines_header("${TSV}" "${OUT}")
    else()
      message(FATAL_ERROR "cmake/lists.cmake: -DLIST=natives or -DLIST=log_lines")
    endif()
  endif()
  return()
endif()

set(VEILSMITH_LISTS_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated/lists")
if(TARGET veilsmith_lists)
  return()
endif()
veilsmith_write_natives_header("${VEILSMITH_NATIVES_TSV}"
  "${VEILSMITH_LISTS_INCLUDE_DIR}/natives_list.h")
veilsmith_write_log_lines_header("${VEILSMITH_EXPECTED_LOG_LINES_TSV}"
  "${VEILSMITH_LISTS_INCLUDE_DIR}/expected_log_lines.h")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${VEILSMITH_NATIVES_TSV}" "${VEILSMITH_EXPECTED_LOG_LINES_TSV}")
add_library(veilsmith_lists INTERFACE)
target_include_directories(veilsmith_lists SYSTEM INTERFACE "${VEILSMITH_LISTS_INCLUDE_DIR}")
target_link_libraries(veilsmith_lists INTERFACE android_log veilsmith_jni_headers)
