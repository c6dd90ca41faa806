#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
bash scripts/build.sh -DBRISVANE_BUILD_TESTS=OFF -DBRISVANE_BUILD_BENCH=OFF
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display (DISPLAY is unset): start it from a desktop session, or under xvfb-run." >&2
  exit 1
fi
# The settings and history files are kept in the working directory.
exec build/brisvane
