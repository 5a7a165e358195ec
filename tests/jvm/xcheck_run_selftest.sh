#!/usr/bin/env bash
# The runner's verdicts on stand-in VMs whose output and exit code are known.
set -euo pipefail
runner=$1
java=$2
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
fake logged 0 "VSDSAJNI E 01-01 00:00:00  1  1 dsaVerifyNative: failed to verify. "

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
expect 0 --expect-output "failed to verify. " "$tmp/logged" "$tmp"
expect 1 --expect-output "failed to init" "$tmp/logged" "$tmp"
expect 1 --forbid-output "dsaVerifyNative" "$tmp/logged" "$tmp"
expect 0 --forbid-output "getPublicKeyType" "$tmp/logged" "$tmp"
expect 2 "$tmp/clean"
# A real VM: the flags reach it and it runs.
expect 0 --expect-output "version" -- "$java" "$tmp" -version
expect 1 "$java" "$tmp" -XX:+NoSuchFlagAnywhere
[[ $failures -eq 0 ]] && echo "runner self-test passed"
exit $((failures > 0))
