#!/usr/bin/env bash
# The arm builds and their suites: arm64-v8a (aarch64) and armeabi-v7a
# (armhf), cross-built by clang against Debian's multiarch packages and run,
# with each architecture's own OpenJDK 17 from Debian, under qemu-user through
# binfmt_misc (natively where the host is that architecture).
#
#   scripts/test-arm.sh [arm64|armhf|all] [--quick]
#   scripts/test-arm.sh --setup      packages and binfmt_misc only, for both
#
# --quick runs CI's share of each build: the crypto library's tests, the
# natives' unit and fault tests, the facade's JUnit run in a real VM (the eight
# natives end to end) and the provider's real-VM run (Wycheproof and the
# cross-verification with the JDK's providers among its classes). Without it
# every suite of the build runs. It installs what is missing (apt-get through
# sudo when not root) and does nothing that is already done; the last lines
# name each test that did not run, with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

abis=()
quick=0
setup_only=0
for arg in "$@"; do
  case "$arg" in
    arm64 | armhf) abis+=("$arg") ;;
    all) abis+=(arm64 armhf) ;;
    --quick) quick=1 ;;
    --setup) setup_only=1 ;;
    -h | --help)
      sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "test-arm.sh: unknown argument '$arg' (arm64, armhf, all, --quick, --setup)" >&2
      exit 2
      ;;
  esac
done
[ ${#abis[@]} -gt 0 ] || abis=(arm64 armhf)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

declare -A triple=([arm64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)
declare -A qemu_name=([arm64]=aarch64 [armhf]=arm)
declare -A machine=([arm64]=aarch64 [armhf]=armv7l)

# --- Packages: the x86 side first (scripts/setup.sh, which also brings
# qemu-user 10 from bookworm-backports), then what each arm build adds.
scripts/setup.sh

host_packages=(clang-14 lld-14 python3)
arch_packages=(libc6-dev libstdc++-12-dev libgcc-12-dev libssl-dev android-liblog-dev
  openjdk-17-jdk-headless)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

need_update=0
want=()
for p in "${host_packages[@]}"; do installed "$p" || want+=("$p"); done
for abi in "${abis[@]}"; do
  if [ "$(dpkg --print-architecture)" != "$abi" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx "$abi"; then
      "${sudo_cmd[@]}" dpkg --add-architecture "$abi"
      need_update=1
    fi
  fi
  for p in "${arch_packages[@]}"; do installed "$p:$abi" || want+=("$p:$abi"); done
done
emulated_abis=()
for abi in "${abis[@]}"; do
  [ "$(uname -m)" = "${machine[$abi]}" ] || [ "$(uname -m)-$abi" = aarch64-arm64 ] ||
    emulated_abis+=("$abi")
done
if [ ${#want[@]} -gt 0 ]; then
  echo "test-arm.sh: installing ${want[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${want[@]}"
elif [ "$need_update" = 1 ]; then
  "${sudo_cmd[@]}" apt-get update -q
fi

# --- binfmt_misc: the kernel hands an arm program to qemu. Only the two arm
# entries are registered here; every other entry stays as it is.
binfmt=/proc/sys/fs/binfmt_misc
register_binfmt() {
  local name=qemu-${qemu_name[$1]}
  if [ ! -e "$binfmt/register" ]; then
    "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
  fi
  if [ ! -e "$binfmt/$name" ]; then
    "${sudo_cmd[@]}" tee "$binfmt/register" <"/usr/lib/binfmt.d/$name.conf" >/dev/null
  elif ! grep -qx enabled "$binfmt/$name"; then
    echo 1 | "${sudo_cmd[@]}" tee "$binfmt/$name" >/dev/null
  fi
}

if [ "$setup_only" = 1 ]; then
  for abi in "${emulated_abis[@]}"; do register_binfmt "$abi"; done
  exit 0
fi

# --- Each ABI: configure, build, run.
jobs=$(nproc)
summary=()
ways=()
failed=0
tmp_root=/dev/shm/veilsmith-$(id -u)-$(printf %s "$tree" | sha256sum | cut -c1-12)
mkdir -p "$tmp_root"

# Runs a command where /tmp, the ABI's JDK and /etc/java-17-openjdk are tmpfs
# (copies of the same files, bound over the same paths), in a mount namespace
# that ends with it; the command runs as the caller.
# shellcheck disable=SC2317  # called through the run array
tmpfs_view() {
  local abi=$1 jdk_real view=$tmp_root/view stamp
  shift
  jdk_real=$(readlink -f "/usr/lib/jvm/java-17-openjdk-$abi")
  stamp="$(dpkg-query -W -f='${Version}' "openjdk-17-jre-headless:$abi") $jdk_real"
  if [ "$(cat "$view/stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$view"
    mkdir -p "$view"
    cp -a "$jdk_real" "$view/jdk"
    cp -a /etc/java-17-openjdk "$view/etc-java"
    echo "$stamp" >"$view/stamp"
  fi
  local as_caller=()
  if [ "$(id -u)" -ne 0 ]; then
    as_caller=(setpriv "--reuid=$(id -u)" "--regid=$(id -g)" --init-groups
      env "PATH=$PATH" "HOME=$HOME" "USER=${USER:-}" "LANG=${LANG:-C.UTF-8}")
  fi
  # shellcheck disable=SC2016  # the inner script's own arguments
  "${sudo_cmd[@]}" unshare --mount --propagation private bash -c '
    set -e
    mount -t tmpfs -o mode=1777 veilsmith-tmp /tmp
    mount --bind "$1" "$2"
    mount --bind "$3" /etc/java-17-openjdk
    shift 3
    exec "$@"' tmpfs_view "$view/jdk" "$jdk_real" "$view/etc-java" "${as_caller[@]}" "$@"
}

for abi in "${abis[@]}"; do
  jdk=/usr/lib/jvm/java-17-openjdk-$abi
  echo "== $abi: ${triple[$abi]}" >&2
  if [[ " ${emulated_abis[*]} " == *" $abi "* ]]; then
    register_binfmt "$abi"
    way="cross-built by clang-14 for ${triple[$abi]}, run under $(qemu-"${qemu_name[$abi]}" --version |
      head -1) through binfmt_misc ($(sed -n 's/^interpreter //p' "$binfmt/qemu-${qemu_name[$abi]}"))"
  else
    way="built by clang-14 for ${triple[$abi]} and run natively"
  fi
  if ! version=$("$jdk/bin/java" -version 2>&1 | head -1); then
    summary+=("$abi: every suite: the $abi JVM does not start: $version")
    failed=1
    continue
  fi
  way+=", JVM: $version ($jdk)"

  # A 32-bit program under qemu-user gets EOVERFLOW from readdir on ext4 (the
  # kernel hands the 64-bit emulator 64-bit directory offsets, which glibc
  # cannot give a 32-bit program), and the JVM lists folders of its own
  # (jmods, the policy files), javac the source folders, JUnit its temporary
  # ones. The 32-bit build works on a copy of the tree on tmpfs, where every
  # offset fits, and its tests see /tmp, the JDK and the JDK's /etc folder on
  # tmpfs too, in a mount namespace of their own (tmpfs_view below).
  src=$tree
  view=0
  if [ "$abi" = armhf ] && [[ " ${emulated_abis[*]} " == *" $abi "* ]]; then
    if [ "$(stat -f -c %T "$tree")" != tmpfs ]; then
      src=$tmp_root/src
      mkdir -p "$src"
      find "$src" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
      tar -C "$tree" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
      way+=", tree copied to $src (tmpfs)"
    fi
    view=1
    way+=", tests in a mount namespace with /tmp, $jdk and /etc/java-17-openjdk on tmpfs"
  fi

  # Configure and build errors are shown as they come.
  if ! (cd "$src" && cmake --preset "$abi" >"$tmp_root/$abi.configure.log" 2>&1); then
    cat "$tmp_root/$abi.configure.log" >&2
    summary+=("$abi: every suite: configure failed (above)")
    failed=1
    continue
  fi
  if ! (cd "$src" && cmake --build --preset "$abi" -j "$jobs"); then
    summary+=("$abi: every suite: the build failed (above)")
    failed=1
    continue
  fi

  # OpenSSL learns an arm CPU's features partly by running instructions under
  # a SIGILL handler of its own, which it swaps in and back while libcrypto
  # starts; -Xcheck:jni's periodic check of the VM's handlers may fall in that
  # window and print "Warning: SIGILL handler modified!" into a child VM's
  # output, more often the slower the CPU. The features that OpenSSL detects
  # here are handed to it in OPENSSL_armcap, which it then takes instead of
  # probing: the same code paths, and no window.
  probe=$tmp_root/$abi.armcap
  printf '%s\n' '#include <openssl/crypto.h>' '#include <stdio.h>' '#include <string.h>' \
    'int main(void) {' '  const char* at = strstr(OpenSSL_version(OPENSSL_CPU_INFO), "armcap=");' \
    '  if (at == NULL) return 1;' '  at += 7;' \
    '  printf("%.*s\n", (int)strcspn(at, " "), at);' '  return 0;' '}' >"$probe.c"
  clang-14 --target="${triple[$abi]}" -fuse-ld=lld "$probe.c" -lcrypto -o "$probe"
  armcap=$(env -u OPENSSL_armcap "$probe")
  way+=", OPENSSL_armcap=$armcap as OpenSSL detects it"
  ways+=("$abi: $way")
  echo "$abi: $way" >&2

  selection=()
  if [ "$quick" = 1 ]; then
    picked=$(cd "$src" && tests/emulated_share.sh "$abi")
    selection=(-I "$picked")
    all=$(cd "$src" && ctest --preset "$abi" -N | sed -n 's/^Total Tests: //p')
    outside=$((all - $(tr ',' '\n' <<<"${picked#0,0,0,}" | grep -c .)))
    summary+=("$abi: $outside tests outside the quick share: run without --quick for them")
  fi
  build=$src/build/$abi
  start=$SECONDS
  # Now and then a JVM under qemu-user spins and never ends (one in some
  # thousands, and it runs in seconds when started again): under the emulator
  # a test that times out runs once more, as in the emulated 32-bit x86 run.
  if [[ " ${emulated_abis[*]} " == *" $abi "* ]]; then
    selection+=(--repeat after-timeout:2)
  fi
  run=(env "OPENSSL_armcap=$armcap" ctest --preset "$abi" -j "$jobs" "${selection[@]}")
  [ "$view" = 0 ] || run=(tmpfs_view "$abi" "${run[@]}")
  if ! (cd "$src" && "${run[@]}"); then
    failed=1
  fi
  echo "$abi: ctest took $((SECONDS - start)) s" >&2
  while IFS= read -r line; do
    [ -z "$line" ] || summary+=("$abi: $line (left out when configured)")
  done <"$build/left_out.txt"
  while IFS= read -r line; do
    summary+=("$abi: $line")
  done < <(tests/skip_report.py "$build/Testing/Temporary/LastTest.log")
done

echo
echo "How each ABI ran:"
printf '  %s\n' "${ways[@]}"
echo "Did not run:"
if [ ${#summary[@]} -eq 0 ]; then
  echo "  nothing"
else
  printf '  %s\n' "${summary[@]}"
fi
exit "$failed"
