# Shared by the arm toolchain files: clang for a Debian multiarch triple, the
# target's libraries and headers from / (no sysroot: dpkg installs a foreign
# architecture's files into their own multiarch folders), linked by lld.
include_guard(GLOBAL)

macro(veilsmith_multiarch_toolchain processor triple loader arch_flags)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${processor})
  set(CMAKE_LIBRARY_ARCHITECTURE ${triple})

  if(NOT CMAKE_C_COMPILER)
    set(CMAKE_C_COMPILER clang-14)
  endif()
  if(NOT CMAKE_CXX_COMPILER)
    set(CMAKE_CXX_COMPILER clang++-14)
  endif()
  set(CMAKE_C_COMPILER_TARGET ${triple})
  set(CMAKE_CXX_COMPILER_TARGET ${triple})

  string(REPLACE ";" " " _veilsmith_arch_flags "${arch_flags}")
  set(CMAKE_C_FLAGS_INIT "${_veilsmith_arch_flags}")
  set(CMAKE_CXX_FLAGS_INIT "${_veilsmith_arch_flags}")
  # The host's ld reads only x86 objects.
  foreach(_kind EXE SHARED MODULE)
    set(CMAKE_${_kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
  endforeach()

  # The host's own libraries and pkg-config files must never be picked up; the
  # target's programs are run (the emulator does that), but every tool of the
  # build itself stays the host's.
  set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/i386-linux-gnu
    /usr/lib64 /lib64 /usr/lib32)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig")
  set(OPENSSL_CRYPTO_LIBRARY /usr/lib/${triple}/libcrypto.so CACHE FILEPATH "")
  set(OPENSSL_INCLUDE_DIR /usr/include CACHE PATH "")
  # The target's dynamic loader, for the checks that list what a library
  # loads (the host's ldd knows only the host's loaders).
  set(VEILSMITH_TARGET_LOADER ${loader} CACHE FILEPATH "the target's dynamic loader")
endmacro()
