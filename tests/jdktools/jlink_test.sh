#!/usr/bin/env bash
# veilsmith.jar linked into a runtime image by jlink: the image's java finds
# the provider in the image itself (a jrt: location, nothing on the module
# path but the check) when the security properties file names it first, and
# both JNI libraries in the folder that java.library.path names.
#
#   jlink_test.sh JDK_HOME VEILSMITH_JAR CHECK_JAR JNI_DIR SECURITY_FILE XCHECK_RUN
set -euo pipefail

usage="usage: jlink_test.sh JDK_HOME VEILSMITH_JAR CHECK_JAR JNI_DIR SECURITY_FILE XCHECK_RUN"
jdk=${1:?$usage}
jar=${2:?$usage}
check_jar=${3:?$usage}
jnidir=${4:?$usage}
security=${5:?$usage}
xcheck=${6:?$usage}
module=com.quenvar.trovelis.veilsmith

work=$(mktemp -d "${TMPDIR:-/tmp}/veilsmith_jlink.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$jdk/bin/jlink" --module-path "$jar" --add-modules "$module,jdk.crypto.ec" \
  --output "$work/image"
if ! "$work/image/bin/java" --list-modules | grep -q "^$module\$"; then
  echo "FAIL: the image does not hold $module"
  exit 1
fi
bash "$xcheck" --expect-output "module location: jrt:/$module" \
  --expect-output "native library: $jnidir/libveilsmith_jni.so" \
  --expect-output "native library: $jnidir/libveilsmith_provider_jni.so" \
  --expect-output "ModulePathCheck: passed" -- "$work/image/bin/java" "$jnidir" \
  "--enable-native-access=$module" "-Djava.security.properties=$security" \
  --module-path "$check_jar" \
  -m com.quenvar.trovelis.jdktoolstest/com.quenvar.trovelis.jdktoolstest.ModulePathCheck configured
