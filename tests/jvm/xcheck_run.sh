#!/usr/bin/env bash
# Runs a Java command under -Xcheck:jni with the build's lib folder as
# java.library.path, prints everything it said, and fails when the VM fails or
# when HotSpot complained about a native method. HotSpot prints those
# complaints on stdout and still exits 0, so the exit code alone proves nothing.
#
#   xcheck_run.sh [--expect-output TEXT]... [--forbid-output TEXT]... [--] JAVA LIBDIR [JAVA ARGS...]
#
# --expect-output TEXT (repeatable) also requires some output line to contain
# TEXT, e.g. a log line that the natives must have written to stderr;
# --forbid-output TEXT (repeatable) fails the run when any line contains TEXT,
# e.g. a log line that a native may not write.
# LIBDIR "-" leaves java.library.path at the VM's default, as for an installed
# library.
set -euo pipefail

expected=()
forbidden=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --expect-output)
      [[ $# -ge 2 ]] || { echo "xcheck_run: --expect-output needs a text" >&2; exit 2; }
      expected+=("$2")
      shift 2
      ;;
    --forbid-output)
      [[ $# -ge 2 ]] || { echo "xcheck_run: --forbid-output needs a text" >&2; exit 2; }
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
if [[ $# -lt 2 ]]; then
  echo "usage: xcheck_run.sh [--expect-output TEXT]... [--forbid-output TEXT]... [--] JAVA LIBDIR [JAVA ARGS...]" >&2
  exit 2
fi
java=$1
libdir=$2
shift 2

out=$(mktemp "${TMPDIR:-/tmp}/xcheck_run.XXXXXX")
trap 'rm -f "$out"' EXIT

rc=0
libpath=("-Djava.library.path=$libdir")
[[ $libdir != - ]] || libpath=()
"$java" -Xcheck:jni "${libpath[@]}" "$@" >"$out" 2>&1 || rc=$?
cat "$out"

status=0
if [[ $rc -ne 0 ]]; then
  echo "xcheck_run: the Java VM exited with $rc" >&2
  status=1
fi
if grep -q -F "WARNING in native method" "$out"; then
  echo "xcheck_run: -Xcheck:jni reported a misuse of JNI:" >&2
  grep -F "WARNING in native method" "$out" >&2
  status=1
fi
for text in "${expected[@]+"${expected[@]}"}"; do
  if ! grep -q -F -- "$text" "$out"; then
    echo "xcheck_run: no output line contains: $text" >&2
    status=1
  fi
done
for text in "${forbidden[@]+"${forbidden[@]}"}"; do
  if grep -q -F -- "$text" "$out"; then
    echo "xcheck_run: output holds what it must not: $text" >&2
    grep -F -- "$text" "$out" | head -5 >&2
    status=1
  fi
done
exit $status
