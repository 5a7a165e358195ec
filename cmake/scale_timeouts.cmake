# Read by ctest, before any test of the build is defined (a TEST_INCLUDE_FILES
# entry of the top directory; tests/CMakeLists.txt adds it). A run under an
# emulator sets VEILSMITH_TIMEOUT_FACTOR, and every TIMEOUT that a test is
# given, by add_test's neighbours or by gtest's discovered lists, is multiplied
# by it: the emulator's speed is no reason for a test to fail, nor to lose its
# cases. Without the variable (or with 1) nothing changes.
set(_veilsmith_factor "$ENV{VEILSMITH_TIMEOUT_FACTOR}")
if(NOT _veilsmith_factor MATCHES "^[1-9][0-9]*$" OR _veilsmith_factor EQUAL 1)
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
      math(EXPR _value "${_value} * $ENV{VEILSMITH_TIMEOUT_FACTOR}")
    endif()
    _set_tests_properties(${_tests} PROPERTIES "${_name}" "${_value}")
    math(EXPR _i "${_i} + 2")
  endwhile()
endfunction()
