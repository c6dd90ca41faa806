#!/usr/bin/env bash
# Cross-builds the platform layer and the pure libraries for 64-bit Windows (mingw-w64, with the
# libraries of scripts/build-windows-deps.sh) into build-win/ and runs their tests under Wine: one throw-away Wine prefix, one wineserver for the
# whole run, ended on every way out. Needs an X display; without one it starts its own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" "$@"
fi

BUILD_DIR=${BUILD_WIN_DIR:-build-win}
# The Windows libraries: BRISVANE_WIN_DEPS_PREFIX when given, else built or found in the cache.
PREFIX=${BRISVANE_WIN_DEPS_PREFIX:-}
[ -n "$PREFIX" ] || PREFIX=$(bash scripts/build-windows-deps.sh)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DBRISVANE_WIN_DEPS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
cmake --build "$BUILD_DIR" -j "$(nproc)"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/brisvane-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
TRAY_PID=
cleanup() {
  # Ends the wineserver of this prefix only, and with it every Wine process in the prefix.
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$TRAY_PID" ] && kill "$TRAY_PID" 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# A system tray on the display (an XEmbed tray host) for Wine's desktop to put the icons in,
# as the taskbar does on Windows.
if command -v trayer >/dev/null; then
  trayer --SetDockType true >/dev/null 2>&1 &
  TRAY_PID=$!
fi

wineserver -p
# The first start creates the prefix and leaves its services (and the desktop process that
# owns the tray) running. They keep the descriptors of whatever started them, so that start
# must not hold CTest's output pipes: it runs here, with its output thrown away.
echo "Creating the Wine prefix in $WINEPREFIX"
/usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1

echo "Running the Windows tests under Wine"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j 4 --timeout 300
