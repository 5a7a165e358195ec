# Install rules and the Debian package. The layout is Debian's for Java: jars
# in /usr/share/java, the JNI library alone in /usr/lib/<multiarch>/jni, which
# OpenJDK's default java.library.path names, so that an installed program loads
# the natives with nothing set by hand. The libraries that only the JNI library
# loads are the package's own, in /usr/lib/<multiarch>/veilsmith.

# GNUInstallDirs gives the multiarch library folder only under /usr, where the
# package puts everything; without a prefix of its own, an install goes there
# too. A build folder made before these rules has CMake's default cached, which
# is taken for no choice once.
if(NOT DEFINED CACHE{VEILSMITH_INSTALL_PREFIX_CHOSEN})
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "install prefix" FORCE)
  endif()
  set(VEILSMITH_INSTALL_PREFIX_CHOSEN ON CACHE INTERNAL "")
endif()
include(GNUInstallDirs)

set(VEILSMITH_INSTALL_JNIDIR ${CMAKE_INSTALL_LIBDIR}/jni)
set(VEILSMITH_INSTALL_PRIVATEDIR ${CMAKE_INSTALL_LIBDIR}/veilsmith)
set(VEILSMITH_INSTALL_JARDIR ${CMAKE_INSTALL_DATADIR}/java)

# The JNI library finds its companions by a RUNPATH relative to itself, and
# Debian's Android log library in its own folder. The build tree lays the
# libraries out as the installed tree does (the top-level CMakeLists.txt), so
# both carry the same RUNPATH, written once at link time: rewriting it on
# install would make CMake pad the build tree's with an empty entry, which the
# loader reads as the current directory.
file(RELATIVE_PATH _private_from_jni ${CMAKE_INSTALL_FULL_LIBDIR}/jni
  ${CMAKE_INSTALL_FULL_LIBDIR}/veilsmith)
get_target_property(_jni_out veilsmith_jni LIBRARY_OUTPUT_DIRECTORY)
get_target_property(_private_out veilsmith LIBRARY_OUTPUT_DIRECTORY)
file(RELATIVE_PATH _build_private_from_jni ${_jni_out} ${_private_out})
if(NOT _build_private_from_jni STREQUAL _private_from_jni)
  message(FATAL_ERROR "the build tree has the private libraries at ${_build_private_from_jni} "
    "from the JNI library, the installed tree at ${_private_from_jni}; one RUNPATH cannot serve both")
endif()
get_filename_component(VEILSMITH_ANDROID_LOG_DIR "${VEILSMITH_ANDROID_LOG}" DIRECTORY)
set_target_properties(veilsmith_jni veilsmith_provider_jni PROPERTIES BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/${_private_from_jni};${VEILSMITH_ANDROID_LOG_DIR}")
install(TARGETS veilsmith_jni veilsmith_provider_jni LIBRARY DESTINATION ${VEILSMITH_INSTALL_JNIDIR})
install(TARGETS veilsmith klog_host LIBRARY DESTINATION ${VEILSMITH_INSTALL_PRIVATEDIR})

if(NOT TARGET veilsmith_tool)
  return()
endif()

install_jar(veilsmith_facade DESTINATION ${VEILSMITH_INSTALL_JARDIR})
install_jar(veilsmith_tool DESTINATION ${VEILSMITH_INSTALL_JARDIR})

# The installed launcher: the jars and the JNI library relative to the folder
# it lies in, whatever the prefix, and the system's java (Debian's
# alternatives link).
get_target_property(_facade_jar veilsmith_facade JAR_FILE)
get_target_property(_tool_jar veilsmith_tool JAR_FILE)
get_filename_component(_facade_jar "${_facade_jar}" NAME)
get_filename_component(_tool_jar "${_tool_jar}" NAME)
veilsmith_configure_launcher(${CMAKE_BINARY_DIR}/installed/veilsmith
  JAVA /usr/bin/java BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
  LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}/jni
  JARS ${CMAKE_INSTALL_FULL_DATADIR}/java/${_tool_jar} ${CMAKE_INSTALL_FULL_DATADIR}/java/${_facade_jar})
install(PROGRAMS ${CMAKE_BINARY_DIR}/installed/veilsmith DESTINATION ${CMAKE_INSTALL_BINDIR})

get_target_property(_completion veilsmith_completion SCRIPT_FILE)
install(FILES ${_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The Debian package, from any build with the Java side.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veilsmith)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "ECDSA signing and DSA verification for Java through native code on OpenSSL 3")
set(CPACK_PACKAGE_DESCRIPTION
  "The JNI library libveilsmith_jni.so with its crypto library on OpenSSL 3, the Java facade\n\
that declares its natives (veilsmith.jar), and the veilsmith command-line tool.")
set(CPACK_PACKAGE_CONTACT "veilsmith developers <veilsmith@quenvar.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION java)
# CPack reads the host's architecture; a 32-bit x86 build on an x86-64 host
# holds i386 libraries.
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "i386-linux-gnu")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()
# dpkg-shlibdeps names the native dependencies (libc, libstdc++, libssl3 for
# libcrypto, android-liblog); the Java ones are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VEILSMITH_PRIVATE_LIBRARY_DIR} ${VEILSMITH_ANDROID_LOG_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "openjdk-17-jre-headless | java17-runtime-headless, libpicocli-java (>= 4.6)")
include(CPack)
