#!/bin/bash
# A fuzzing campaign: several targets at once on all cores, their corpora
# merged and minimised into fuzz/corpus/TARGET, the coverage of crypto_openssl/
# that the merged corpora reach.
#
#   fuzz/campaign.sh [options] TARGET[:WORKERS]... --seconds N
#
#   --seconds N     how long each target fuzzes; 0 fuzzes nothing and only merges
#                   and reports (an interrupted merge resumes where it stopped)
#   --runs N        a target stops early once it has made N executions
#   -j, --jobs N    workers in all (default: nproc); targets named without
#                   :WORKERS share them in proportion to their cost per execution
#   -b DIR          the fuzz preset's build (default build/fuzz-campaign; configured
#                   and built when it has no programs yet)
#   --cov-build DIR the same targets with source-based coverage (default DIR/coverage)
#   --no-merge      leave fuzz/corpus alone
#   --no-coverage   skip the coverage report
#
# TARGET is hex2bin, bin2hex, keys, dsa_verify or ecdsa_sign. Each one fuzzes in
# libFuzzer's fork mode, which goes on past crashes and collects them, on a
# scratch corpus in DIR/campaign/TARGET seeded from fuzz/corpus/TARGET and
# fuzz/regressions/TARGET. Its log is DIR/campaign/TARGET/log; as each target
# ends, its executions, findings and merge land in DIR/campaign/TARGET/result
# and in DIR/campaign/summary, so a long campaign reports as it goes.
# Run it under nice on a shared machine: nice -n 19 fuzz/campaign.sh ...
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build="$source_dir/build/fuzz-campaign"
cov_build=""
seconds=""
runs=""
jobs=$(nproc)
merge=1
coverage=1
specs=()
usage() { sed -n '2,27p' "$0"; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -j|--jobs) jobs=$2; shift 2 ;;
    -b) build=$2; shift 2 ;;
    --cov-build) cov_build=$2; shift 2 ;;
    --no-merge) merge=0; shift ;;
    --no-coverage) coverage=0; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "campaign.sh: unknown option $1" >&2; exit 2 ;;
    *) specs+=("$1"); shift ;;
  esac
done
[[ ${#specs[@]} -gt 0 && -n $seconds ]] || { usage >&2; exit 2; }
build=$(mkdir -p "$build" && cd "$build" && pwd)
cov_build=${cov_build:-$build/coverage}
campaign="$build/campaign"
mkdir -p "$campaign"

# Core-seconds per million executions, measured on one core of an x86-64 host
# under ASan; only the proportions matter.
declare -A cost=([hex2bin]=105 [bin2hex]=526 [keys]=606 [dsa_verify]=1282 [ecdsa_sign]=2222)
declare -A workers=()
targets=()
free_jobs=$jobs
weight_sum=0
for spec in "${specs[@]}"; do
  t=${spec%%:*}
  [[ -n ${cost[$t]:-} ]] || { echo "campaign.sh: unknown target $t" >&2; exit 2; }
  targets+=("$t")
  if [[ $spec == *:* ]]; then
    workers[$t]=${spec#*:}
    free_jobs=$((free_jobs - workers[$t]))
  else
    weight_sum=$((weight_sum + cost[$t]))
  fi
done
for t in "${targets[@]}"; do
  if [[ -z ${workers[$t]:-} ]]; then
    n=$(( free_jobs > 0 ? free_jobs * cost[$t] / weight_sum : 0 ))
    workers[$t]=$(( n > 0 ? n : 1 ))
  fi
done

if ! ls "$build"/bin/fuzz_* >/dev/null 2>&1; then
  cmake --preset fuzz -S "$source_dir" -B "$build"
fi
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

# The options of fuzz/run.sh, so that inputs found here replay there alike.
options=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
dict_options() {
  case "$1" in keys|ecdsa_sign|dsa_verify) echo "-dict=$here/der.dict" ;; esac
}
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:print_stacktrace=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# Named seeds (hand-made, see make_seeds.sh) stay in fuzz/corpus; files named by
# their SHA-1 are what libFuzzer added and what a merge may drop.
is_found_name() { [[ $1 =~ ^[0-9a-f]{40}$ ]]; }

fuzz_one() {
  local t=$1 work="$campaign/$1"
  mkdir -p "$work/corpus"
  cp -n "$here/corpus/$t"/* "$work/corpus"/ 2>/dev/null || true
  if [[ -d "$here/regressions/$t" ]]; then cp -n "$here/regressions/$t"/* "$work/corpus"/ 2>/dev/null || true; fi
  local limit=()
  [[ -n $runs ]] && limit=(-runs="$runs")
  local start=$SECONDS
  "$build/bin/fuzz_$t" "${options[@]}" $(dict_options "$t") -fork="${workers[$t]}" \
    -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" "${limit[@]}" \
    -artifact_prefix="$work/" "$work/corpus" >>"$work/log" 2>&1 || true
  echo "$((SECONDS - start))" >"$work/seconds"
}

# The fork mode's parent prints the executions of all its workers so far.
executions() { grep -oE '^#[0-9]+:' "$campaign/$1/log" 2>/dev/null | tail -1 | tr -d '#:' || true; }

merge_one() {
  local t=$1 work="$campaign/$1" dest="$here/corpus/$1"
  local merged="$work/merged" f
  # An existing control file means a merge was cut short: libFuzzer resumes it
  # as long as the directories are the same, so keep them.
  if [[ ! -f "$work/merge.control" ]]; then
    rm -rf "$merged"
    mkdir -p "$merged"
    for f in "$dest"/*; do
      is_found_name "$(basename "$f")" || cp "$f" "$merged"/
    done
  fi
  "$build/bin/fuzz_$t" "${options[@]}" -merge=1 -merge_control_file="$work/merge.control" \
    "$merged" "$work/corpus" "$dest" >"$work/merge.log" 2>&1 || return 1
  for f in "$dest"/*; do
    if is_found_name "$(basename "$f")"; then rm -f "$f"; fi
  done
  cp "$merged"/* "$dest"/
  rm -f "$work/merge.control"
}

record() {
  local t=$1 work="$campaign/$1"
  local n s found
  n=$(executions "$t")
  s=$(cat "$work/seconds" 2>/dev/null || echo 0)
  found=$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  {
    echo "target $t"
    echo "workers ${workers[$t]}"
    echo "seconds $s"
    echo "executions ${n:-0}"
    echo "exec/s $(( s > 0 ? ${n:-0} / s : 0 ))"
    echo "findings $found"
    echo "corpus $(find "$here/corpus/$t" -type f | wc -l) files, $(cat "$here/corpus/$t"/* | wc -c) bytes"
    grep -hE 'INVARIANT BROKEN|ERROR: [A-Za-z]+Sanitizer|SUMMARY: ' "$work/log" 2>/dev/null | sort | uniq -c || true
  } >"$work/result"
  {
    echo "== $(date -u +%FT%TZ)"
    cat "$work/result"
  } >>"$campaign/summary"
}

echo "campaign: ${targets[*]} for $seconds s; workers: $(for t in "${targets[@]}"; do printf '%s=%s ' "$t" "${workers[$t]}"; done)"
echo "campaign: logs and results in $campaign"
pids=()
for t in "${targets[@]}"; do
  (
    if [[ $seconds -gt 0 ]]; then fuzz_one "$t"; fi
    if [[ $merge == 1 ]]; then
      merge_one "$t" || echo "campaign.sh: merging $t failed, see $campaign/$t/merge.log" >&2
    fi
    record "$t"
  ) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in "${targets[@]}"; do cat "$campaign/$t/result"; echo; done

if [[ $coverage == 1 ]]; then
  # The same targets once more with clang's source-based coverage, replaying the
  # merged corpora (or the scratch ones with --no-merge) without fuzzing.
  if [[ ! -f "$cov_build/CMakeCache.txt" ]]; then
    cmake --preset coverage -S "$source_dir" -B "$cov_build" -DVEILSMITH_WITH_FUZZERS=ON \
      -DVEILSMITH_SANITIZE=address,undefined >/dev/null
  fi
  cmake --build "$cov_build" --target "${targets[@]/#/fuzz_}" >/dev/null
  profiles="$campaign/profiles"
  rm -rf "$profiles"
  mkdir -p "$profiles"
  objects=()
  for t in "${targets[@]}"; do
    corpus="$here/corpus/$t"
    [[ $merge == 1 ]] || corpus="$campaign/$t/corpus"
    LLVM_PROFILE_FILE="$profiles/$t-%m.profraw" "$cov_build/bin/fuzz_$t" "${options[@]}" -runs=0 \
      "$corpus" >"$campaign/$t/coverage.log" 2>&1
    objects+=(-object "$cov_build/bin/fuzz_$t")
  done
  for so in "$cov_build"/lib/*/*.so; do objects+=(-object "$so"); done
  llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$campaign/corpus.profdata"
  echo "coverage of crypto_openssl/ by the corpora of ${targets[*]}:"
  llvm-cov-14 report -instr-profile "$campaign/corpus.profdata" -show-branch-summary \
    "${objects[@]:1}" "$source_dir/crypto_openssl" | tee "$campaign/coverage"
fi
exit $status
