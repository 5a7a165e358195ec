#!/usr/bin/env bash
# The share of a build's tests that CI runs where the build runs under an
# emulator, as a test-number list for ctest -I: the crypto library's tests,
# the natives' unit and fault tests, the facade's JUnit run in a real VM (the
# eight natives end to end) and the provider's (Wycheproof and the
# cross-verification with the JDK's providers among its classes). Picked from
# ctest's own list by label or name, so that a case added to one of these
# suites is in the share. Run from the folder that holds the presets.
#
#   tests/emulated_share.sh PRESET
set -euo pipefail
ctest --preset "$1" --show-only=json-v1 | python3 -c '
import json, sys
picked = []
for number, test in enumerate(json.load(sys.stdin)["tests"], 1):
    labels = set()
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            labels.update(prop["value"])
    if (labels & {"unit", "faults"} or test["name"].startswith("crypto.")
            or test["name"] in ("jvm_facade", "jvm_provider")):
        picked.append(str(number))
if not picked:
    sys.exit("emulated_share.sh: none of the share is in this build")
print("0,0,0," + ",".join(picked))'
