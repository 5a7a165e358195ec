#!/bin/bash
# Runs one fuzz target.
#
#   fuzz/run.sh [-b BUILD_DIR] [-j JOBS] [-k] TARGET [SECONDS]   a long run
#   fuzz/run.sh --ctest -b BUILD_DIR TARGET SECONDS            what ctest runs
#
# TARGET is hex2bin, bin2hex, keys, dsa_verify, ecdsa_sign, ecdsa_verify or dsa_sign;
# the program is BUILD_DIR/bin/fuzz_TARGET (default BUILD_DIR: build/fuzz, the fuzz preset's).
#
# A long run keeps its corpus in BUILD_DIR/fuzz-work/TARGET/corpus, seeded from
# fuzz/corpus/TARGET, so that runs build on each other; crashes land in
# BUILD_DIR/fuzz-work/TARGET/ and the log in BUILD_DIR/fuzz-work/TARGET/log.
# With -j JOBS > 1 libFuzzer forks that many workers; -k (keep going) forks
# even for one worker and goes on past crashes, collecting each.
#
# Under ctest the committed reproducers in fuzz/regressions/TARGET are replayed
# first, then the target fuzzes a throwaway copy of the seed corpus; crash
# inputs are written to the working directory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/fuzz"
jobs=1
ctest=0
keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --ctest) ctest=1; shift ;;
    -b) build=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -k) keep=1; shift ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $# -ge 1 ]] || { sed -n '2,19p' "$0" >&2; exit 2; }
target=$1
seconds=${2:-600}

program="$build/bin/fuzz_$target"
seeds="$here/corpus/$target"
regressions="$here/regressions/$target"
[[ -x "$program" ]] || { echo "run.sh: no program $program (build the fuzz preset first)" >&2; exit 2; }
[[ -d "$seeds" ]] || { echo "run.sh: no seed corpus $seeds" >&2; exit 2; }

# Key encodings and hex texts worth fuzzing stay well under this.
options=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
case "$target" in
  keys|ecdsa_sign|dsa_verify|ecdsa_verify|dsa_sign) options+=(-dict="$here/der.dict") ;;
esac
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:print_stacktrace=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

if [[ $ctest == 1 ]]; then
  shopt -s nullglob
  replay=("$regressions"/*)
  if [[ ${#replay[@]} -gt 0 ]]; then
    echo "== replaying ${#replay[@]} reproducer(s) from $regressions"
    "$program" "${options[@]}" "${replay[@]}"
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$seeds"/* "$work"/
  echo "== fuzzing $target for $seconds s on a copy of $seeds"
  exec "$program" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="./$target-" "$work"
fi

work="$build/fuzz-work/$target"
mkdir -p "$work/corpus"
cp -n "$seeds"/* "$work/corpus"/
fork=()
if [[ $jobs -gt 1 || $keep == 1 ]]; then
  fork=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
echo "fuzzing $target for $seconds s; corpus $work/corpus, log $work/log"
"$program" "${options[@]}" "${fork[@]}" -max_total_time="$seconds" \
  -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 || true
grep -E 'INVARIANT BROKEN|ERROR: |SUMMARY: ' "$work/log" | sort | uniq -c || true
grep -E '^#[0-9]+' "$work/log" | tail -1
grep -E '^stat::' "$work/log" || true
shopt -s nullglob
found=("$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-*)
if [[ ${#found[@]} -gt 0 ]]; then printf '%s\n' "${found[@]}"; else echo "no crash, timeout, leak or oom inputs"; fi
