#!/usr/bin/env bash
# natives.tsv against the native methods that the jar's classes declare
# (class, name, descriptor), both ways, so that a native missing from the list
# or listed with a wrong signature fails here. The libraries' exports are held
# to the same list by tests/symbols (check_elf.sh exports).
#
#   natives_match_test.sh <javap> <jar> <natives.tsv> <lists.awk>
set -euo pipefail
javap=$1 jar=$2 natives=$3 awk_reader=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

compare() {  # compare WHAT LISTED BUILT
  if ! diff -u "$2" "$3" >"$tmp/diff"; then
    echo "FAIL: $1 differ (- natives.tsv, + the build):"
    sed -n '3,$p' "$tmp/diff"
    failures=$((failures + 1))
  fi
}

# Declared: every class of the jar, through javap's descriptors.
mapfile -t classes < <("$(dirname "$javap")/jar" tf "$jar" | grep '\.class$' | grep -v 'module-info' |
  sed 's/\.class$//; s|/|.|g')
"$javap" -p -s -cp "$jar" "${classes[@]}" >"$tmp/javap"
awk '
  / (class|interface|enum|record) [A-Za-z0-9_.$]+/ {
    for (i = 1; i <= NF; ++i) if ($i ~ /^(class|interface|enum|record)$/) { cls = $(i + 1); break }
  }
  / native / {
    split($0, a, "("); n = split(a[1], w, " "); method = w[n]; pending = 1
    static = $0 ~ / static /
    next
  }
  # The list holds static natives only; an instance native shows as a difference.
  pending && /descriptor:/ { print cls "\t" method "\t" $2 (static ? "" : "\t(not static)"); pending = 0 }
' "$tmp/javap" | sort >"$tmp/declared"
awk -v want=natives -f "$awk_reader" "$natives" | cut -f2-4 | sort >"$tmp/listed_declared"
compare "the native methods of $(basename "$jar")" "$tmp/listed_declared" "$tmp/declared"

if [[ ! -s $tmp/declared ]]; then
  echo "FAIL: found no native methods at all"
  failures=$((failures + 1))
fi
[[ $failures -eq 0 ]] && echo "natives.tsv matches the native methods of $(basename "$jar")"
exit $((failures > 0))
