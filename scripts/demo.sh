#!/usr/bin/env bash
# The main job: install what is missing, build, and run the command-line
# tool's self-contained demo through all eight natives. It installs only what
# the tool needs; the tests' compilers and libraries come with scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh demo
mkdir -p build
if [ ! -f build/default/CMakeCache.txt ]; then
  # A first build holds the product and the tool; scripts/test.sh later turns
  # the tests on in the same folder.
  if ! cmake --preset default -DVEILSMITH_WITH_TESTS=OFF >build/demo-configure.log 2>&1; then
    cat build/demo-configure.log >&2
    exit 1
  fi
fi
cmake --build --preset default --target veilsmith_tool
exec build/default/bin/veilsmith demo "$@"
