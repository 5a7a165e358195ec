# Install rules and the Debian package. The layout is Debian's for Java: jars
# in /usr/share/java, the JNI library alone in /usr/lib/<multiarch>/jni, which
# OpenJDK's default java.library.path names, so that an installed program loads
# the natives with nothing set by hand. The libraries that only the JNI library
# loads are the package's own, in /usr/lib/<multiarch>/veilsmith.

# GNUInstallDirs gives the multiarch library folder only under /usr, where the
# package puts everything; without a prefix of its own, an install goes there
# too. A prefix that was asked for, /usr/local included, is kept.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "install prefix" FORCE)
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
# The tool's own JNI library needs only liblog.
set_target_properties(veilsmith_tool_jni PROPERTIES BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "${VEILSMITH_ANDROID_LOG_DIR}")
install(TARGETS veilsmith_tool_jni LIBRARY DESTINATION ${VEILSMITH_INSTALL_JNIDIR})

# Debian's Java policy: NAME-VERSION.jar, and NAME.jar a link to it, which is
# what class paths name.
foreach(_jar_target veilsmith_facade veilsmith_tool)
  get_target_property(_jar ${_jar_target} JAR_FILE)
  get_filename_component(_jar_name "${_jar}" NAME_WE)
  install(FILES ${_jar} DESTINATION ${VEILSMITH_INSTALL_JARDIR}
    RENAME ${_jar_name}-${PROJECT_VERSION}.jar)
  install(CODE "file(CREATE_LINK ${_jar_name}-${PROJECT_VERSION}.jar
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VEILSMITH_INSTALL_JARDIR}/${_jar_name}.jar\" SYMBOLIC)")
endforeach()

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
get_target_property(_man_pages veilsmith_man PAGES)
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What Debian asks of every package (copyright, changelog), and the security
# properties file that puts the provider first, at the path the README names.
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
# A native package: its changelog is changelog.gz, not changelog.Debian.gz.
set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${VEILSMITH_GZIP} -9n -c ${_packaging}/changelog > ${_changelog}
  DEPENDS ${_packaging}/changelog COMMENT "changelog.gz")
add_custom_target(veilsmith_changelog ALL DEPENDS ${_changelog})
install(FILES ${_packaging}/copyright ${_changelog}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veilsmith)
install(FILES ${_packaging}/veilsmith.security DESTINATION ${CMAKE_INSTALL_DATADIR}/veilsmith)
install(FILES ${_packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME veilsmith)

# The Debian package, from any build with the Java side.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veilsmith)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "ECDSA and DSA signatures for Java through native code on OpenSSL 3")
set(CPACK_PACKAGE_DESCRIPTION
  "The JNI libraries libveilsmith_jni.so and libveilsmith_provider_jni.so with\n\
their crypto library on OpenSSL 3; veilsmith.jar, the Java facade that declares\n\
the natives and the VeilSmith JCA provider (SHA256withECDSA, SHA256withDSA);\n\
and the veilsmith command-line tool, with its man pages and bash completion.")
set(CPACK_PACKAGE_CONTACT "veilsmith developers <veilsmith@quenvar.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian ships stripped objects (the debug information goes in a -dbgsym
# package) and control files of mode 0644 or 0755.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SECTION java)
# CPack reads the host's architecture; a 32-bit x86 build on an x86-64 host
# holds i386 libraries, and an arm cross build those of its own architecture.
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "i386-linux-gnu")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
endif()
# dpkg-shlibdeps names the native dependencies (libc, libstdc++, libssl3 for
# libcrypto, android-liblog); the Java ones are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VEILSMITH_PRIVATE_LIBRARY_DIR} ${VEILSMITH_ANDROID_LOG_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "openjdk-17-jre-headless | java17-runtime-headless, libpicocli-java (>= 4.6), libgoogle-gson-java")
include(CPack)
