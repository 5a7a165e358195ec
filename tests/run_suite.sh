#!/usr/bin/env bash
# Runs one configure preset's test suite; skips (77) when that build has not
# been made, as scripts/test.sh makes every one before it runs ctest. The m32
# build runs as scripts/i386.sh says: natively, or under qemu-user; the arm
# builds through scripts/test-arm.sh. Under an emulator only CI's share of a
# build's tests runs (tests/emulated_share.sh) unless
# VEILSMITH_EMULATED_SUITES=all asks for every suite.
set -euo pipefail
preset=$1
case "$preset" in
  arm64 | armhf)
    # Cross-built and run under qemu-user by its own script, which builds too.
    share=(--quick)
    [ "${VEILSMITH_EMULATED_SUITES:-share}" != all ] || share=()
    exec scripts/test-arm.sh "$preset" "${share[@]}"
    ;;
esac
if [ ! -f "build/$preset/CTestTestfile.cmake" ]; then
  echo "build/$preset is not built: scripts/test.sh builds it" >&2
  exit 77
fi
if [ "$preset" = m32 ]; then
  exec scripts/i386.sh run bash -c '
    extra=()
    if [ -n "${VEILSMITH_EMULATOR:-}" ]; then
      # Now and then a JVM under qemu-user spins and never ends (a javac and
      # a jlink did, out of some thousands of VMs, and each ran in seconds
      # when started again): a test that times out there runs once more.
      extra=(--repeat after-timeout:2)
      if [ "${VEILSMITH_EMULATED_SUITES:-share}" != all ]; then
        extra+=(-I "$(tests/emulated_share.sh m32)")
        echo "m32 under $VEILSMITH_EMULATOR: CI'"'"'s share of the suite (VEILSMITH_EMULATED_SUITES=all runs all of it)"
      fi
    fi
    exec ctest --preset m32 --output-on-failure -j "$(nproc)" "${extra[@]}"'
fi
exec ctest --preset "$preset" --output-on-failure -j "$(nproc)"
