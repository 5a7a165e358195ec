#!/usr/bin/env bash
# Two veilsmith bench --quick runs, one after the other in VMs of their own,
# agree within 25 % on every ratio: each side is warmed until steady and the
# rounds alternate, so neither run catches a side before the JIT is done. Run
# alone (RUN_SERIAL): what it compares is the machine's to disturb.
#
#   cli_bench_agreement_test.sh TOOL
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"

for i in 1 2; do
  run bench --quick --json
  expect_rc 0
  cp "$work/out" "$work/run$i.json"
done
: >"$work/out"
check "two --quick runs agree within 25 % on every ratio" \
  python3 - "$work/run1.json" "$work/run2.json" <<'PY'
import json, sys
runs = [json.load(open(f))["operations"] for f in sys.argv[1:]]
far = []
for a, b in zip(*runs):
    low, high = sorted((a["ratio"], b["ratio"]))
    print(f'{a["operation"]}: {a["ratio"]:.3f} and {b["ratio"]:.3f}')
    if high > 1.25 * low:
        far.append(a["operation"])
sys.exit(f"apart by more than 25 %: {', '.join(far)}" if far else 0)
PY
finish
