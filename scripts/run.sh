#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
BRISVANE_BUILD_TESTS=${BRISVANE_BUILD_TESTS:-OFF}
bash scripts/build.sh -DBRISVANE_BUILD_TESTS="$BRISVANE_BUILD_TESTS" -DBRISVANE_BUILD_BENCH=OFF
if [ -x build/brisvane ]; then
  exec build/brisvane
fi
echo "The main window is not built yet: the libraries and tests are. Run scripts/test.sh to exercise them."
