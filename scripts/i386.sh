#!/usr/bin/env bash
# How this machine runs the 32-bit x86 build (preset m32), and the set-up
# that way needs.
#
#   scripts/i386.sh mode      prints "native" or "emulated", and why
#   scripts/i386.sh prepare   makes build/m32 ready for the way chosen
#   scripts/i386.sh run CMD   runs CMD as the m32 build needs it run
#
# Where the kernel runs i386 programs, the build and its suite run natively
# in build/m32, as on any x86-64 machine. Where it does not ("Exec format
# error": IA-32 emulation off), they run under qemu-user, registered for
# i386 ELF files through binfmt_misc, so that every 32-bit program the suite
# starts (test programs, javac, java and the VMs the tests start in turn)
# goes through it unchanged. qemu's 64-bit process reads ext4 directories on
# the guest's behalf and gets 64-bit offsets back, which a 32-bit readdir
# cannot hold (EOVERFLOW); so under emulation every directory that a 32-bit
# program lists is on tmpfs: the tree and its build (a copy under /dev/shm,
# with build/m32 a link to its build folder), and, in a mount namespace of
# the run's own, /tmp and the i386 JDK.
#
# VEILSMITH_I386=emulated takes the emulated way on a machine that could run
# the build natively (to try that way); the registration it makes is taken
# away when the command ends.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

jdk=/usr/lib/jvm/java-17-openjdk-i386
binfmt=/proc/sys/fs/binfmt_misc
entry=qemu-i386
interpreter=/usr/libexec/qemu-binfmt/i386-binfmt-P
# An i386 ELF executable or shared object, any OS/ABI byte: the same match
# that qemu's own registrations use for the other architectures.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# The factor by which the tests' time limits stretch under the emulator: a
# JVM start there costs 5 to 10 times what it costs natively.
timeout_factor=10

copy=/dev/shm/veilsmith-i386-$(printf '%s' "$tree" | cksum | cut -d' ' -f1)
marker=build/m32/emulated-by

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

die() {
  echo "i386.sh: $*" >&2
  exit 1
}

# A probe built with the multilib compiler; it answers once it runs and
# then waits, so that the kernel's record of what runs it can be read.
probe() {
  local dir=build/.i386-probe
  mkdir -p "$dir"
  if [ ! -x "$dir/probe" ]; then
    printf '#include <stdio.h>\nint main(void) { puts("up"); fflush(stdout); return getchar() == EOF ? 0 : 1; }\n' \
      >"$dir/probe.c"
    gcc -m32 -O1 -o "$dir/probe" "$dir/probe.c" || die "gcc -m32 cannot build a probe: is g++-multilib installed (scripts/setup.sh)?"
  fi
  local line exe
  coproc PROBE { exec "$tree/$dir/probe" 2>&1; }
  if ! read -r line <&"${PROBE[0]}" || [ "$line" != up ]; then
    wait "$PROBE_PID" 2>/dev/null || true
    echo none
    return
  fi
  exe=$(readlink "/proc/$PROBE_PID/exe" || true)
  eval "exec ${PROBE[1]}>&-"
  wait "$PROBE_PID" || true
  case "$exe" in
    */probe) echo kernel ;;
    *) echo "interpreter $exe" ;;
  esac
}

ours_registered() {
  [ -f "$binfmt/$entry" ] && grep -qx "interpreter $interpreter" "$binfmt/$entry"
}

# native | emulated, and the reason, on one line.
mode() {
  if [ "${VEILSMITH_I386:-}" = emulated ]; then
    echo "emulated (VEILSMITH_I386=emulated)"
    return
  fi
  local how
  how=$(probe)
  case "$how" in
    kernel) echo "native (the kernel runs 32-bit x86 code)" ;;
    interpreter*)
      if ours_registered; then
        # Left by a run that tried the emulated way; the kernel may run
        # the build itself.
        unregister
        how=$(probe)
        [ "$how" = kernel ] && {
          echo "native (the kernel runs 32-bit x86 code)"
          return
        }
      fi
      echo "emulated (the kernel runs no 32-bit x86 code)"
      ;;
    *) echo "emulated (the kernel runs no 32-bit x86 code)" ;;
  esac
}

unregister() {
  if ours_registered; then
    echo -1 | "${sudo_cmd[@]}" tee "$binfmt/$entry" >/dev/null
  fi
}

register() {
  [ -x "$interpreter" ] || die "$interpreter is missing: qemu-user-static from bookworm-backports (scripts/setup.sh) provides it"
  if [ ! -f "$binfmt/register" ]; then
    "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$binfmt" ||
      die "binfmt_misc cannot be mounted at $binfmt, so i386 programs cannot be handed to qemu"
  fi
  ours_registered && return
  # Another registration under the same name (an older qemu's) goes: qemu
  # before 10 crashes the i386 JVM at its first safepoint.
  [ -f "$binfmt/$entry" ] && echo -1 | "${sudo_cmd[@]}" tee "$binfmt/$entry" >/dev/null
  printf ':%s:M::%s:%s:%s:OPF' "$entry" "$magic" "$mask" "$interpreter" |
    "${sudo_cmd[@]}" tee "$binfmt/register" >/dev/null ||
    die "cannot register $interpreter for i386 programs with binfmt_misc"
}

# The tree's files, as git sees them (tracked and new, not ignored), copied
# over the last copy; the copy's build folder stays, so that a second run
# builds only what changed.
sync_copy() {
  [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] || die "/dev/shm is not tmpfs, and the emulated build needs a tmpfs folder"
  mkdir -p "$copy"
  find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
  git ls-files -z -co --exclude-standard | grep -zv '^build/' | tar -c --null -T - | tar -x -C "$copy"
  mkdir -p "$copy/build/m32" build
  if [ -d build/m32 ] && [ ! -L build/m32 ]; then
    rm -rf build/m32
  fi
  ln -sfn "$copy/build/m32" build/m32
}

prepare() {
  local how
  how=$(mode)
  echo "x86 (32-bit): $how" >&2
  case "$how" in
    native*)
      # A link left by an emulated run points into the tmpfs copy.
      [ -L build/m32 ] && rm -f build/m32
      return 0
      ;;
  esac
  register
  sync_copy
  qemu-i386-static --version | head -n 1 >"$marker"
}

# The emulated run's own mount namespace: /tmp and the JDK on tmpfs. The
# JDK's links to files in /etc stay links: a file is read, not listed.
emulated_run() {
  local qemu
  qemu=$(cat "$marker")
  local inner='
    set -e
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    mkdir /tmp/.veilsmith-jdk
    cp -a "$1" /tmp/.veilsmith-jdk/jdk
    mount --bind /tmp/.veilsmith-jdk/jdk "$1"
    shift
    cd "$1"
    shift
    exec "$@"'
  local userns=()
  [ "$(id -u)" -eq 0 ] || userns=(--user --map-current-user)
  VEILSMITH_EMULATOR="$qemu" VEILSMITH_TIMEOUT_FACTOR=$timeout_factor TMPDIR=/tmp \
    exec unshare "${userns[@]}" --mount --propagation private \
    bash -c "$inner" i386-run "$jdk" "$copy" "$@"
}

run() {
  [ $# -gt 0 ] || die "run: no command"
  if [ -L build/m32 ] && [ -f "$marker" ]; then
    if [ "${VEILSMITH_I386:-}" = emulated ] && [ -z "${VEILSMITH_I386_KEEP:-}" ]; then
      register
    fi
    emulated_run "$@"
  fi
  exec "$@"
}

case "${1:-}" in
  mode) mode ;;
  prepare) prepare ;;
  run)
    shift
    run "$@"
    ;;
  unregister) unregister ;;
  *) die "usage: scripts/i386.sh mode | prepare | run CMD... | unregister" ;;
esac
