#!/usr/bin/env bash
# Runs a Java program through tests/jvm/xcheck_run.sh (-Xcheck:jni, failing on
# any "WARNING in native method" line) and fails as well when its output holds
# a text that must not be there, e.g. a log line that a native may not write.
#
#   run_vm.sh XCHECK_RUN [--forbid-output TEXT]... -- XCHECK_RUN ARGS...
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: run_vm.sh XCHECK_RUN [--forbid-output TEXT]... -- ARGS..." >&2
  exit 2
fi
runner=$1
shift
forbidden=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --forbid-output)
      [[ $# -ge 2 ]] || { echo "run_vm: --forbid-output needs a text" >&2; exit 2; }
      forbidden+=("$2")
      shift 2
      ;;
    --)
      shift
      break
      ;;
    *) break ;;
  esac
done

out=$(mktemp "${TMPDIR:-/tmp}/run_vm.XXXXXX")
trap 'rm -f "$out"' EXIT

status=0
bash "$runner" "$@" >"$out" 2>&1 || status=$?
cat "$out"
for text in "${forbidden[@]+"${forbidden[@]}"}"; do
  if grep -q -F -- "$text" "$out"; then
    echo "run_vm: output holds what it must not: $text" >&2
    grep -F -- "$text" "$out" | head -5 >&2
    status=1
  fi
done
exit $status
