#!/usr/bin/env bash
# veilsmith bench, briefly: the table and its progress lines, the JSON for
# scripts, and the durations it refuses.
#
#   cli_bench_test.sh TOOL
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"

operations=("ECDSA P-256 sign" "ECDSA P-256 verify" "DSA 2048 sign" "DSA 2048 verify"
  "EC private key check" "DSA public key check")

run bench --quick
expect_rc 0
expect_out "VeilSmith ops/s"
for i in "${!operations[@]}"; do
  op=${operations[$i]}
  expect_err "[$((i + 1))/${#operations[@]}] $op"
  # The operation, two rates, the JDK's provider and the ratio, on one line.
  grep -q -E "^$op +[0-9][0-9,]* +[0-9][0-9,]* +(SunEC|SUN) +[0-9]+\.[0-9]{2}x$" "$work/out" ||
    fail "no table line for $op"
done

run bench --seconds 1.5 --json
expect_rc 0
printf '%s\n' "${operations[@]}" >"$work/wanted"
check "stdout is one JSON object with a line per operation, rates and their ratio" \
  python3 - "$work/out" "$work/wanted" <<'PY'
import json, math, sys
doc = json.load(open(sys.argv[1]))
wanted = open(sys.argv[2]).read().splitlines()
ops = doc["operations"]
assert [o["operation"] for o in ops] == wanted, [o["operation"] for o in ops]
assert doc["jdk"] and doc["rounds"] >= 1 and doc["roundMillis"] >= 1, doc
for o in ops:
    assert o["veilsmithOpsPerSecond"] > 0 and o["jdkOpsPerSecond"] > 0, o
    assert math.isclose(o["ratio"], o["veilsmithOpsPerSecond"] / o["jdkOpsPerSecond"]), o
    assert o["jdk"].split(" ")[-1] in ("SunEC", "SUN"), o
PY

for bad in 0 -1 NaN 3601 abc; do
  run bench --seconds "$bad"
  expect_rc 2
  expect_quiet_stdout
  expect_err "--seconds"
done

finish
