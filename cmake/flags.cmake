# Warnings are errors everywhere; the product adds no exceptions (but for a
# target whose VEILSMITH_EXCEPTIONS property is on) and hidden symbols.
add_library(veilsmith_warnings INTERFACE)
target_compile_options(veilsmith_warnings INTERFACE -Wall -Wextra -Werror -Wconversion
  -Wsign-conversion -Wshadow -Wnon-virtual-dtor -Wold-style-cast)

# Clang links a sanitizer's runtime (and libFuzzer's coverage hooks) into the
# executable only, so an instrumented shared object is left with references
# that only the program that loads it resolves.
set(_veilsmith_instrumented OFF)
if(VEILSMITH_SANITIZE OR VEILSMITH_WITH_FUZZERS)
  set(_veilsmith_instrumented ON)
endif()
if(_veilsmith_instrumented AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_veilsmith_no_undefined "")
else()
  set(_veilsmith_no_undefined -Wl,--no-undefined)
endif()

add_library(veilsmith_product_flags INTERFACE)
target_link_libraries(veilsmith_product_flags INTERFACE veilsmith_warnings)
target_compile_options(veilsmith_product_flags INTERFACE
  $<IF:$<BOOL:$<TARGET_PROPERTY:VEILSMITH_EXCEPTIONS>>,-fexceptions,-fno-exceptions>
  -fvisibility=hidden -fvisibility-inlines-hidden)
target_link_options(veilsmith_product_flags INTERFACE ${_veilsmith_no_undefined} -Wl,-z,relro
  -Wl,-z,now)

if(VEILSMITH_SANITIZE)
  add_compile_options(-fsanitize=${VEILSMITH_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VEILSMITH_SANITIZE})
  if(VEILSMITH_SANITIZE MATCHES "address|undefined")
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
  endif()
endif()

# libFuzzer: every target gets the coverage instrumentation, so that the
# product libraries a fuzz target loads feed its corpus too; a fuzz target
# links veilsmith_fuzzer for libFuzzer's own main.
if(VEILSMITH_WITH_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VEILSMITH_WITH_FUZZERS needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_library(veilsmith_fuzzer INTERFACE)
  target_compile_options(veilsmith_fuzzer INTERFACE -fsanitize=fuzzer)
  target_link_options(veilsmith_fuzzer INTERFACE -fsanitize=fuzzer)
endif()
