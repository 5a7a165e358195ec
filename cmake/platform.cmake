# The platform pieces: JNI headers from the JDK, Debian's Android log library,
# and OpenSSL 3 for our own crypto library.

# The JDK: headers for every build; javac, jar and java for the Java side.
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
if(VEILSMITH_WITH_JAVA)
  foreach(_tool java javac jar javadoc jarsigner)
    string(TOUPPER "${_tool}" _var)
    if(NOT EXISTS "${VEILSMITH_JDK_HOME}/bin/${_tool}")
      message(FATAL_ERROR "no ${_tool} under ${VEILSMITH_JDK_HOME}/bin")
    endif()
    set(Java_${_var}_EXECUTABLE "${VEILSMITH_JDK_HOME}/bin/${_tool}" CACHE FILEPATH
      "from VEILSMITH_JDK_HOME" FORCE)
  endforeach()
  # A VM of the other word size cannot load the JNI library this build makes.
  veilsmith_elf_word_size("${VEILSMITH_JDK_HOME}/bin/java" _jdk_word)
  if(NOT _jdk_word EQUAL CMAKE_SIZEOF_VOID_P)
    message(FATAL_ERROR "${VEILSMITH_JDK_HOME} is a ${_jdk_word}-byte JDK and this build makes "
      "${CMAKE_SIZEOF_VOID_P}-byte code: set VEILSMITH_JDK_HOME to a JDK of the same word size "
      "or VEILSMITH_WITH_JAVA=OFF")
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
