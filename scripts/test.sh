#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test under one virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh all
bash scripts/build.sh -DBRISVANE_BUILD_TESTS=ON -DBRISVANE_BUILD_BENCH=ON
# Further stages: the cross build under Wine, the fuzz smoke run, the test suite under the
# sanitizers (each joins when its script exists).
stages=()
for s in scripts/test-windows.sh scripts/test-fuzz.sh scripts/test-sanitizers.sh; do
  [ -f "$s" ] && stages+=("$s")
done
export BRISVANE_TEST_STAGES="${stages[*]}"
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash -c '
  set -e
  ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600
  for s in $BRISVANE_TEST_STAGES; do bash "$s"; done
'
