#!/usr/bin/env bash
# The shell and CMake readers of the lists: what they give for the fixtures,
# and a row they cannot take refused with its file and line.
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
got=$(awk -v want=symbols -f "$awk_reader" "$fixtures/natives.tsv")
want=$'Java_com_example_my_1pkg_Some_1Class_do_1it\nJava_Top_Level_run'
[[ $got == "$want" ]] || fail "awk symbols: got '$got'"
got=$(awk -v want=natives -v library=libother.so -f "$awk_reader" "$fixtures/natives.tsv")
[[ $got == $'libother.so\tTop.Level\trun\t()V\tJava_Top_Level_run' ]] || fail "awk natives: got '$got'"
got=$(awk -v want=line -v native=doIt -v key=tricky -f "$awk_reader" "$fixtures/expected_log_lines.tsv")
[[ $got == 'say "hi" [0] a\b; ' ]] || fail "awk line: got '$got'"
got=$(awk -v want=logcat -v native=any -v key=bare -f "$awk_reader" "$fixtures/expected_log_lines.tsv")
[[ $got == 'other::tag F no blank' ]] || fail "awk logcat: got '$got'"
rc=0
awk -v want=line -v native=doIt -v key=none -f "$awk_reader" "$fixtures/expected_log_lines.tsv" \
  >/dev/null 2>&1 || rc=$?
[[ $rc -eq 1 ]] || fail "awk: a key not in the table gave $rc, not 1"

# --- Rows that neither reader takes: list, the rows, the line at fault, what
# the CMake reader says. The awk reader checks only the count of fields and the quotes.
cases=(
  $'natives\tlibx.so\tA.B\tm\n|3|3 fields where there must be 4'
  $'natives\tlibx.so\tA.B\tm\t()V\textra\n|3|5 fields where there must be 4'
  $'natives\tx.so\tA.B\tm\t()V\n|3|is not a file name'
  $'natives\tlibx.so\tNoPackage\tm\t()V\n|3|is not a qualified Java name'
  $'natives\tlibx.so\tA.B\tm-1\t()V\n|3|is not a Java name'
  $'natives\tlibx.so\tA.B\tm\t[B\n|3|is not a JNI method descriptor'
  $'natives\tlibx.so\tA.B\tm\t(Q)V\n|3|is not a JNI method descriptor'
  $'natives\tlibx.so\tA.B\tm\t(V)V\n|3|is not a JNI method descriptor'
  $'natives\tlibx.so\tA.B\tm\t(Ljava/lang/String)V\n|3|is not a JNI method descriptor'
  $'natives\tlibx.so\tA.B\tm\t()V\nlibx.so\tA.B\tm\t(I)V\n|4|is listed twice'
  $'log_lines\tn\tk\tT\tE\t"a. "\tz\n|3|6 fields where there must be 5'
  $'log_lines\tn\tk\tT\tX\t"a. "\n|3|none of liblog'
  $'log_lines\tn\tk\tT\tE\ta. \n|3|must be in double quotes'
  $'log_lines\tn\tk-1\tT\tE\t"a. "\n|3|is not a C++ and Java name'
  $'log_lines\tn\tk\tT\tE\t"a. "\nn\tk\tT\tE\t"b. "\n|4|is in the table twice'
)
for c in "${cases[@]}"; do
  list=${c%%$'\t'*}
  rest=${c#*$'\t'}
  rows=${rest%%|*}
  at=${rest#*|}
  at=${at%%|*}
  message=${rest##*|}
  printf '# comment\n\n%s' "$rows" >"$tmp/list.tsv"
  if "$cmake" -DLIST="$list" -DTSV="$tmp/list.tsv" -DOUT="$tmp/out.h" -P "$lists_cmake" \
    >"$tmp/said" 2>&1; then
    fail "cmake took the $list rows '$rows'"
  elif ! tr -s ' \n' ' ' <"$tmp/said" | grep -qF "$message" || ! grep -qF "list.tsv:$at:" "$tmp/said"; then
    fail "cmake on the $list rows '$rows' did not say '$message' at line $at:"
    cat "$tmp/said"
  fi
  case $message in
    *fields* | *quotes*)
      if [[ $list == natives ]]; then args=(-v want=symbols); else args=(-v want=line -v native=n -v key=k); fi
      rc=0
      awk "${args[@]}" -f "$awk_reader" "$tmp/list.tsv" >/dev/null 2>"$tmp/said" || rc=$?
      [[ $rc -eq 2 ]] && grep -qF "list.tsv:$at:" "$tmp/said" || fail "awk on the $list rows '$rows' gave $rc"
      ;;
  esac
done
[[ $failures -eq 0 ]] && echo "lists readers self-test passed"
exit $((failures > 0))
