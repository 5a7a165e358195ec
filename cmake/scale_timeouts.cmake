# Read by ctest, before any test of the build is defined (a TEST_INCLUDE_FILES
# entry of the top directory; tests/CMakeLists.txt adds it). Every TIMEOUT that
# a test is given, by add_test's neighbours or by gtest's discovered lists, is
# multiplied by two factors:
# - VEILSMITH_TIMEOUT_FACTOR, which a run under an emulator sets (10 for
#   qemu-user): the emulator's speed is no reason for a test to fail, nor to
#   lose its cases;
# - VEILSMITH_LOAD_FACTOR, how much busier than its cores the machine is when
#   ctest starts (the one-minute load average over the logical cores, rounded
#   up, from 1 to 8): other work beside the run is no reason either. A ctest
#   that a test starts (the other builds' suites) measures it again for its
#   own tests.
# The tests get VEILSMITH_LOAD_FACTOR in their environment, and the time limits
# inside them (the Java tests', the fault matrix's alarm) stretch by both. A
# quiet native run keeps every limit as written.
set(_veilsmith_factor "$ENV{VEILSMITH_TIMEOUT_FACTOR}")
if(NOT _veilsmith_factor MATCHES "^[1-9][0-9]*$")
  set(_veilsmith_factor 1)
endif()
set(_veilsmith_load 1)
if(EXISTS /proc/loadavg)
  file(READ /proc/loadavg _veilsmith_loadavg)
  cmake_host_system_information(RESULT _veilsmith_cores QUERY NUMBER_OF_LOGICAL_CORES)
  if(_veilsmith_loadavg MATCHES "^([0-9]+)\\.([0-9][0-9])" AND _veilsmith_cores GREATER 0)
    # ceil(load / cores), the load in hundredths.
    math(EXPR _veilsmith_load "(${CMAKE_MATCH_1} * 100 + ${CMAKE_MATCH_2} + ${_veilsmith_cores} * 100 - 1) / (${_veilsmith_cores} * 100)")
    if(_veilsmith_load LESS 1)
      set(_veilsmith_load 1)
    elseif(_veilsmith_load GREATER 8)
      set(_veilsmith_load 8)
    endif()
  endif()
endif()
math(EXPR _veilsmith_factor "${_veilsmith_factor} * ${_veilsmith_load}")
if(_veilsmith_factor EQUAL 1)
  return()
endif()

# Each argument is taken on its own (ARGV<n>), so that a value holding a
# semicolon, an ENVIRONMENT list say, reaches the real command as it was.
function(set_tests_properties)
  set(_tests)
  set(_i 0)
  while(_i LESS ARGC AND NOT "${ARGV${_i}}" STREQUAL "PROPERTIES")
    list(APPEND _tests "${ARGV${_i}}")
    math(EXPR _i "${_i} + 1")
  endwhile()
  math(EXPR _i "${_i} + 1")
  while(_i LESS ARGC)
    math(EXPR _v "${_i} + 1")
    set(_name "${ARGV${_i}}")
    set(_value "${ARGV${_v}}")
    if(_name STREQUAL "TIMEOUT" AND _value MATCHES "^[0-9]+$")
      math(EXPR _value "${_value} * ${_veilsmith_factor}")
      _set_tests_properties(${_tests} PROPERTIES ENVIRONMENT_MODIFICATION
        "VEILSMITH_LOAD_FACTOR=set:${_veilsmith_load}")
    endif()
    _set_tests_properties(${_tests} PROPERTIES "${_name}" "${_value}")
    math(EXPR _i "${_i} + 2")
  endwhile()
endfunction()
