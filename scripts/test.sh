#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every stage under one virtual X display: the
# test suite, the Windows cross build with its tests under Wine, the fuzz smoke run and the test
# suite under the sanitizers. Each stage's time is printed as it ends. BRISVANE_JOBS caps the
# parallel jobs of every build and test run (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "[test] stage $name: $((SECONDS - start)) s" >&2
}

if [ "${1:-}" != "--inside-display" ]; then
  timed install-deps bash scripts/install-deps.sh all
  # The Windows libraries and aria2c.exe, into a cache outside the checkout (reused when present).
  timed windows-deps bash scripts/build-windows-deps.sh >/dev/null
  timed build bash scripts/build.sh -DBRISVANE_BUILD_TESTS=ON -DBRISVANE_BUILD_BENCH=ON -DBRISVANE_WERROR=ON
  timed check-code bash scripts/check-code.sh all build
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" --inside-display
fi

timed tests ctest --test-dir build --output-on-failure -j "${BRISVANE_JOBS:-$(nproc)}" --timeout 600 -LE port_6800
# The daemon's fixed port is shared with everyone on this machine: its tests run alone, under the
# machine-wide lock.
timed tests-port-6800 flock /tmp/brisvane-6800.lock ctest --test-dir build --output-on-failure --timeout 600 -L port_6800
timed windows bash scripts/test-windows.sh
timed fuzz bash scripts/test-fuzz.sh
timed sanitizers bash scripts/test-sanitizers.sh
