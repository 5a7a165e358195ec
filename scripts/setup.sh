#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine.
# Runs as root (or through sudo); does nothing that is already done.
#
#   scripts/setup.sh        everything the tests need
#   scripts/setup.sh demo   only what the x86-64 tool and its demo need
set -euo pipefail

# The x86-64 product and the command-line tool (with its man pages).
demo_packages=(
  build-essential cmake ninja-build pkg-config
  openjdk-17-jdk-headless libpicocli-java libgoogle-gson-java
  libssl-dev android-liblog-dev android-libcutils-dev help2man
)

if [ "${1:-}" = demo ]; then
  need=()
  for p in "${demo_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && exit 0
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "setup: installing, for the demo: ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  exec "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${need[@]}"
fi

packages=(
  "${demo_packages[@]}" git python3
  g++-multilib clang clang-14 libclang-rt-14-dev llvm-14 clang-tidy clang-format
  openjdk-17-jdk-headless:i386 junit5 libbcprov-java
  libssl-dev:i386 openssl android-liblog-dev:i386
  googletest libgtest-dev libgmock-dev libbenchmark-dev libbenchmark-dev:i386 nlohmann-json3-dev
  gnuplot-nox dpkg-dev fakeroot valgrind lintian
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# qemu-user runs the 32-bit x86 build where the kernel runs no 32-bit code
# (scripts/i386.sh) and the arm builds everywhere (scripts/test-arm.sh). It
# comes from bookworm-backports: bookworm's own 7.2 runs a plain i386 program
# but crashes the i386 JVM at its first safepoint.
backports=(qemu-user qemu-user-binfmt)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture to dpkg, for the 32-bit x86 build" >&2
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  missing=(update-needed)
fi
if ! grep -rqs '^Suites:.*bookworm-backports\|bookworm-backports main' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "setup: adding Debian's bookworm-backports to apt's sources, for qemu-user 10" >&2
  printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' \
    'Suites: bookworm-backports' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
  missing+=(update-needed)
fi
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
old_qemu=0
for p in "${backports[@]}"; do
  if ! installed "$p" ||
    dpkg --compare-versions "$(dpkg-query -W -f='${Version}' "$p" | sed 's/^[0-9]*://')" lt 10; then
    old_qemu=1
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
if [ "$old_qemu" = 1 ]; then
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends -t bookworm-backports "${backports[@]}"
fi
