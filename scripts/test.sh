#!/usr/bin/env bash
# Every test: install what is missing, build each configuration (x86-64 and
# 32-bit x86, each with the Java side on a JDK of its word size,
# AddressSanitizer + UBSan, ThreadSanitizer, libFuzzer), then run them all
# through one ctest run of the default build, whose suite.* tests run the
# other builds' ctest suites.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
for preset in m32 asan tsan fuzz default; do
  echo "== build: $preset" >&2
  extra=()
  # The default build also runs the other builds' suites, lint, and the
  # benchmarks once in their few-second mode (which asserts nothing on speed).
  [ "$preset" = default ] && extra=(-DVEILSMITH_WITH_SUITES=ON -DVEILSMITH_WITH_BENCHMARKS=ON)
  cmake --preset "$preset" "${extra[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
exec ctest --preset default -j "$jobs" "$@"
