#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
bash scripts/build.sh -DBRISVANE_BUILD_TESTS=OFF -DBRISVANE_BUILD_BENCH=OFF
if [ -x build/brisvane ]; then
  exec build/brisvane
fi
# Until the main window exists, start what does: the widget gallery (its toggle switches the mode).
echo "The main window is not built yet. Starting the widget gallery (build/ui/toolkit/gallery/brisvane_gallery)."
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display (DISPLAY is unset): start it from a desktop session, or under xvfb-run." >&2
  exit 1
fi
exec build/ui/toolkit/gallery/brisvane_gallery --mode dark
