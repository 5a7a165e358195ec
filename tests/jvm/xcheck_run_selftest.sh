#!/usr/bin/env bash
# The runner's verdicts on stand-in VMs whose output and exit code are known.
#
#   xcheck_run_selftest.sh <xcheck_run.sh> <java> <expected_log_lines.tsv> <lists.awk>
set -euo pipefail
runner=$1
java=$2
table=$3
awk_reader=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fake() {  # fake NAME EXIT_CODE LINE...
  local name=$1 rc=$2
  shift 2
  {
    echo '#!/bin/sh'
    for l in "$@"; do printf 'echo "%s"\n' "$l"; done
    echo "exit $rc"
  } >"$tmp/$name"
  chmod +x "$tmp/$name"
}
fake clean 0 "all fine"
fake warned 0 "ok so far" "WARNING in native method: JNI call made without checking exceptions when required to from CallStaticVoidMethod"
fake failed 3 "crashed"
# A stand-in VM that writes one of the natives' lines as the host's liblog does.
text() { awk -v want="$1" -v native="$2" -v key="$3" -f "$awk_reader" "$table"; }
logged=$(text logcat dsaVerifyNative verifyFailed)
tag=${logged%% *}
priority=${logged#* }
priority=${priority%% *}
fake logged 0 "$tag $priority 01-01 00:00:00  1  1 $(text line dsaVerifyNative verifyFailed)"

failures=0
expect() {  # expect WANTED_RC ARGS...
  local want=$1 rc=0
  shift
  bash "$runner" "$@" >"$tmp/out" 2>&1 || rc=$?
  if [[ $rc -ne $want ]]; then
    echo "FAIL: runner $* gave $rc, wanted $want; it said:"
    cat "$tmp/out"
    failures=$((failures + 1))
  fi
}
expect 0 "$tmp/clean" "$tmp"
expect 1 "$tmp/warned" "$tmp"
expect 1 "$tmp/failed" "$tmp"
expect 0 --expect-output "$(text line dsaVerifyNative verifyFailed)" "$tmp/logged" "$tmp"
expect 1 --expect-output "$(text line dsaVerifyNative initFailed)" "$tmp/logged" "$tmp"
expect 1 --forbid-output "dsaVerifyNative" "$tmp/logged" "$tmp"
expect 0 --forbid-output "getPublicKeyType" "$tmp/logged" "$tmp"
expect 2 "$tmp/clean"
# A real VM: the flags reach it and it runs.
expect 0 --expect-output "version" -- "$java" "$tmp" -version
expect 1 "$java" "$tmp" -XX:+NoSuchFlagAnywhere
[[ $failures -eq 0 ]] && echo "runner self-test passed"
exit $((failures > 0))
