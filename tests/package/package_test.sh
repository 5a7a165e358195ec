#!/usr/bin/env bash
# The Debian package, installed for real: builds it with CPack from the given
# build tree and from a plain build of the product (tests off), which must give
# the same package; installs the build tree under a prefix of its own and runs
# the tool from there; installs the package with dpkg, checks that it works
# with nothing set by hand, and purges it again. Needs root; skips (77) without
# it, and when veilsmith is installed already, so that the machine is left as
# it was found.
#
#   package_test.sh BUILD_DIR CHECK_JAR MULTIARCH VERSION XCHECK_RUN SOURCE_DIR CMAKE
set -euo pipefail

usage="usage: package_test.sh BUILD_DIR CHECK_JAR MULTIARCH VERSION XCHECK_RUN SOURCE_DIR CMAKE"
build=${1:?$usage}
check_jar=${2:?$usage}
multiarch=${3:?$usage}
version=${4:?$usage}
xcheck=${5:?$usage}
source_dir=${6:?$usage}
cmake=${7:?$usage}
cpack=$(dirname "$cmake")/cpack

libdir=/usr/lib/$multiarch
jnidir=$libdir/jni
privdir=$libdir/veilsmith
jar=/usr/share/java/veilsmith.jar
ours=("$jnidir/libveilsmith_jni.so" "$privdir/libveilsmith.so" "$privdir/libklog_host.so"
  "$privdir" "$jar" /usr/share/java/veilsmith-tool.jar /usr/bin/veilsmith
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

# shellcheck source=../checks.sh
source "$(dirname "$0")/../checks.sh"
run_logged() {  # run_logged LOG COMMAND...: the log only when the command fails
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; echo "FAIL: $*"; exit 1; }
}
single_deb() {  # single_deb FOLDER: the one package CPack made there
  local debs=("$1"/*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: cpack made ${debs[*]}"; exit 1; }
  echo "${debs[0]}"
}

run_logged "$work/cpack.log" "$cpack" --config "$build/CPackConfig.cmake" -B "$work/cpack"
deb=$(single_deb "$work/cpack")
check "the package is veilsmith_${version}_amd64.deb" test "$(basename "$deb")" = "veilsmith_${version}_amd64.deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for want in "libssl3" "android-liblog" "openjdk-17-jre-headless | java17-runtime-headless" \
  "libpicocli-java"; do
  check "depends on $want" grep -q -F -- "$want" <<<"$depends"
done

# --- A plain build of the product alone, as a user without the presets makes
# it, packaged in its own folder: the same files with the same modes and owners,
# the same control fields (but the installed size, which debug information
# with other build paths may move by a kilobyte).
plain=$work/plain
run_logged "$work/plain-configure.log" "$cmake" -S "$source_dir" -B "$plain" \
  -DVEILSMITH_WITH_TESTS=OFF
run_logged "$work/plain-build.log" "$cmake" --build "$plain" -j "$(nproc)"
# shellcheck disable=SC2016  # expanded by the inner bash
run_logged "$work/plain-cpack.log" bash -c 'cd "$1" && "$2" -G DEB' - "$plain" "$cpack"
plain_deb=$(single_deb "$plain")
contents() { dpkg-deb -c "$1" | awk '{ print $1, $2, $NF }' | sort; }
fields() { dpkg-deb -f "$1" | grep -v '^Installed-Size:'; }
check "a plain build's package has the same name" \
  test "$(basename "$plain_deb")" = "$(basename "$deb")"
check "a plain build's package holds the same files" \
  diff <(contents "$deb") <(contents "$plain_deb")
check "a plain build's package has the same control fields" \
  diff <(fields "$deb") <(fields "$plain_deb")
check "a plain build writes the bash completion" test -s "$plain/completion/veilsmith"
# picocli's generator must fail the build when it fails, and leave the old
# script whole: an empty tool jar, which it cannot load the command from,
# makes it fail.
tool_jar=$plain/java/veilsmith-tool.jar
cp "$tool_jar" "$work/tool.jar"
cp "$plain/completion/veilsmith" "$work/completion"
: >"$tool_jar"
completion_builds() {
  "$cmake" --build "$plain" --target veilsmith_completion >"$work/plain-completion.log" 2>&1
}
completion_fails() { ! completion_builds; }
check "a failing completion generator fails the build" completion_fails
check "the old completion stays whole" cmp -s "$plain/completion/veilsmith" "$work/completion"
cp "$work/tool.jar" "$tool_jar"
check "the completion is made again once the generator can load the tool" completion_builds

# --- The build tree installed under a prefix of its own, with nothing of
# ours in /usr: the launcher, reached through a symbolic link elsewhere, runs
# the demo on the jars and the libraries beside it.
prefix=$work/prefix
run_logged "$work/prefix-install.log" "$cmake" --install "$build" --prefix "$prefix"
prefix_lib=$prefix/lib/$multiarch
for f in "$prefix/bin/veilsmith" "$prefix_lib/jni/libveilsmith_jni.so" \
  "$prefix_lib/veilsmith/libveilsmith.so" "$prefix_lib/veilsmith/libklog_host.so" \
  "$prefix/share/java/veilsmith.jar" "$prefix/share/java/veilsmith-tool.jar" \
  "$prefix/share/bash-completion/completions/veilsmith"; do
  check "installed under the prefix: ${f#"$prefix/"}" test -f "$f"
done
check "the prefix's launcher names no folder of the build tree" \
  test -z "$(grep -F "$build" "$prefix/bin/veilsmith")"
mkdir "$work/elsewhere"
ln -s "$prefix/bin/veilsmith" "$work/elsewhere/veilsmith"
# A java that writes down what it was given, so that the folders the launcher
# chose can be checked, then runs the real one.
real_java=$(readlink -f /usr/bin/java)
cat >"$work/recording_java" <<WRAP
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$work/java.args"
exec "$real_java" "\$@"
WRAP
chmod +x "$work/recording_java"
rc=0
env -i "PATH=/usr/bin:/bin" "HOME=$work" "JAVA=$work/recording_java" \
  VEILSMITH_JAVA_OPTS=-Xcheck:jni "$work/elsewhere/veilsmith" demo >"$work/prefix-demo.out" 2>&1 ||
  rc=$?
cat "$work/prefix-demo.out"
check "the prefix's veilsmith demo exits 0" test "$rc" -eq 0
check "every native behaved in the prefix's demo" \
  grep -q -E '^([0-9]+) of \1 behaved$' "$work/prefix-demo.out"
check "-Xcheck:jni is quiet in the prefix's demo" \
  test -z "$(grep -F 'WARNING in native method' "$work/prefix-demo.out")"
library_path=$(sed -n 's/^-Djava\.library\.path=//p' "$work/java.args")
check "the prefix's launcher loads the natives from the prefix ($library_path)" \
  test "$(readlink -f "$library_path")" = "$(readlink -f "$prefix_lib/jni")"
class_path=$(grep -A1 -x -- -cp "$work/java.args" | tail -1)
IFS=: read -r -a entries <<<"$class_path"
for entry in "${entries[@]}"; do
  case $(basename "$entry") in
    picocli.jar | gson.jar) check "from the system: $entry" test "$entry" = "/usr/share/java/$(basename "$entry")" ;;
    *) check "class path entry in the prefix: $entry" \
      test "$(readlink -f "$entry")" = "$(readlink -f "$prefix/share/java")/$(basename "$entry")" ;;
  esac
done
check "a Java program on the prefix's jar loads the prefix's libraries" \
  "$xcheck" /usr/bin/java "$prefix_lib/jni" -cp "$prefix/share/java/veilsmith.jar:$check_jar" \
  com.quenvar.trovelis.packagetest.InstalledCheck "$(readlink -f "$prefix_lib")"

# --- The package, installed. The folders that it brings and that dpkg must
# take away again are those that do not exist yet.
mapfile -t package_dirs < <(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { sub(/^\./, "", $NF); sub(/\/$/, "", $NF); print $NF }')
new_dirs=()
for d in "${package_dirs[@]}"; do
  [[ -n $d && ! -e $d ]] && new_dirs+=("$d")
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
  check "installed: $f" test -e "$f"
done
check "the JNI folder holds nothing of ours but the JNI library" \
  test "$(dpkg -L veilsmith | grep "^$jnidir/")" = "$jnidir/libveilsmith_jni.so"

# RUNPATH: the package's private folder relative to the JNI library, and
# Debian's log library's folder; nothing of the build tree, no empty entry
# (which would mean the current directory).
runpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
# shellcheck disable=SC2016  # $ORIGIN is the loader's, not the shell's
check "RUNPATH of libveilsmith_jni.so" \
  test "$(runpath "$jnidir/libveilsmith_jni.so")" = "\$ORIGIN/../veilsmith:$libdir/android"
for lib in libveilsmith.so libklog_host.so; do
  check "no RUNPATH in $lib" test -z "$(runpath "$privdir/$lib")"
done
ldd_out=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd -r "$jnidir/libveilsmith_jni.so" 2>&1)
echo "$ldd_out"
for lib in libveilsmith.so libklog_host.so; do
  found=$(sed -n "s|^[[:space:]]*$lib => \(/[^ ]*\) .*|\1|p" <<<"$ldd_out")
  check "$lib is found in the package's own folder ($found)" \
    test -n "$found" -a "$(readlink -f "$found")" = "$privdir/$lib"
done
check "liblog is found in its own folder" \
  grep -q -F "liblog.so.0 => /usr/lib/$multiarch/android/liblog.so.0" <<<"$ldd_out"
check "nothing unresolved" test -z "$(grep -E 'not found|undefined symbol' <<<"$ldd_out")"

# A program with only the installed jar (and itself) on its class path, and
# no java.library.path of its own.
check "a Java program on the installed jar signs and verifies" \
  "$xcheck" /usr/bin/java - -cp "$jar:$check_jar" \
  com.quenvar.trovelis.packagetest.InstalledCheck "$libdir"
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
  -cp "$jar:$check_jar" com.quenvar.trovelis.packagetest.InstalledCheck "$libdir" \
  --provider-configured

# The tool, from PATH, in a bare environment.
bare=(env -i "PATH=/usr/bin:/bin" "HOME=$work")
check "veilsmith is /usr/bin/veilsmith on PATH" \
  test "$("${bare[@]}" sh -c 'command -v veilsmith')" = /usr/bin/veilsmith
check "veilsmith --version" test "$("${bare[@]}" veilsmith --version | head -1)" = "veilsmith $version"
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
for d in "${new_dirs[@]+"${new_dirs[@]}"}"; do
  [[ -e $d ]] && fail "folder left behind: $d"
done
check "the package brought a folder of its own, and took it away: $privdir" \
  grep -q -x -F "$privdir" <(printf '%s\n' "${new_dirs[@]+"${new_dirs[@]}"}")

finish
