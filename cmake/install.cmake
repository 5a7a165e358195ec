# Install rules and the Debian package. The layout is Debian's for Java: jars
# in /usr/share/java, the JNI library and the libraries beside it in
# /usr/lib/<multiarch>/jni, which OpenJDK's default java.library.path names, so
# that an installed program loads the natives with nothing set by hand.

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
set(VEILSMITH_INSTALL_JARDIR ${CMAKE_INSTALL_DATADIR}/java)

# The JNI library finds its companions beside it, and Debian's Android log
# library in its own folder. The shared objects sit side by side in the build
# tree too, so both trees carry the same RUNPATH, written once at link time:
# rewriting it on install would make CMake pad the build tree's with an empty
# entry, which the loader reads as the current directory.
get_filename_component(VEILSMITH_ANDROID_LOG_DIR "${VEILSMITH_ANDROID_LOG}" DIRECTORY)
set_target_properties(veilsmith_jni PROPERTIES BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN;${VEILSMITH_ANDROID_LOG_DIR}")
install(TARGETS veilsmith_jni veilsmith klog_host LIBRARY DESTINATION ${VEILSMITH_INSTALL_JNIDIR})

if(NOT TARGET veilsmith_tool)
  return()
endif()

install_jar(veilsmith_facade DESTINATION ${VEILSMITH_INSTALL_JARDIR})
install_jar(veilsmith_tool DESTINATION ${VEILSMITH_INSTALL_JARDIR})

# The launcher of the build tree, with the installed tree's paths and the
# system's java (Debian's alternatives link).
get_target_property(_facade_jar veilsmith_facade JAR_FILE)
get_target_property(_tool_jar veilsmith_tool JAR_FILE)
get_filename_component(_facade_jar "${_facade_jar}" NAME)
get_filename_component(_tool_jar "${_tool_jar}" NAME)
set(_jardir ${CMAKE_INSTALL_FULL_DATADIR}/java)
set(VEILSMITH_TOOL_JAVA /usr/bin/java)
set(VEILSMITH_TOOL_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}/jni)
set(VEILSMITH_TOOL_CLASSPATH "${_jardir}/${_tool_jar}:${_jardir}/${_facade_jar}:${VEILSMITH_PICOCLI_JAR}")
configure_file(${PROJECT_SOURCE_DIR}/java/tool/veilsmith.in ${CMAKE_BINARY_DIR}/installed/veilsmith
  @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/installed/veilsmith DESTINATION ${CMAKE_INSTALL_BINDIR})

get_target_property(_completion veilsmith_completion SCRIPT_FILE)
install(FILES ${_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The Debian package, from the default preset's build.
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
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib ${VEILSMITH_ANDROID_LOG_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "openjdk-17-jre-headless | java17-runtime-headless, libpicocli-java (>= 4.6)")
include(CPack)
