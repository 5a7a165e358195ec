# Real-VM tests: JUnit 5 sources compiled against the facade jar, run by the
# JUnit console launcher under -Xcheck:jni through tests/jvm/xcheck_run.sh.
#
#   veilsmith_add_junit_test(NAME <ctest name> SOURCES <*.java>...
#     [JARS <extra jars>...] [JVM_ARGS <args>...] [EXPECT_OUTPUT <text>...]
#     [TIMEOUT <seconds>] [LABELS <labels>...] [JAVA <java binary>]
#     [JAR_FROM <NAME of an earlier call, whose jar is run instead of compiling again>]
#     [CLASSES <test classes, qualified, run instead of every class in the jar>...])
#
# The VM gets nothing but -Djava.library.path=<build>/lib/jni; libveilsmith_jni.so
# finds libveilsmith.so and liblog through its RPATH. The test's own jar is
# scanned for test classes; JARS go on the class path beside the facade. Each
# test jar also holds com.quenvar.trovelis.testsupport.TimeLimits.
include_guard(DIRECTORY)

find_package(Java 17 REQUIRED COMPONENTS Development Runtime)
include(UseJava)

set(VEILSMITH_JUNIT_CONSOLE_JAR /usr/share/java/junit-platform-console-standalone.jar
  CACHE FILEPATH "JUnit 5 console launcher, standalone")
if(NOT EXISTS "${VEILSMITH_JUNIT_CONSOLE_JAR}")
  message(FATAL_ERROR "JUnit 5 console launcher not found at ${VEILSMITH_JUNIT_CONSOLE_JAR} (Debian package junit5)")
endif()
set(VEILSMITH_GSON_JAR /usr/share/java/gson.jar
  CACHE FILEPATH "Gson, the JSON reader of the test vectors (Debian package libgoogle-gson-java)")
if(NOT EXISTS "${VEILSMITH_GSON_JAR}")
  message(FATAL_ERROR "Gson not found at ${VEILSMITH_GSON_JAR} (Debian package libgoogle-gson-java)")
endif()
set(VEILSMITH_XCHECK_RUN ${CMAKE_CURRENT_LIST_DIR}/../tests/jvm/xcheck_run.sh)
# Compiled into every test jar: how far the run stretches a test's own time
# limits (cmake/scale_timeouts.cmake sets the factors).
set(VEILSMITH_TIME_LIMITS_JAVA_SOURCE
  ${CMAKE_CURRENT_LIST_DIR}/../tests/java/com/quenvar/trovelis/testsupport/TimeLimits.java)
get_target_property(VEILSMITH_JAVA_LIBRARY_PATH veilsmith_jni LIBRARY_OUTPUT_DIRECTORY)

function(veilsmith_add_junit_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;TIMEOUT;JAVA;JAR_FROM"
    "SOURCES;JARS;JVM_ARGS;EXPECT_OUTPUT;LABELS;CLASSES")
  if(NOT arg_NAME OR (NOT arg_SOURCES AND NOT arg_JAR_FROM))
    message(FATAL_ERROR "veilsmith_add_junit_test: NAME and SOURCES (or JAR_FROM) are required")
  endif()
  if(NOT arg_JAVA)
    set(arg_JAVA ${Java_JAVA_EXECUTABLE})
  endif()
  if(NOT TARGET veilsmith_facade)
    message(FATAL_ERROR "veilsmith_add_junit_test: the facade jar is not built (VEILSMITH_WITH_JAVA=OFF?)")
  endif()

  if(arg_JAR_FROM)
    set(jar_target ${arg_JAR_FROM}_jar)
  else()
    set(jar_target ${arg_NAME}_jar)
    add_jar(${jar_target} SOURCES ${arg_SOURCES} ${VEILSMITH_TIME_LIMITS_JAVA_SOURCE}
      INCLUDE_JARS veilsmith_facade ${VEILSMITH_JUNIT_CONSOLE_JAR} ${arg_JARS}
      OUTPUT_NAME ${arg_NAME} OUTPUT_DIR ${CMAKE_BINARY_DIR}/java/tests)
    add_dependencies(${jar_target} veilsmith_jni veilsmith_provider_jni)
  endif()
  get_target_property(test_jar ${jar_target} JAR_FILE)
  get_target_property(facade_jar veilsmith_facade JAR_FILE)
  string(JOIN ":" class_path ${test_jar} ${facade_jar} ${arg_JARS})

  set(expect)
  foreach(text IN LISTS arg_EXPECT_OUTPUT)
    list(APPEND expect --expect-output "${text}")
  endforeach()

  set(selected --scan-class-path ${test_jar})
  if(arg_CLASSES)
    set(selected)
    foreach(class IN LISTS arg_CLASSES)
      list(APPEND selected --select-class ${class})
    endforeach()
  endif()

  add_test(NAME ${arg_NAME}
    COMMAND bash ${VEILSMITH_XCHECK_RUN} ${expect} -- ${arg_JAVA} ${VEILSMITH_JAVA_LIBRARY_PATH}
      --enable-native-access=ALL-UNNAMED ${arg_JVM_ARGS} -jar ${VEILSMITH_JUNIT_CONSOLE_JAR}
      --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests
      --class-path ${class_path} ${selected})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS "jvm;${arg_LABELS}")
endfunction()
