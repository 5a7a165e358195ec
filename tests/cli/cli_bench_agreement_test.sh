#!/usr/bin/env bash
# veilsmith bench --quick runs, one after the other in VMs of their own, agree
# within 25 % on every ratio: each side is warmed until steady and the rounds
# alternate, so neither run catches a side before the JIT is done. Run alone
# (RUN_SERIAL), but other work on the machine can still fall into one run: a
# third run is taken when the first two disagree, and two of the three must
# agree on every ratio.
#
#   cli_bench_agreement_test.sh TOOL
# shellcheck source=tests/cli/cli_lib.sh
source "$(dirname "$0")/cli_lib.sh" "$1"

agree() { # RUN.json... : some two of them agree within 25 % on every ratio
  python3 - "$@" <<'PY'
import itertools, json, sys
runs = [json.load(open(f))["operations"] for f in sys.argv[1:]]
for i, run in enumerate(runs, 1):
    print(f"run {i}: " + ", ".join(f'{o["operation"]} {o["ratio"]:.3f}' for o in run))
def far(a, b):
    return [x["operation"] for x, y in zip(a, b)
            if max(x["ratio"], y["ratio"]) > 1.25 * min(x["ratio"], y["ratio"])]
pairs = {(i + 1, j + 1): far(a, b) for (i, a), (j, b) in itertools.combinations(enumerate(runs), 2)}
if any(not apart for apart in pairs.values()):
    sys.exit(0)
sys.exit("; ".join(f"runs {i} and {j} apart by more than 25 % on {', '.join(apart)}"
                   for (i, j), apart in pairs.items()))
PY
}

runs=()
for i in 1 2 3; do
  run bench --quick --json
  expect_rc 0
  cp "$work/out" "$work/run$i.json"
  runs+=("$work/run$i.json")
  if [[ $i -ge 2 ]] && agree "${runs[@]}" >/dev/null 2>&1; then
    break
  fi
done
: >"$work/out"
check "two --quick runs (of at most three) agree within 25 % on every ratio" agree "${runs[@]}"
finish
