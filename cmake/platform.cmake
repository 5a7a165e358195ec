# The platform pieces: JNI headers from the JDK, Debian's Android log library,
# and OpenSSL 3 for our own crypto library.

# The JDK: headers and javac for every build; jar and java for the Java side too.
if(NOT VEILSMITH_JDK_HOME)
  if(DEFINED ENV{JAVA_HOME} AND EXISTS "$ENV{JAVA_HOME}/include/jni.h")
    set(_jdk "$ENV{JAVA_HOME}")
  else()
    find_program(_javac javac REQUIRED)
    get_filename_component(_javac_real "${_javac}" REALPATH)
    get_filename_component(_jdk "${_javac_real}/../.." ABSOLUTE)
  endif()
  set(VEILSMITH_JDK_HOME "${_jdk}" CACHE PATH "JDK used for jni.h and the Java side")
endif()
if(NOT EXISTS "${VEILSMITH_JDK_HOME}/include/jni.h")
  message(FATAL_ERROR "no jni.h under ${VEILSMITH_JDK_HOME}")
endif()

# The Java side and every VM the tests start come from that one JDK, never
# from whatever java or javac PATH holds: FindJava takes tools already in the
# cache as found.
function(veilsmith_elf_word_size file out)
  file(READ "${file}" _ident LIMIT 5 HEX)
  if(_ident STREQUAL "7f454c4601")
    set(${out} 4 PARENT_SCOPE)
  elseif(_ident STREQUAL "7f454c4602")
    set(${out} 8 PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
endfunction()
# The ELF machine (e_machine) of a file, 0 when it is none; and the one this
# build makes code for, from its multiarch triple (0 when the triple is not
# one of these).
function(veilsmith_elf_machine file out)
  file(READ "${file}" _header LIMIT 20 HEX)
  string(SUBSTRING "${_header}" 0 8 _magic)
  if(NOT _magic STREQUAL "7f454c46")
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  # e_machine is a little-endian half-word at offset 18.
  string(SUBSTRING "${_header}" 36 2 _low)
  string(SUBSTRING "${_header}" 38 2 _high)
  math(EXPR _machine "0x${_high}${_low}")
  set(${out} ${_machine} PARENT_SCOPE)
endfunction()
set(_veilsmith_machines x86_64-linux-gnu=62 i386-linux-gnu=3 aarch64-linux-gnu=183
  arm-linux-gnueabihf=40)
set(VEILSMITH_BUILD_ELF_MACHINE 0)
foreach(_pair IN LISTS _veilsmith_machines)
  if(_pair MATCHES "^${CMAKE_LIBRARY_ARCHITECTURE}=([0-9]+)$")
    set(VEILSMITH_BUILD_ELF_MACHINE ${CMAKE_MATCH_1})
  endif()
endforeach()

# Whether a program (a java launcher) runs the code this build makes: the same
# word size and, where the build's machine is known, the same machine.
function(veilsmith_runs_this_build file out)
  set(_runs FALSE)
  if(EXISTS "${file}")
    veilsmith_elf_word_size("${file}" _word)
    veilsmith_elf_machine("${file}" _machine)
    if(_word EQUAL CMAKE_SIZEOF_VOID_P AND (VEILSMITH_BUILD_ELF_MACHINE EQUAL 0 OR
        _machine EQUAL VEILSMITH_BUILD_ELF_MACHINE))
      set(_runs TRUE)
    endif()
  endif()
  set(${out} ${_runs} PARENT_SCOPE)
endfunction()

# A test that this build cannot have is named, with the reason, in
# <build>/left_out.txt (one "name: reason" line each), so that a run of the
# build can say what it did not run; nothing is left out in silence.
set_property(GLOBAL PROPERTY VEILSMITH_LEFT_OUT "")
#   veilsmith_left_out(<test name> <reason>...)   (the reason's pieces are joined)
function(veilsmith_left_out name)
  string(JOIN "" _reason ${ARGN})
  message(STATUS "left out: ${name}: ${_reason}")
  set_property(GLOBAL APPEND PROPERTY VEILSMITH_LEFT_OUT "${name}: ${_reason}")
endfunction()
function(_veilsmith_write_left_out)
  get_property(_lines GLOBAL PROPERTY VEILSMITH_LEFT_OUT)
  list(JOIN _lines "\n" _text)
  if(_text)
    string(APPEND _text "\n")
  endif()
  file(WRITE "${CMAKE_BINARY_DIR}/left_out.txt" "${_text}")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _veilsmith_write_left_out)

# Every build compiles the classes that declare the natives (java/CMakeLists.txt).
set(_tools java javac jar)
if(VEILSMITH_WITH_JAVA)
  list(APPEND _tools javadoc jarsigner)
endif()
foreach(_tool IN LISTS _tools)
  string(TOUPPER "${_tool}" _var)
  if(NOT EXISTS "${VEILSMITH_JDK_HOME}/bin/${_tool}")
    message(FATAL_ERROR "no ${_tool} under ${VEILSMITH_JDK_HOME}/bin")
  endif()
  set(Java_${_var}_EXECUTABLE "${VEILSMITH_JDK_HOME}/bin/${_tool}" CACHE FILEPATH
    "from VEILSMITH_JDK_HOME" FORCE)
endforeach()
if(VEILSMITH_WITH_JAVA)
  # A VM of the other word size cannot load the JNI library this build makes.
  veilsmith_elf_word_size("${VEILSMITH_JDK_HOME}/bin/java" _jdk_word)
  if(NOT _jdk_word EQUAL CMAKE_SIZEOF_VOID_P)
    message(FATAL_ERROR "${VEILSMITH_JDK_HOME} is a ${_jdk_word}-byte JDK and this build makes "
      "${CMAKE_SIZEOF_VOID_P}-byte code: set VEILSMITH_JDK_HOME to a JDK of the same word size "
      "or VEILSMITH_WITH_JAVA=OFF")
  endif()
  veilsmith_runs_this_build("${VEILSMITH_JDK_HOME}/bin/java" _jdk_runs)
  if(NOT _jdk_runs)
    message(FATAL_ERROR "${VEILSMITH_JDK_HOME} is a JDK for another architecture than this "
      "build's (${CMAKE_LIBRARY_ARCHITECTURE}): set VEILSMITH_JDK_HOME to one of its own")
  endif()
endif()

add_library(veilsmith_jni_headers INTERFACE)
target_include_directories(veilsmith_jni_headers SYSTEM INTERFACE
  "${VEILSMITH_JDK_HOME}/include" "${VEILSMITH_JDK_HOME}/include/linux")

# Debian's Android log library lives in a folder of its own, for each
# architecture; the RPATH that CMake records for it lets the JNI library load
# without LD_LIBRARY_PATH.
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
  message(FATAL_ERROR "CMAKE_LIBRARY_ARCHITECTURE is not known")
endif()
set(VEILSMITH_ANDROID_LIBDIR "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android")
find_library(VEILSMITH_ANDROID_LOG log PATHS "${VEILSMITH_ANDROID_LIBDIR}" NO_DEFAULT_PATH REQUIRED)
add_library(android_log SHARED IMPORTED GLOBAL)
set_target_properties(android_log PROPERTIES IMPORTED_LOCATION "${VEILSMITH_ANDROID_LOG}")
target_include_directories(android_log SYSTEM INTERFACE /usr/include/android)

find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
