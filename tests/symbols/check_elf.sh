#!/usr/bin/env bash
# Checks on the link-level face of our shared objects: what they export, what
# they need, and whether the loader finds it all on its own.
#
#   check_elf.sh exports        <lib.so> <exports.map>   (the map of the library it stands for)
#   check_elf.sh jni-needed     <libveilsmith_jni.so | libveilsmith_provider_jni.so> [<sanitizers>]
#   check_elf.sh loadable       <lib.so> [runpath]
#   check_elf.sh crypto-exports <libveilsmith.so> [<libveilsmith_jni.so>]
#   check_elf.sh expect-fail <regex> <check> <args...>
#
# The natives are the declarations in the headers that javac -h writes for
# veilsmith.jar, in the folder VEILSMITH_NATIVE_HEADERS. Each problem is printed
# as one "FAIL: ..." line; the exit status is non-zero when there was any.
set -euo pipefail

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

finish() {
  if ((failures > 0)); then
    echo "$failures problem(s) in $1"
    exit 1
  fi
  echo "ok: $1"
}

require_file() {
  if [[ ! -f "$1" ]]; then
    echo "FAIL: no such file: $1"
    exit 2
  fi
}

# Defined dynamic symbols as "TYPE NAME", one a line. Version nodes of a
# version script show up as absolute symbols and name no code; they are left
# out.
defined_symbols() {
  nm -D --defined-only "$1" | awk '$2 != "A" { print $2, $3 }'
}

# Every dynamic symbol name, defined or not.
all_symbol_names() {
  nm -D "$1" | awk '{ print $NF }'
}

needed_entries() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}

# A JNI library exports its own natives and nothing else, none of another
# library's among them: those declared natives that its exports.map exports.
check_jni_exports() {
  local lib=$1 map=$2 headers=${VEILSMITH_NATIVE_HEADERS:-}
  require_file "$lib"
  require_file "$map"
  if [[ ! -d "$headers" ]]; then
    echo "FAIL: VEILSMITH_NATIVE_HEADERS must name the folder of javac's headers of the natives"
    exit 2
  fi
  local -a patterns
  mapfile -t patterns < <(sed -n '/global:/,/local:/s/^ *\([A-Za-z0-9_*?]*\);$/\1/p' "$map")
  local names="" name pattern
  while read -r name; do
    for pattern in "${patterns[@]}"; do
      # shellcheck disable=SC2053  # the map's pattern, matched as a glob
      if [[ $name == $pattern ]]; then
        names+="$name"$'\n'
        break
      fi
    done
  done < <(sed -n 's/^JNIEXPORT .* JNICALL \(Java_[A-Za-z0-9_]*\)$/\1/p' "$headers"/*.h)
  names=${names%$'\n'}
  if [[ -z "$names" ]]; then
    echo "FAIL: no native in $headers that $map exports"
    exit 2
  fi
  local -a entries
  mapfile -t entries <<<"$names"
  local -A wanted=()
  local type
  for name in "${entries[@]}"; do
    wanted[$name]=1
  done
  local -A seen=()
  while read -r type name; do
    seen[$name]=1
    if [[ -z "${wanted[$name]:-}" ]]; then
      fail "unexpected export: $name ($(c++filt <<<"$name"))"
    elif [[ "$type" != "T" ]]; then
      fail "export $name is of type $type, not a function in .text"
    fi
  done < <(defined_symbols "$lib")
  for name in "${entries[@]}"; do
    [[ -n "${seen[$name]:-}" ]] || fail "missing export: $name"
  done
  # The VM finds each native by name; a load hook or a registration call would
  # mean the library binds them some other way.
  local forbidden
  for forbidden in JNI_OnLoad JNI_OnUnload RegisterNatives; do
    if all_symbol_names "$lib" | grep -q "$forbidden"; then
      fail "dynamic symbol table mentions $forbidden"
    fi
  done
  finish "$lib exports"
}

check_jni_needed() {
  local lib=$1 sanitizers=${2:-}
  require_file "$lib"
  local -A seen=()
  local entry
  while read -r entry; do
    seen[$entry]=1
    case "$entry" in
      libveilsmith.so | liblog.so.0 | libklog_host.so) ;;
      libstdc++.so.6 | libm.so.6 | libgcc_s.so.1 | libc.so.6) ;;
      libasan.so.* | libubsan.so.* | libtsan.so.* | libclang_rt.*.so)
        [[ -n "$sanitizers" ]] || fail "sanitizer runtime needed in a plain build: $entry"
        ;;
      *) fail "unexpected NEEDED: $entry" ;;
    esac
  done < <(needed_entries "$lib")
  for entry in libveilsmith.so liblog.so.0 libklog_host.so; do
    [[ -n "${seen[$entry]:-}" ]] || fail "missing NEEDED: $entry"
  done
  finish "$lib dependencies"
}

# The loader must find every dependency with nothing from the environment;
# with "runpath", the library must carry a RUNPATH or RPATH of its own, as one
# that needs libraries outside the system folders does, and one that serves an
# installed copy as well: each entry relative to $ORIGIN or a system folder,
# none empty (which the loader reads as the current directory).
check_loadable() {
  local lib=$1 runpath=${2:-}
  require_file "$lib"
  if [[ "$runpath" == runpath ]]; then
    local search entry
    search=$(readelf -d "$lib" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    [[ -n "$search" ]] || fail "no RUNPATH or RPATH"
    while IFS= read -r -d : entry; do
      # shellcheck disable=SC2016  # $ORIGIN is the loader's, not the shell's
      case "$entry" in
        '$ORIGIN' | '$ORIGIN/'* | /usr/lib/* | /lib/*) ;;
        '') fail "empty RUNPATH entry in '$search'" ;;
        *) fail "RUNPATH entry neither relative to \$ORIGIN nor a system folder: $entry" ;;
      esac
    done < <([[ -z "$search" ]] || printf '%s:' "$search")
  fi
  local out
  # -r binds every symbol as the loader would at load time with BIND_NOW. The
  # host's ldd knows only the host's loaders; for a build of another
  # architecture (VEILSMITH_TARGET_LOADER, run through its emulator) the
  # target's loader is asked the same way ldd asks its own.
  local trace=(ldd -r "$lib")
  if [[ -n "${VEILSMITH_TARGET_LOADER:-}" ]]; then
    trace=(env LD_TRACE_LOADED_OBJECTS=1 LD_WARN=yes LD_BIND_NOW=yes "$VEILSMITH_TARGET_LOADER" "$lib")
  fi
  if ! out=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD "${trace[@]}" 2>&1); then
    fail "ldd failed: $out"
  fi
  local line
  while read -r line; do
    fail "ldd: $line"
  done < <(grep 'not found' <<<"$out" || true)
  # Instrumented objects built by clang leave the sanitizer and coverage hooks
  # to the program's own runtime; every other symbol must bind.
  while read -r line; do
    fail "$line"
  done < <(grep '^undefined symbol: ' <<<"$out" |
    grep -Ev '^undefined symbol: __(asan|ubsan|tsan|lsan|msan|sanitizer|sancov)_' || true)
  local entry quoted
  for entry in $(needed_entries "$lib"); do
    quoted=$(sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$entry")
    # The loader, which a library needs when it reaches a thread-local through
    # __tls_get_addr, has a line of its path alone: "/lib/ld-linux.so.2 (0x...)".
    grep -Eq "^[[:space:]]*($quoted => /|/([^ ]*/)?$quoted \\()" <<<"$out" ||
      fail "ldd does not resolve $entry"
  done
  finish "$lib loading"
}

# The crypto library shows only its declared interface: members of VSDSA,
# VSECC, VSHex and VSAsymKey. Whatever the JNI library takes from it must be
# among them.
check_crypto_exports() {
  local lib=$1 jni=${2:-}
  require_file "$lib"
  local -A exported=()
  local type name demangled
  while read -r type name; do
    exported[$name]=1
    demangled=$(c++filt <<<"$name")
    case "$demangled" in
      VSDSA::* | VSECC::* | VSHex::* | VSAsymKey::*) ;;
      *) fail "unexpected export: $name ($demangled)" ;;
    esac
  done < <(defined_symbols "$lib")
  if [[ -n "$jni" ]]; then
    require_file "$jni"
    while read -r name; do
      demangled=$(c++filt <<<"$name")
      case "$demangled" in
        VSDSA::* | VSECC::* | VSHex::* | VSAsymKey::*)
          [[ -n "${exported[$name]:-}" ]] || fail "$jni needs $demangled, which $lib does not export"
          ;;
      esac
    done < <(nm -D --undefined-only "$jni" | awk '{ print $NF }' | sed 's/@.*//')
  fi
  finish "$lib exports"
}

# For the checks of the checks: the named check must fail, and say why.
expect_fail() {
  local pattern=$1
  shift
  local out status=0
  out=$("$0" "$@" 2>&1) || status=$?
  echo "$out"
  if ((status == 0)); then
    echo "FAIL: '$*' passed; it should have failed"
    exit 1
  fi
  if ! grep -Eq -- "$pattern" <<<"$out"; then
    echo "FAIL: '$*' failed, but without a line matching: $pattern"
    exit 1
  fi
  echo "ok: failed as expected"
}

case "${1:-}" in
  expect-fail)
    shift
    expect_fail "$@"
    ;;
  exports) check_jni_exports "$2" "$3" ;;
  jni-needed) check_jni_needed "$2" "${3:-}" ;;
  loadable) check_loadable "$2" "${3:-}" ;;
  crypto-exports) check_crypto_exports "$2" "${3:-}" ;;
  *)
    echo "usage: $0 exports|jni-needed|loadable|crypto-exports <lib> [...]" >&2
    exit 2
    ;;
esac
