#!/usr/bin/env bash
# The Debian package, installed for real: builds it with CPack, installs it
# with dpkg, checks that it works with nothing set by hand, and purges it
# again. Needs root; skips (77) without it, and when veilsmith is installed
# already, so that the machine is left as it was found.
#
#   package_test.sh BUILD_DIR CHECK_JAR MULTIARCH VERSION XCHECK_RUN
set -euo pipefail

build=${1:?usage: package_test.sh BUILD_DIR CHECK_JAR MULTIARCH VERSION XCHECK_RUN}
check_jar=$2
multiarch=$3
version=$4
xcheck=$5

jnidir=/usr/lib/$multiarch/jni
jar=/usr/share/java/veilsmith.jar
ours=("$jnidir/libveilsmith_jni.so" "$jnidir/libveilsmith.so" "$jnidir/libklog_host.so"
  "$jar" /usr/share/java/veilsmith-tool.jar /usr/bin/veilsmith
  /usr/share/bash-completion/completions/veilsmith)

if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: installing the package needs root"
  exit 77
fi
# One install at a time on this machine, whichever build tree runs the test.
exec 9>/run/lock/veilsmith-package-test.lock
flock -w 300 9 || { echo "FAIL: another package test holds the lock"; exit 1; }

status=$(dpkg-query -W -f='${db:Status-Status}' veilsmith 2>/dev/null || true)
if [[ -n $status && $status != not-installed ]]; then
  echo "skipped: veilsmith is installed already ($status); it is left alone"
  exit 77
fi
for f in "${ours[@]}"; do
  if [[ -e $f ]]; then
    echo "skipped: $f exists outside any package; it is left alone"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veilsmith_package.XXXXXX")
installed=0
cleanup() {
  if ((installed)); then
    dpkg --purge veilsmith >"$work/purge.log" 2>&1 || cat "$work/purge.log"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
debs=("$work"/cpack/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: cpack made ${debs[*]}"; exit 1; }
deb=${debs[0]}
check "the package is veilsmith_${version}_amd64.deb" test "$(basename "$deb")" = "veilsmith_${version}_amd64.deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for want in "libssl3" "android-liblog" "openjdk-17-jre-headless | java17-runtime-headless" \
  "libpicocli-java"; do
  check "depends on $want" grep -q -F -- "$want" <<<"$depends"
done

installed=1
if ! dpkg -i "$deb" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: dpkg -i"
  exit 1
fi
check "dpkg has it installed" \
  test "$(dpkg-query -W -f='${Status}' veilsmith)" = "install ok installed"
for f in "${ours[@]}"; do
  check "installed: $f" test -f "$f"
done

# RUNPATH: the JNI library's own and Debian's log library's folder, nothing
# of the build tree, no empty entry (which would mean the current directory).
runpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
# shellcheck disable=SC2016  # $ORIGIN is the loader's, not the shell's
check "RUNPATH of libveilsmith_jni.so" \
  test "$(runpath "$jnidir/libveilsmith_jni.so")" = "\$ORIGIN:/usr/lib/$multiarch/android"
for lib in libveilsmith.so libklog_host.so; do
  check "no RUNPATH in $lib" test -z "$(runpath "$jnidir/$lib")"
done
ldd_out=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd -r "$jnidir/libveilsmith_jni.so" 2>&1)
echo "$ldd_out"
for lib in libveilsmith.so libklog_host.so; do
  check "$lib is found beside the JNI library" grep -q -F "$lib => $jnidir/$lib" <<<"$ldd_out"
done
check "liblog is found in its own folder" \
  grep -q -F "liblog.so.0 => /usr/lib/$multiarch/android/liblog.so.0" <<<"$ldd_out"
check "nothing unresolved" test -z "$(grep -E 'not found|undefined symbol' <<<"$ldd_out")"

# A program with only the installed jar (and itself) on its class path, and
# no java.library.path of its own.
check "a Java program on the installed jar signs and verifies" \
  "$xcheck" /usr/bin/java - -cp "$jar:$check_jar" \
  com.quenvar.trovelis.packagetest.InstalledCheck "$jnidir"
# The provider named first in a security properties file: the JDK's own list,
# each one step down.
java_security=$(dirname "$(readlink -f /usr/bin/java)")/../conf/security/java.security
{
  echo "security.provider.1=VeilSmith"
  sed -n 's/^security\.provider\.\([0-9]\+\)=\(.*\)$/\1 \2/p' "$java_security" |
    while read -r n name; do echo "security.provider.$((n + 1))=$name"; done
} >"$work/java.security"
check "the provider named in a security properties file serves Signature" \
  "$xcheck" /usr/bin/java - "-Djava.security.properties=$work/java.security" \
  -cp "$jar:$check_jar" com.quenvar.trovelis.packagetest.InstalledCheck "$jnidir" \
  --provider-configured

# The tool, from PATH, in a bare environment.
bare=(env -i "PATH=/usr/bin:/bin" "HOME=$work")
check "veilsmith is /usr/bin/veilsmith on PATH" \
  test "$("${bare[@]}" sh -c 'command -v veilsmith')" = /usr/bin/veilsmith
check "veilsmith --version" test "$("${bare[@]}" veilsmith --version)" = "veilsmith $version"
rc=0
"${bare[@]}" VEILSMITH_JAVA_OPTS=-Xcheck:jni veilsmith demo >"$work/demo.out" 2>&1 || rc=$?
cat "$work/demo.out"
check "veilsmith demo exits 0" test "$rc" -eq 0
check "every native behaved in the demo" grep -q -E '^([0-9]+) of \1 behaved$' "$work/demo.out"
check "-Xcheck:jni is quiet in the demo" \
  test -z "$(grep -F 'WARNING in native method' "$work/demo.out")"
# shellcheck disable=SC2016  # expanded by the inner bash
check "the installed completion registers for veilsmith and offers its commands" \
  bash -c 'compopt() { :; }
    source /usr/share/bash-completion/completions/veilsmith
    spec=$(complete -p veilsmith) || exit 1
    fn=${spec#*-F }
    COMP_WORDS=(veilsmith "") COMP_CWORD=1
    "${fn%% *}"
    [[ " ${COMPREPLY[*]} " == *" sign "* && " ${COMPREPLY[*]} " == *" demo "* ]]'

# Removal leaves nothing behind.
mapfile -t listed < <(dpkg -L veilsmith)
installed=0
if ! dpkg --purge veilsmith >"$work/purge.log" 2>&1; then
  cat "$work/purge.log"
  fail "dpkg --purge"
fi
check "dpkg has it gone" \
  test "$(dpkg-query -W -f='${db:Status-Status}' veilsmith 2>/dev/null || true)" != installed
for f in "${listed[@]}"; do
  [[ -f $f || -L $f ]] && fail "left behind: $f"
done

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
