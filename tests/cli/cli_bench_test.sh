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
expect_out "ratio: VeilSmith's rate over the JDK's, above 1 when VeilSmith is faster"
expect_out "each side warmed until steady, then 9 alternating rounds of"
for i in "${!operations[@]}"; do
  op=${operations[$i]}
  expect_err "[$((i + 1))/${#operations[@]}] $op"
  # The operation, two rates, the JDK's provider, the ratio and its spread, on
  # one line; a star where a side did not settle.
  grep -q -E "^$op +[0-9][0-9,]* +[0-9][0-9,]* +(SunEC|SUN) +[0-9]+\.[0-9]{2}x +[0-9]+%( \*)?$" \
    "$work/out" || fail "no table line for $op"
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
assert "above 1 when VeilSmith is faster" in doc["ratioMeaning"], doc
median = lambda v: sorted(v)[len(v) // 2]
for o in ops:
    assert o["veilsmithOpsPerSecond"] > 0 and o["jdkOpsPerSecond"] > 0, o
    assert math.isclose(o["ratio"], o["veilsmithOpsPerSecond"] / o["jdkOpsPerSecond"]), o
    assert o["jdk"].split(" ")[-1] in ("SunEC", "SUN"), o
    # Each side's rate is the median of its rounds, one figure per round.
    for side in ("veilsmith", "jdk"):
        rates = o[side + "RoundRates"]
        assert len(rates) == doc["rounds"], o
        assert math.isclose(o[side + "OpsPerSecond"], median(rates)), o
        assert isinstance(o[side + "Steady"], bool), o
    ratios = [v / j for v, j in zip(o["veilsmithRoundRates"], o["jdkRoundRates"])]
    assert math.isclose(o["ratioLow"], min(ratios)) and math.isclose(o["ratioHigh"], max(ratios)), o
    assert 0 <= o["spread"] <= (max(ratios) - min(ratios)) / o["ratio"], o
PY

# Results that cannot be written are 3 and one line, as for every command.
for sink in /dev/full closed; do
  reason="no space left on device"
  [[ $sink == closed ]] && reason="broken pipe"
  run --stdout "$sink" bench --seconds 0.5
  expect_rc 3
  expect_err "veilsmith bench: cannot write the results to stdout: $reason"
  [[ $(grep -c -v '^bench: \[' "$work/err") -eq 1 ]] || fail "more than the one line beside the progress"
done

for bad in 0 -1 NaN 3601 abc; do
  run bench --seconds "$bad"
  expect_rc 2
  expect_quiet_stdout
  expect_err "--seconds"
done

finish
