# shellcheck shell=bash
# Sourced by the shell tests that make many plain checks: each check reports
# itself, and the test fails at the end, after every mismatch has been seen.
#
#   source "$(dirname "$0")/../checks.sh"
#   check DESCRIPTION COMMAND...; fail TEXT; finish
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

finish() {
  if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
