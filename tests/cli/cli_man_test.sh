#!/usr/bin/env bash
# The man pages that help2man wrote from the tool's help: each one's SEE ALSO
# names veilsmith(1) (on veilsmith(1) itself, every command's page) and never
# the page itself; veilsmith-sign(1) lists the curves that sign --help lists.
#
#   cli_man_test.sh TOOL MAN_PAGE...
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"
shift
check "man pages given" test $# -ge 2
for page in "$@"; do
  name=$(basename "$page" .1.gz)
  last="man page $name"
  # The section's text with the roff font escapes dropped, one name a line.
  see_also=$(zcat "$page" | sed -n '/^\.SH "SEE ALSO"/,/^\.SH/p' | sed 's/\\f[BRI]//g' |
    grep -o -E '[a-z-]+\(1\)' || true)
  [[ -n $see_also ]] || fail "no SEE ALSO"
  if [[ $name == veilsmith ]]; then
    for other in "$@"; do
      [[ $other == "$page" ]] || grep -q -x -F "$(basename "$other" .1.gz)(1)" <<<"$see_also" ||
        fail "SEE ALSO lacks $(basename "$other" .1.gz)(1)"
    done
  else
    grep -q -x -F 'veilsmith(1)' <<<"$see_also" || fail "SEE ALSO lacks veilsmith(1)"
  fi
  ! grep -q -x -F "$name(1)" <<<"$see_also" || fail "SEE ALSO names the page itself"
done
# The curves: sign's help line, in the page as man writes hyphens.
VEILSMITH_JAVA_OPTS="${VEILSMITH_JAVA_OPTS:-} -Dpicocli.usage.width=1000" run sign --help
curves=$(grep "^The key's curve is one of: " "$work/out" || true)
check "sign --help lists the curves" test -n "$curves"
for page in "$@"; do
  if [[ $(basename "$page") == veilsmith-sign.1.gz ]]; then
    check "veilsmith-sign(1) lists the curves" \
      grep -q -x -F -- "${curves//-/\\-}" <(zcat "$page")
  fi
done
finish
