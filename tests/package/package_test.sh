#!/usr/bin/env bash
# The Debian package, installed for real: builds it with CPack from the given
# build tree and from a plain build of the product (tests off), which must give
# the same package, and has lintian judge it; installs the build tree under a
# prefix of its own, and a build configured for /usr/local, and runs the tool
# from there; installs the package with dpkg, checks that it works with nothing
# set by hand, and purges it again. Needs root; skips (77) without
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
security=/usr/share/veilsmith/veilsmith.security
docdir=/usr/share/doc/veilsmith
jni_libraries=(libveilsmith_jni.so libveilsmith_provider_jni.so)
# The tool's own, which sets liblog's threshold in its VM and needs only liblog.
tool_library=libveilsmith_tool_jni.so
commands=(sign verify keytype hex unhex demo bench)
man_pages=(/usr/share/man/man1/veilsmith.1.gz)
for c in "${commands[@]}"; do
  man_pages+=("/usr/share/man/man1/veilsmith-$c.1.gz")
done
ours=("${jni_libraries[@]/#/$jnidir/}" "$jnidir/$tool_library" "$privdir/libveilsmith.so" "$privdir/libklog_host.so"
  "$privdir" "$jar" "/usr/share/java/veilsmith-$version.jar" /usr/share/java/veilsmith-tool.jar
  "/usr/share/java/veilsmith-tool-$version.jar" /usr/bin/veilsmith
  /usr/share/bash-completion/completions/veilsmith "$docdir/copyright" "$docdir/changelog.gz"
  "$security" /usr/share/lintian/overrides/veilsmith "${man_pages[@]}")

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
  "libpicocli-java" "libgoogle-gson-java"; do
  check "depends on $want" grep -q -F -- "$want" <<<"$depends"
done

# lintian: no error, and every warning left is one that docs/packaging.md gives
# a reason for (as `tag`). Overridden tags are listed in the package's override
# file, whose reasons are there too.
lintian_out=$(lintian "$deb" 2>/dev/null || true)
echo "lintian: ${lintian_out:-(nothing)}"
check "lintian reports no error" test -z "$(grep '^E: ' <<<"$lintian_out")"
while read -r tag; do
  [[ -n $tag ]] || continue
  check "docs/packaging.md gives the reason for lintian's $tag" \
    grep -q -F -- "\`$tag\`" "$source_dir/docs/packaging.md"
done < <(sed -n 's/^W: [^ ]*: \([^ ]*\).*/\1/p' <<<"$lintian_out" | sort -u)
while read -r tag; do
  check "docs/packaging.md gives the reason for the override of $tag" \
    grep -q -F -- "\`$tag\`" "$source_dir/docs/packaging.md"
done < <(sed -n 's/^veilsmith: \([^ ]*\).*/\1/p' "$source_dir/packaging/lintian-overrides")
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/veilsmith/changelog.gz |
  gzip -dc | sed -n '1s/^veilsmith (\([^)]*\)).*/\1/p')
check "the changelog's last entry is this version ($changelog_version)" \
  test "$changelog_version" = "$version"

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

# --- Installed trees outside the package, with nothing of ours in /usr: the
# launcher, reached through a symbolic link elsewhere, runs the demo on the
# jars and the libraries beside it.
# A java that writes down what it was given, so that the folders the launcher
# chose can be checked, then runs the real one.
real_java=$(readlink -f /usr/bin/java)
cat >"$work/recording_java" <<WRAP
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$work/java.args"
exec "$real_java" "\$@"
WRAP
chmod +x "$work/recording_java"
runpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
# check_tree LABEL ROOT LIBDIR: the tree installed at ROOT, its libraries in
# ROOT/LIBDIR.
check_tree() {
  local label=$1 root=$2 lib=$2/$3 f rc entry library_path class_path entries
  for f in "$root/bin/veilsmith" "${jni_libraries[@]/#/$lib/jni/}" "$lib/jni/$tool_library" \
    "$lib/veilsmith/libveilsmith.so" "$lib/veilsmith/libklog_host.so" \
    "$root/share/java/veilsmith.jar" "$root/share/java/veilsmith-$version.jar" \
    "$root/share/java/veilsmith-tool.jar" "$root/share/java/veilsmith-tool-$version.jar" \
    "$root/share/bash-completion/completions/veilsmith" "$root/share/veilsmith/veilsmith.security" \
    "$root/share/doc/veilsmith/copyright" "$root/share/man/man1/veilsmith-sign.1.gz"; do
    check "$label: installed ${f#"$root/"}" test -f "$f"
  done
  # shellcheck disable=SC2016  # $ORIGIN is the loader's, not the shell's
  for f in "${jni_libraries[@]}"; do
    check "$label: RUNPATH of $f" \
      test "$(runpath "$lib/jni/$f")" = "\$ORIGIN/../veilsmith:$libdir/android"
  done
  check "$label: RUNPATH of $tool_library" test "$(runpath "$lib/jni/$tool_library")" = "$libdir/android"
  check "$label: the launcher names no folder of the build tree" \
    test -z "$(grep -F -e "$build" -e "$plain" "$root/bin/veilsmith")"
  mkdir -p "$work/elsewhere-$label"
  ln -sf "$root/bin/veilsmith" "$work/elsewhere-$label/veilsmith"
  rc=0
  env -i "PATH=/usr/bin:/bin" "HOME=$work" "JAVA=$work/recording_java" \
    VEILSMITH_JAVA_OPTS=-Xcheck:jni "$work/elsewhere-$label/veilsmith" demo \
    >"$work/$label-demo.out" 2>&1 || rc=$?
  cat "$work/$label-demo.out"
  check "$label: veilsmith demo exits 0" test "$rc" -eq 0
  check "$label: every native behaved in the demo" \
    grep -q -E '^([0-9]+) of \1 behaved$' "$work/$label-demo.out"
  check "$label: -Xcheck:jni is quiet in the demo" \
    test -z "$(grep -F 'WARNING in native method' "$work/$label-demo.out")"
  library_path=$(sed -n 's/^-Djava\.library\.path=//p' "$work/java.args")
  check "$label: the launcher loads the natives from the tree ($library_path)" \
    test "$(readlink -f "$library_path")" = "$(readlink -f "$lib/jni")"
  class_path=$(grep -A1 -x -- -cp "$work/java.args" | tail -1)
  IFS=: read -r -a entries <<<"$class_path"
  for entry in "${entries[@]}"; do
    case $(basename "$entry") in
      picocli.jar | gson.jar)
        check "$label: from the system: $entry" test "$entry" = "/usr/share/java/$(basename "$entry")" ;;
      *) check "$label: class path entry in the tree: $entry" \
        test "$(dirname "$(readlink -f "$entry")")" = "$(readlink -f "$root/share/java")" ;;
    esac
  done
  check "$label: a Java program on the tree's jar loads the tree's libraries" \
    "$xcheck" /usr/bin/java "$lib/jni" -cp "$root/share/java/veilsmith.jar:$check_jar" \
    com.quenvar.trovelis.packagetest.InstalledCheck "$(readlink -f "$lib")"
}

# The build tree (made for /usr) installed under a prefix given to the install,
# which keeps the multiarch library folder.
prefix=$work/prefix
run_logged "$work/prefix-install.log" "$cmake" --install "$build" --prefix "$prefix"
check_tree prefix "$prefix" "lib/$multiarch"
# A build configured for /usr/local installs there, not in /usr (staged under
# DESTDIR): its folders are GNUInstallDirs' for that prefix.
run_logged "$work/local-configure.log" "$cmake" -S "$source_dir" -B "$plain" \
  -DCMAKE_INSTALL_PREFIX=/usr/local
run_logged "$work/local-build.log" "$cmake" --build "$plain" -j "$(nproc)"
local_libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$plain/CMakeCache.txt")
DESTDIR=$work/dest run_logged "$work/local-install.log" "$cmake" --install "$plain"
check "a build for /usr/local puts nothing elsewhere" \
  test "$(ls -A "$work/dest")" = usr -a "$(ls -A "$work/dest/usr")" = local
check_tree local "$work/dest/usr/local" "$local_libdir"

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
check "the JNI folder holds nothing of ours but the JNI libraries" \
  test "$(dpkg -L veilsmith | grep "^$jnidir/" | sort)" = "$(printf "$jnidir/%s\n" "${jni_libraries[@]}" "$tool_library" | sort)"

# RUNPATH: the package's private folder relative to the JNI library, and
# Debian's log library's folder; nothing of the build tree, no empty entry
# (which would mean the current directory).
for jni in "${jni_libraries[@]}"; do
  # shellcheck disable=SC2016  # $ORIGIN is the loader's, not the shell's
  check "RUNPATH of $jni" \
    test "$(runpath "$jnidir/$jni")" = "\$ORIGIN/../veilsmith:$libdir/android"
  ldd_out=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd -r "$jnidir/$jni" 2>&1)
  echo "$ldd_out"
  for lib in libveilsmith.so libklog_host.so; do
    found=$(sed -n "s|^[[:space:]]*$lib => \(/[^ ]*\) .*|\1|p" <<<"$ldd_out")
    check "$jni finds $lib in the package's own folder ($found)" \
      test -n "$found" -a "$(readlink -f "$found")" = "$privdir/$lib"
  done
  check "$jni finds liblog in its own folder" \
    grep -q -F "liblog.so.0 => /usr/lib/$multiarch/android/liblog.so.0" <<<"$ldd_out"
  check "$jni: nothing unresolved" test -z "$(grep -E 'not found|undefined symbol' <<<"$ldd_out")"
done
check "RUNPATH of $tool_library" test "$(runpath "$jnidir/$tool_library")" = "$libdir/android"
ldd_out=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd -r "$jnidir/$tool_library" 2>&1)
check "$tool_library finds liblog in its own folder, and nothing unresolved" \
  test -z "$(grep -E 'not found|undefined symbol' <<<"$ldd_out")" -a \
  -n "$(grep -F "liblog.so.0 => /usr/lib/$multiarch/android/liblog.so.0" <<<"$ldd_out")"
for lib in libveilsmith.so libklog_host.so; do
  check "no RUNPATH in $lib" test -z "$(runpath "$privdir/$lib")"
done

# A program with only the installed jar (and itself) on its class path, and
# no java.library.path of its own.
check "a Java program on the installed jar signs and verifies" \
  "$xcheck" /usr/bin/java - -cp "$jar:$check_jar" \
  com.quenvar.trovelis.packagetest.InstalledCheck "$libdir"
# The security properties file that the package ships names the provider
# first and the JDK's own list, each one step down, and serves Signature.
java_security=$(dirname "$(readlink -f /usr/bin/java)")/../conf/security/java.security
{
  echo "security.provider.1=VeilSmith"
  sed -n 's/^security\.provider\.\([0-9]\+\)=\(.*\)$/\1 \2/p' "$java_security" |
    while read -r n name; do echo "security.provider.$((n + 1))=$name"; done
} >"$work/java.security"
check "$security is VeilSmith and then the JDK's list" \
  diff <(grep -v '^#' "$security") "$work/java.security"
check "the provider named in $security serves Signature" \
  "$xcheck" /usr/bin/java - "-Djava.security.properties=$security" \
  -cp "$jar:$check_jar" com.quenvar.trovelis.packagetest.InstalledCheck "$libdir" \
  --provider-configured

man_has_sections() {
  gzip -dc "$1" | grep -q '^\.SH NAME' && gzip -dc "$1" | grep -q '^\.SH DESCRIPTION'
}
# Every command that the tool's help lists has its page.
while read -r c; do
  check "the package has a man page for veilsmith $c" test -f "/usr/share/man/man1/veilsmith-$c.1.gz"
done < <(veilsmith --help | sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\) .*/\1/p' | grep -v -x help)
# The man pages: man finds each by name and formats it without a warning.
for page in "${man_pages[@]}"; do
  name=$(basename "$page" .1.gz)
  check "man finds $name" test "$(man -w "$name" 2>/dev/null)" = "$page"
  check "man formats $name without a warning" \
    test -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
  check "$name has a NAME and a DESCRIPTION" man_has_sections "$page"
done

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
