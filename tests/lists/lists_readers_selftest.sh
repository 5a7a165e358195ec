#!/usr/bin/env bash
# The shell and CMake readers of tests/expected_log_lines.tsv: what they give
# for the fixture, and a row they cannot take refused with its file and line.
# The CMake reader's cases run side by side.
#
#   lists_readers_selftest.sh <cmake> <cmake/lists.cmake> <lists.awk> <fixtures dir>
set -euo pipefail
cmake=$1 lists_cmake=$2 awk_reader=$3 fixtures=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- awk on the fixtures.
got=$(awk -v want=line -v native=doIt -v key=tricky -f "$awk_reader" "$fixtures/expected_log_lines.tsv")
[[ $got == 'say "hi" [0] a\b; ' ]] || fail "awk line: got '$got'"
got=$(awk -v want=logcat -v native=any -v key=bare -f "$awk_reader" "$fixtures/expected_log_lines.tsv")
[[ $got == 'other::tag F no blank' ]] || fail "awk logcat: got '$got'"
rc=0
awk -v want=line -v native=doIt -v key=none -f "$awk_reader" "$fixtures/expected_log_lines.tsv" \
  >/dev/null 2>&1 || rc=$?
[[ $rc -eq 1 ]] || fail "awk: a key not in the table gave $rc, not 1"

# --- Rows that neither reader takes: the rows, the line at fault, what the
# CMake reader says. The awk reader checks only the count of fields and the quotes.
cases=(
  $'n\tk\tT\tE\t"a. "\tz\n|3|6 fields where there must be 5'
  $'n\tk\tT\tX\t"a. "\n|3|none of liblog'
  $'n\tk\tT\tE\ta. \n|3|must be in double quotes'
  $'n\tk-1\tT\tE\t"a. "\n|3|is not a C++ and Java name'
  $'n\tk\tT\tE\t"a. "\nn\tk\tT\tE\t"b. "\n|4|is in the table twice'
)
pids=()
for i in "${!cases[@]}"; do
  printf '# comment\n\n%s' "${cases[i]%%|*}" >"$tmp/list$i.tsv"
  "$cmake" -DTSV="$tmp/list$i.tsv" -DOUT="$tmp/out$i.h" -P "$lists_cmake" >"$tmp/said$i" 2>&1 &
  pids[i]=$!
done
for i in "${!cases[@]}"; do
  rows=${cases[i]%%|*}
  at=${cases[i]#*|}
  at=${at%%|*}
  message=${cases[i]##*|}
  if wait "${pids[i]}"; then
    fail "cmake took the rows '$rows'"
  elif ! tr -s ' \n' ' ' <"$tmp/said$i" | grep -qF "$message" || ! grep -qF "list$i.tsv:$at:" "$tmp/said$i"; then
    fail "cmake on the rows '$rows' did not say '$message' at line $at:"
    cat "$tmp/said$i"
  fi
  case $message in
    *fields* | *quotes*)
      rc=0
      awk -v want=line -v native=n -v key=k -f "$awk_reader" "$tmp/list$i.tsv" >/dev/null 2>"$tmp/said$i" || rc=$?
      [[ $rc -eq 2 ]] && grep -qF "list$i.tsv:$at:" "$tmp/said$i" || fail "awk on the rows '$rows' gave $rc"
      ;;
  esac
done
[[ $failures -eq 0 ]] && echo "lists readers self-test passed"
exit $((failures > 0))
