# shellcheck shell=bash
# Sourced by the command-line tests: a scratch folder, one way to run the tool,
# and checks that report every mismatch before the test fails.
#
#   source cli_lib.sh TOOL
#   run [--stdin FILE] [--stdout FILE|closed] [--unprivileged] ARGS...
#                                -> $rc, $work/out, $work/err
#   run_on_terminal ARGS...      -> $rc, $work/err (all the terminal showed)
#   expect_rc N; expect_err TEXT; expect_out TEXT; expect_out_is TEXT;
#   expect_err_lines N; finish
set -euo pipefail

TOOL=$(readlink -f -- "${1:?usage: TEST_SCRIPT TOOL_LAUNCHER}")
work=$(mktemp -d "${TMPDIR:-/tmp}/veilsmith_cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
last=""
rc=0

fail() {
  echo "FAIL [$last]: $*"
  echo "  stdout: $(head -c 600 "$work/out" | tr -c '[:print:]\n' '?')"
  echo "  stderr: $(head -c 1200 "$work/err")"
  failures=$((failures + 1))
}

# --stdout closed: a pipe whose reader has gone. --unprivileged: as root, without
# the capabilities that let root past file modes.
run() {
  local stdin=/dev/null stdout=$work/out as=()
  while true; do
    case ${1:-} in
      --stdin) stdin=$2; shift 2 ;;
      --stdout) stdout=$2; shift 2 ;;
      --unprivileged)
        [[ $(id -u) -ne 0 ]] || as=(setpriv "--bounding-set=-dac_override,-dac_read_search")
        shift ;;
      *) break ;;
    esac
  done
  last="veilsmith $*"
  rc=0
  : >"$work/out"
  if [[ $stdout == closed ]]; then
    python3 -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.call(sys.argv[1:], stdout=w))' "${as[@]}" "$TOOL" "$@" <"$stdin" 2>"$work/err" ||
      rc=$?
  else
    "${as[@]}" "$TOOL" "$@" <"$stdin" >"$stdout" 2>"$work/err" || rc=$?
  fi
  # HotSpot reports JNI misuse on stdout and exits 0 all the same.
  if grep -a -q -F "WARNING in native method" "$work/out" "$work/err"; then
    fail "-Xcheck:jni reported a misuse of JNI"
  fi
}

# The tool on a terminal of its own (stdin, stdout and stderr), given up after
# two minutes (stretched on an emulated or a busy run), should it wait for input.
run_on_terminal() {
  last="veilsmith $* (on a terminal)"
  rc=0
  : >"$work/out"
  local limit=$((120 * ${VEILSMITH_TIMEOUT_FACTOR:-1} * ${VEILSMITH_LOAD_FACTOR:-1}))
  timeout "$limit" script -qec "$(printf '%q ' "$TOOL" "$@")" /dev/null </dev/null >"$work/err" 2>&1 ||
    rc=$?
}

expect_rc() {
  [[ $rc -eq $1 ]] || fail "exit code $rc, wanted $1"
}

expect_err() {
  grep -a -q -F -- "$1" "$work/err" || fail "stderr lacks: $1"
}

# stderr is N lines, and no stack trace.
expect_err_lines() {
  local lines
  lines=$(wc -l <"$work/err")
  [[ $lines -eq $1 ]] || fail "stderr has $lines lines, wanted $1"
  ! grep -a -q -E '^[[:space:]]+at |Exception in thread|Caused by' "$work/err" || fail "a stack trace"
}

# A usage error: the error on one line, then the pointer at the command's help.
expect_usage_error() {
  local cmd=$1 prefix=veilsmith
  case $cmd in
    sign | verify | keytype | hex | unhex | demo) prefix="veilsmith $cmd" ;;
  esac
  expect_rc 2
  expect_err_lines 2
  [[ $(sed -n 2p "$work/err") == "See '$prefix --help'." ]] ||
    fail "the second line of stderr is not: See '$prefix --help'."
}

expect_out() {
  grep -a -q -F -- "$1" "$work/out" || fail "stdout lacks: $1"
}

# The whole of stdout, up to its final line end.
expect_out_is() {
  [[ "$(cat "$work/out")" == "$1" ]] || fail "stdout is not: $1"
}

# The tool's first line on stderr is "veilsmith
# COMMAND: ..." (or "veilsmith: ..." for an argument that is not a command), and
# the rest of that line names no command again.
expect_names_command_once() {
  local cmd=$1 line prefix=veilsmith
  case $cmd in
    sign | verify | keytype | hex | unhex | demo) prefix="veilsmith $cmd" ;;
  esac
  line=$(grep -a -m 1 '^veilsmith' "$work/err" || true)
  [[ $line == "$prefix: "* ]] || fail "the first line of stderr does not start with '$prefix: '"
  line=${line#"$prefix: "}
  if [[ $prefix == veilsmith ]]; then
    [[ $line != *"veilsmith:"* ]] || fail "the first line of stderr names the tool again"
  else
    [[ $line != *"$cmd:"* && $line != *"$prefix"* ]] ||
      fail "the first line of stderr names the command again"
  fi
}

# --version: the tool's version, then where the natives came from (a file) or
# why they did not load.
expect_version() {
  local lines
  mapfile -t lines <"$work/out"
  [[ ${#lines[@]} -eq 2 && ${lines[0]} == "veilsmith ${VEILSMITH_VERSION:?}" &&
    ${lines[1]} == "native library: "* ]] ||
    fail "stdout is not the version and a native library line"
}

expect_quiet_stdout() {
  [[ ! -s "$work/out" ]] || fail "stdout should be empty"
}

check() {  # check DESCRIPTION COMMAND...: a plain condition outside the tool
  local what=$1
  shift
  "$@" || { last="check"; fail "$what"; }
}

finish() {
  if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

# A stand-in for the launcher's java: $work/java_LABEL, run as JAVA=..., which
# writes the library path that the launcher gave to $work/java_LABEL.libpath and
# gives java LIBDIR in its place (the launcher's own without LIBDIR).
# The java that the launcher runs when JAVA does not say.
launcher_java() {
  # shellcheck disable=SC2016  # the pattern matches the launcher's own text
  sed -n 's/.*"${JAVA:-\([^}]*\)}".*/\1/p' "$TOOL"
}

java_stand_in() {
  local label=$1 libdir=${2:-} real_java
  real_java=$(launcher_java)
  cat >"$work/java_$label" <<WRAP
#!/usr/bin/env bash
args=()
for a in "\$@"; do
  if [[ \$a == -Djava.library.path=* ]]; then
    printf '%s\n' "\${a#-Djava.library.path=}" >"$work/java_$label.libpath"
    [[ -z "$libdir" ]] || a=-Djava.library.path=$libdir
  fi
  args+=("\$a")
done
exec "$real_java" "\${args[@]}"
WRAP
  chmod +x "$work/java_$label"
}

# Key material made by the openssl command, in the forms the tool reads.
make_keys() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/ec.pem" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$work/ec.pem" -outform DER -out "$work/ec.pk8"
  openssl pkey -in "$work/ec.pem" -pubout -out "$work/ecpub.pem"
  openssl pkey -in "$work/ec.pem" -pubout -outform DER -out "$work/ecpub.der"
  openssl ec -in "$work/ec.pem" -out "$work/ec_sec1.pem" 2>/dev/null
  openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 \
    -pkeyopt dsa_paramgen_q_bits:256 -out "$work/dsaparam.pem" 2>/dev/null
  openssl genpkey -paramfile "$work/dsaparam.pem" -out "$work/dsa.pem" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$work/dsa.pem" -outform DER -out "$work/dsa.pk8"
  openssl pkey -in "$work/dsa.pem" -pubout -out "$work/dsapub.pem"
  openssl pkey -in "$work/dsa.pem" -pubout -outform DER -out "$work/dsapub.der"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/rsa.pem" 2>/dev/null
  openssl pkey -in "$work/rsa.pem" -pubout -out "$work/rsapub.pem"
  printf 'not a key at all\n' >"$work/garbage"
}
