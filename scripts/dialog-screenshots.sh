#!/usr/bin/env bash
# Screenshots of the secondary windows in both themes under a virtual X display of their own:
#   build/screenshots/dialogs/<window>-<light|dark>-<state>.png
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target dialog_screenshots -j 4 >/dev/null
out=$(realpath -m "$BUILD_DIR/screenshots/dialogs")
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$BUILD_DIR/tests/ui/dialogs/dialog_screenshots" "$out"
