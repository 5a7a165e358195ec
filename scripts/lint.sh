#!/usr/bin/env bash
# Static checks: clang-tidy over the product sources (with the repository's
# .clang-tidy and a build's compile_commands.json), and clang-format in dry-run
# mode over every C++ source of the repository. Exits non-zero on any finding.
#
#   scripts/lint.sh                 # configures build/lint (preset "lint") if needed
#   scripts/lint.sh <build-dir>     # uses that build's compile_commands.json
#   LINT_SKIP_TIDY=1 scripts/lint.sh    # formatting only
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

pick() {
  local tool
  for tool in "$@"; do
    if command -v "$tool" >/dev/null 2>&1; then
      echo "$tool"
      return
    fi
  done
  echo "lint: none of $* is installed" >&2
  exit 2
}
tidy=$(pick clang-tidy-14 clang-tidy)
format=$(pick clang-format-14 clang-format)
jobs=$(nproc 2>/dev/null || echo 2)

status=0

# Source files under the given patterns: tracked and new files alike, build
# trees excluded; outside a git checkout, whatever lies outside build/.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- "$@" |
      while read -r f; do if [[ -f "$f" ]]; then echo "$f"; fi; done
  else
    local pattern args=()
    for pattern in "$@"; do
      args+=(-o -path "./$pattern")
    done
    find . -path ./build -prune -o -type f \( -false "${args[@]}" \) -print | sed 's|^\./||' | sort
  fi
}

# --- clang-format over every C++ source.
mapfile -t cxx_sources < <(sources '*.cpp' '*.cc' '*.h' '*.hpp')
echo "lint: clang-format over ${#cxx_sources[@]} files"
unformatted=0
for f in "${cxx_sources[@]}"; do
  if ! "$format" --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f: not formatted ($("$format" --dry-run "$f" 2>&1 | grep -c 'clang-format-violations') places)"
    unformatted=$((unformatted + 1))
  fi
done
if ((unformatted > 0)); then
  echo "lint: $unformatted file(s) need formatting (fix: $format -i <file>)"
  status=1
fi

# --- clang-tidy over the product folders.
if [[ -n "${LINT_SKIP_TIDY:-}" ]]; then
  exit "$status"
fi
if (($# > 0)); then
  build=$(cd "$1" && pwd)
  if [[ ! -f "$build/compile_commands.json" ]]; then
    echo "lint: no compile_commands.json in $build" >&2
    exit 2
  fi
else
  build="$root/build/lint"
  cmake --preset lint >/dev/null
fi
# The natives include the headers that javac -h writes for their classes.
cmake --build "$build" --target veilsmith_native_headers_sync >/dev/null

product='^(jni_support|natives|provider_jni|crypto_api|crypto_openssl|klog_host)/'
# The build's units; the product headers are checked through the units that
# include them (HeaderFilterRegex in .clang-tidy).
mapfile -t units < <(
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    sed "s|^$root/||" | grep -E "$product" | grep -E '\.(cpp|cc)$' | sort -u
)
echo "lint: clang-tidy over ${#units[@]} units (build: $build)"
if ((${#units[@]} == 0)); then
  echo "lint: no product units in $build/compile_commands.json" >&2
  exit 2
fi
if ! printf '%s\0' "${units[@]}" |
  xargs -0 -n 1 -P "$jobs" "$tidy" -p "$build" --quiet 2> >(grep -v 'warnings\{0,1\} generated' >&2); then
  echo "lint: clang-tidy reported findings"
  status=1
fi
if ((status == 0)); then
  echo "lint: clean"
fi
exit "$status"
