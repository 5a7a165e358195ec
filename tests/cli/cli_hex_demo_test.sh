#!/usr/bin/env bash
# hex and unhex in both directions, through files, arguments and stdin; and the
# demo, which must report every native as behaving.
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"

python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 3)' >"$work/all"
: >"$work/empty"
reference() { python3 -c 'import sys;print(open(sys.argv[1],"rb").read().hex())' "$1"; }

for f in all empty; do
  run hex "$work/$f"
  expect_rc 0
  expect_out_is "$(reference "$work/$f")"
  cp "$work/out" "$work/$f.hex"
  run --stdin "$work/$f" hex
  expect_rc 0
  expect_out_is "$(reference "$work/$f")"
  run --stdin "$work/$f" hex -
  expect_rc 0
  expect_out_is "$(reference "$work/$f")"
  # Back again, from the file (with its line end), from stdin, and upper case.
  run unhex "$work/$f.hex"
  expect_rc 0
  check "unhex of the $f.hex file gives the bytes back" cmp -s "$work/out" "$work/$f"
  run --stdin "$work/$f.hex" unhex
  expect_rc 0
  check "unhex of stdin gives the $f bytes back" cmp -s "$work/out" "$work/$f"
  tr a-f A-F <"$work/$f.hex" >"$work/$f.HEX"
  run unhex "$work/$f.HEX"
  expect_rc 0
  check "upper-case hex of $f gives the bytes back" cmp -s "$work/out" "$work/$f"
done
run unhex 00fFa5
expect_rc 0
check "unhex of an argument" test "$(od -An -tx1 "$work/out" | tr -d ' \n')" = 00ffa5
run unhex ""
expect_rc 0
expect_quiet_stdout
run --stdin "$work/empty" unhex
expect_rc 0
expect_quiet_stdout

run demo
expect_rc 0
# Every native of the facade's library, as javac declares them: Class.method.
mapfile -t natives < <(sed -n 's/^JNIEXPORT .* JNICALL Java_com_quenvar_trovelis_common_veilsmith_\([A-Za-z0-9]*\)_\([A-Za-z0-9]*\)$/\1.\2/p' \
  "$VEILSMITH_NATIVE_HEADERS"/com_quenvar_trovelis_common_veilsmith_*.h)
check "javac declares the facade's natives" test "${#natives[@]}" -gt 0
for native in "${natives[@]}"; do
  expect_out "$native"
done
expect_out "behaved"
# shellcheck disable=SC2016  # $1 belongs to the inner shell
check "no row of the demo says NO" bash -c '! grep -q " NO$" "$1"' _ "$work/out"
finish
