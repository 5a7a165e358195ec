#!/usr/bin/env bash
# Runs one configure preset's whole test suite; skips (77) when that build has
# not been made, as scripts/test.sh makes every one before it runs ctest.
set -euo pipefail
preset=$1
if [ ! -f "build/$preset/CTestTestfile.cmake" ]; then
  echo "build/$preset is not built: scripts/test.sh builds it" >&2
  exit 77
fi
exec ctest --preset "$preset" --output-on-failure -j "$(nproc)"
