#!/usr/bin/env bash
# Every test: install what is missing, build each configuration (x86-64 and
# 32-bit x86, each with the Java side on a JDK of its word size,
# AddressSanitizer + UBSan, ThreadSanitizer, libFuzzer), then run them all
# through one ctest run of the default build, whose suite.* tests run the
# other builds' ctest suites.
#
#   scripts/test.sh [--all] [ctest arguments...]
#
# The 32-bit x86 build runs natively where the kernel runs 32-bit code, and
# under qemu-user where it does not (scripts/i386.sh); the arm64 and armhf
# builds run under qemu-user (scripts/test-arm.sh). Under an emulator CI runs a
# share of a build's suites (tests/emulated_share.sh), and --all runs every
# one. The closing lines say how each ABI ran and what did not run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --all ]; then
  export VEILSMITH_EMULATED_SUITES=all
  shift
fi

scripts/setup.sh
mkdir -p build
log_dir=build/logs
mkdir -p "$log_dir"

i386_way=$(scripts/i386.sh mode)
if [ "${VEILSMITH_I386:-}" = emulated ]; then
  # Taken on a machine that runs the build natively: the registration goes
  # with this run.
  trap 'scripts/i386.sh unregister' EXIT
fi
scripts/i386.sh prepare

# The arm builds' share (or all of them, with --all) runs on every machine: on
# two cores the two shares take about 21 minutes of CI's hour, beside the rest.
# VEILSMITH_ARM=off leaves them out (scripts/test-arm.sh runs them alone).
cores=$(nproc)
arm=${VEILSMITH_ARM:-on}
if [ "$arm" = on ]; then
  scripts/test-arm.sh --setup
fi

# A configure or build that fails shows its own output and stops the run.
step() {
  local name=$1
  shift
  if ! "$@" >"$log_dir/$name.log" 2>&1; then
    cat "$log_dir/$name.log" >&2
    echo "test.sh: $name failed (its output is above and in $log_dir/$name.log)" >&2
    exit 1
  fi
}

jobs=$cores
for preset in m32 asan tsan fuzz default; do
  echo "== build: $preset" >&2
  extra=()
  # The default build also runs the other builds' suites, lint, and the
  # benchmarks once in their few-second mode (which asserts nothing on speed).
  if [ "$preset" = default ]; then
    extra=(-DVEILSMITH_WITH_TESTS=ON -DVEILSMITH_WITH_SUITES=ON -DVEILSMITH_WITH_BENCHMARKS=ON)
    if [ "$arm" = on ]; then extra+=(-DVEILSMITH_WITH_ARM_SUITES=ON); else extra+=(-DVEILSMITH_WITH_ARM_SUITES=OFF); fi
  fi
  run=()
  [ "$preset" = m32 ] && run=(scripts/i386.sh run)
  step "configure-$preset" "${run[@]}" cmake --preset "$preset" "${extra[@]}"
  if ! "${run[@]}" cmake --build --preset "$preset" -j "$jobs"; then
    echo "test.sh: the $preset build failed (its output is above)" >&2
    exit 1
  fi
done

set +e
ctest --preset default -j "$jobs" "$@" 2>&1 | tee "$log_dir/ctest.log"
status=${PIPESTATUS[0]}
set -e

case "$i386_way" in
  native*) i386_line="natively ${i386_way#native }" ;;
  *)
    i386_line="under $(head -n 1 build/m32/emulated-by) through binfmt_misc: $i386_way"
    if [ "${VEILSMITH_EMULATED_SUITES:-share}" = all ]; then
      i386_line+="; every suite"
    else
      i386_line+="; CI's share (tests/emulated_share.sh), scripts/test.sh --all runs every suite"
    fi
    ;;
esac
echo
echo "How each ABI ran:"
echo "  x86-64: natively"
echo "  x86 (32-bit): $i386_line"
if [ "$arm" = on ]; then
  share="CI's share, scripts/test.sh --all runs every suite"
  [ "${VEILSMITH_EMULATED_SUITES:-share}" != all ] || share="every suite"
  for abi in arm64 armhf; do
    echo "  $abi: cross-built by clang, under qemu-user through binfmt_misc ($share): suite.$abi, whose output says more"
  done
else
  echo "  arm64, armhf: not run: VEILSMITH_ARM=$arm (scripts/test-arm.sh runs them)"
fi
# What a build could not have (named with its reason when it was configured)
# and what ctest skipped: in the default run, and in each suite it ran.
left_out=()
for preset in default m32 asan tsan fuzz; do
  [ -s "build/$preset/left_out.txt" ] || continue
  while IFS= read -r line; do
    [ -z "$line" ] || left_out+=("$preset: $line")
  done <"build/$preset/left_out.txt"
done
skipped=$(
  tests/skip_report.py build/default/Testing/Temporary/LastTest.log
  for preset in m32 asan tsan fuzz; do
    log=build/$preset/Testing/Temporary/LastTest.log
    # Only a suite that this run ran: its log is newer than the run's own.
    if [ "$log" -nt "$log_dir/configure-default.log" ]; then
      tests/skip_report.py "$log" "$preset"
    fi
  done
)
if [ ${#left_out[@]} -gt 0 ]; then
  echo "Left out when configured:"
  printf '  %s\n' "${left_out[@]}"
fi
if [ -n "$skipped" ]; then
  echo "Skipped, with the reason each gave:"
  sed 's/^/  /' <<<"$skipped"
fi
grep -E '^[0-9]+% tests passed' "$log_dir/ctest.log" | tail -n 1
exit "$status"
