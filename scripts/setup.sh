#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine.
# Runs as root (or through sudo); does nothing that is already done.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  g++-multilib clang clang-14 libclang-rt-14-dev llvm-14 clang-tidy clang-format
  openjdk-17-jdk-headless openjdk-17-jdk-headless:i386 junit5 libbcprov-java
  libpicocli-java libgoogle-gson-java
  libssl-dev libssl-dev:i386 openssl
  android-liblog-dev android-liblog-dev:i386 android-libcutils-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libbenchmark-dev:i386 nlohmann-json3-dev
  gnuplot-nox dpkg-dev fakeroot valgrind help2man lintian
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  missing=(update-needed)
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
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
