#!/usr/bin/env bash
# Line and branch coverage of jni_support/, natives/ and crypto_openssl/ by the
# C++ suites: builds the coverage preset, runs its ctest, and prints llvm-cov's
# report per file.
#
#   scripts/coverage.sh [-b BUILD_DIR] [-j JOBS] [CTEST_ARGS...]
#
# BUILD_DIR defaults to build/coverage. The merged profile is left in
# BUILD_DIR/coverage.profdata for `llvm-cov-14 show` (the command is printed).
# Children that abort (death tests, fault-matrix cases) write their counters
# first (tests/coverage/profile_on_abort.cpp), so the fatal paths count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/coverage"
jobs=$(nproc)
while [[ $# -gt 0 ]]; do
  case "$1" in
    -b) build=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) break ;;
  esac
done

cmake --preset coverage -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"

profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
# %4m: each instrumented module merges into a pool of four files under a lock,
# so that hundreds of forked children do not leave a profile each.
# The symbols suite is left out: it checks the exported symbols of the linked
# libraries, which the profile runtime adds to by design, and runs no code.
status=0
LLVM_PROFILE_FILE="$profiles/%4m.profraw" ctest --test-dir "$build" -j "$jobs" \
  --output-on-failure -LE '^symbols$' "$@" || status=$?

llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"
objects=()
for f in "$build"/bin/* "$build"/lib/*/*.so; do
  if llvm-objdump-14 -h "$f" 2>/dev/null | grep -q __llvm_covmap; then objects+=(-object "$f"); fi
done
sources=("$root/jni_support" "$root/natives" "$root/crypto_openssl")
llvm-cov-14 report -instr-profile "$build/coverage.profdata" -show-branch-summary \
  "${objects[@]:1}" "${sources[@]}" | sed "s|$root/||"
echo "annotated sources: llvm-cov-14 show -instr-profile $build/coverage.profdata" \
  "${objects[*]:1} -show-branches=count ${sources[*]}"
[[ $status == 0 ]] || echo "coverage.sh: some tests failed (ctest exit $status)" >&2
exit $status
