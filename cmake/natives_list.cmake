# The natives of both JNI libraries are the native methods of veilsmith.jar's
# classes. javac -h writes a header of their C declarations for each class
# (add_jar GENERATE_NATIVE_HEADERS), and after every compile this script makes
# those headers the build's:
#
#   include(${PROJECT_SOURCE_DIR}/cmake/natives_list.cmake)
#   add_jar(<jar> ... GENERATE_NATIVE_HEADERS <jar>_javac DESTINATION <javac's folder>)
#   veilsmith_natives_list(<target> JAR <jar> FROM <javac's folder> TO <include folder>
#     LIBRARIES <lib.so>=<its exports.map>...)
#
# <target> is an INTERFACE library whose include folder holds the headers and
# natives_list.h. javac writes every header anew on each compile; they are
# moved into TO, a file replaced only when its text changes, so that a change
# in Java that leaves the natives alone rebuilds no C++ (a header that javac no
# longer writes goes). Then TO/natives_list.h, for the tests, includes them all
# and holds, per library, VEILSMITH_NATIVES_OF_<file name without .so>(X),
# which expands X(return type, symbol, (parameter types)) for each of its
# natives, and natives_list::kAll. A native's library is the one whose
# exports.map exports its symbol; a native that no map or two maps export
# stops the build, and so does one that is not static.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  function(veilsmith_natives_list target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "JAR;FROM;TO" "LIBRARIES")
    file(MAKE_DIRECTORY ${arg_TO})
    get_target_property(jar_file ${arg_JAR} JAR_FILE)
    set(maps ${arg_LIBRARIES})
    list(TRANSFORM maps REPLACE "^[^=]*=" "")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
    add_custom_command(OUTPUT ${stamp}
      BYPRODUCTS ${arg_TO}/natives_list.h
      COMMAND ${CMAKE_COMMAND} -DFROM=${arg_FROM} -DTO=${arg_TO} "-DLIBRARIES=${arg_LIBRARIES}"
        -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${jar_file} ${maps} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "The natives of ${arg_JAR} as javac -h declares them"
      VERBATIM)
    add_custom_target(${target}_sync DEPENDS ${stamp})
    add_dependencies(${target}_sync ${arg_JAR})
    add_library(${target} INTERFACE)
    # SYSTEM: javac's text is not ours to lint; a conflicting definition is still an error.
    target_include_directories(${target} SYSTEM INTERFACE ${arg_TO})
    target_link_libraries(${target} INTERFACE veilsmith_jni_headers)
    add_dependencies(${target} ${target}_sync)
  endfunction()
  return()
endif()

cmake_policy(VERSION 3.25)
get_filename_component(FROM "${FROM}" ABSOLUTE)
get_filename_component(TO "${TO}" ABSOLUTE)

file(GLOB fresh "${FROM}/*.h")
if(fresh)
  file(GLOB kept "${TO}/*.h")
  list(REMOVE_ITEM kept "${TO}/natives_list.h")
  foreach(header IN LISTS fresh)
    get_filename_component(name "${header}" NAME)
    file(COPY_FILE "${header}" "${TO}/${name}" ONLY_IF_DIFFERENT)
    file(REMOVE "${header}")
    list(REMOVE_ITEM kept "${TO}/${name}")
  endforeach()
  if(kept)
    file(REMOVE ${kept})
  endif()
endif()

# Each library's exported patterns (those under global:) as regular expressions.
set(libraries "")
foreach(pair IN LISTS LIBRARIES)
  string(REGEX MATCH "^(lib[A-Za-z0-9_]+)\\.so=(.+)$" matched "${pair}")
  set(id "${CMAKE_MATCH_1}")
  file(READ "${CMAKE_MATCH_2}" map)
  string(REGEX REPLACE ".*global:(.*)local:.*" "\\1" map "${map}")
  string(REGEX MATCHALL "[A-Za-z0-9_*?]+" patterns "${map}")
  list(TRANSFORM patterns REPLACE "\\*" ".*")
  list(TRANSFORM patterns REPLACE "\\?" ".")
  set(patterns_${id} "${patterns}")
  set(entries_${id} "")
  list(APPEND libraries "${id}")
endforeach()

# The declarations, with ';' and brackets masked while the text is a CMake list.
file(GLOB headers "${TO}/*.h")
list(REMOVE_ITEM headers "${TO}/natives_list.h")
list(SORT headers)
set(includes "")
set(rows "")
set(declaration
  " \\* Signature: ([^\n]*)\n \\*/\nJNIEXPORT ([A-Za-z_]+) JNICALL (Java_[A-Za-z0-9_]+)\n  \\(([^)]*)\\)@SC@")
foreach(header IN LISTS headers)
  get_filename_component(name "${header}" NAME)
  string(APPEND includes "#include \"${name}\"\n")
  file(READ "${header}" text)
  string(REPLACE ";" "@SC@" text "${text}")
  string(REPLACE "[" "@LB@" text "${text}")
  string(REPLACE "]" "@RB@" text "${text}")
  string(REGEX MATCHALL "${declaration}" found "${text}")
  foreach(one IN LISTS found)
    string(REGEX MATCH "${declaration}" one "${one}")
    set(signature "${CMAKE_MATCH_1}")
    set(result "${CMAKE_MATCH_2}")
    set(symbol "${CMAKE_MATCH_3}")
    string(REPLACE " *" "*" parameters "${CMAKE_MATCH_4}")
    string(REPLACE "@SC@" ";" signature "${signature}")
    string(REPLACE "@LB@" "[" signature "${signature}")
    string(REPLACE "@RB@" "]" signature "${signature}")
    if(NOT parameters MATCHES "^JNIEnv\\*, jclass(, |$)")
      message(FATAL_ERROR "${name}: ${symbol} is not static: the tests call every native as a "
        "static one")
    endif()
    # JNI's short name back to the Java names: "_1" is '_', "_00024" '$' (a
    # nested class), '_' a dot; "__" starts an overload's descriptor.
    string(REGEX REPLACE "^Java_|__.*$" "" qualified "${symbol}")
    string(REPLACE "_1" "@U@" qualified "${qualified}")
    string(REPLACE "_00024" "$" qualified "${qualified}")
    if(qualified MATCHES "_[0-9]")
      message(FATAL_ERROR "${name}: ${symbol}: only names of letters, digits, '_' and '$'")
    endif()
    string(REPLACE "_" "." qualified "${qualified}")
    string(REPLACE "@U@" "_" qualified "${qualified}")
    string(REGEX MATCH "^(.*)\\.([^.]*)$" qualified "${qualified}")
    set(class "${CMAKE_MATCH_1}")
    set(method "${CMAKE_MATCH_2}")
    set(library "")
    foreach(id IN LISTS libraries)
      foreach(pattern IN LISTS patterns_${id})
        if(symbol MATCHES "^${pattern}$")
          if(library)
            message(FATAL_ERROR "${name}: ${symbol} is exported by both ${library} and ${id}.so")
          endif()
          set(library "${id}.so")
          string(APPEND entries_${id} " \\\n  X(${result}, ${symbol}, (${parameters}))")
        endif()
      endforeach()
    endforeach()
    if(NOT library)
      message(FATAL_ERROR "${name}: no library exports ${symbol}: a native's pattern goes into "
        "the exports.map of the library that defines it")
    endif()
    string(APPEND rows "    {\"${library}\", \"${class}\", \"${method}\", "
      "\"${signature}\", \"${symbol}\"},\n")
  endforeach()
endforeach()
if(rows STREQUAL "")
  message(FATAL_ERROR "${TO}: javac declared no native")
endif()
set(macros "")
foreach(id IN LISTS libraries)
  string(APPEND macros "#define VEILSMITH_NATIVES_OF_${id}(X)${entries_${id}}\n")
endforeach()

file(WRITE "${TO}/natives_list.h.tmp" "\
// Written by cmake/natives_list.cmake from the headers that javac -h writes
// for veilsmith.jar: the natives are the native methods of its classes.
#pragma once

${includes}
// X(return type, symbol, (parameter types)) for each native of one library,
// VEILSMITH_NATIVES_OF_<file name without .so>.
${macros}
struct ListedNative {
  const char* library;    // file name, libveilsmith_jni.so
  const char* javaClass;  // qualified, with dots
  const char* method;
  const char* signature;  // JNI method descriptor
  const char* symbol;     // JNI name
};

namespace natives_list {
inline constexpr ListedNative kAll[] = {
${rows}};
}  // namespace natives_list
")
file(COPY_FILE "${TO}/natives_list.h.tmp" "${TO}/natives_list.h" ONLY_IF_DIFFERENT)
file(REMOVE "${TO}/natives_list.h.tmp")
