#!/usr/bin/env bash
# The main job: install what is missing, build, and run the command-line
# tool's self-contained demo through all eight natives.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target veilsmith_tool
exec build/default/bin/veilsmith demo "$@"
