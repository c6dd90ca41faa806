#!/usr/bin/env bash
# The Windows build and its tests: cross-builds the whole program and its tests for 64-bit
# Windows (mingw-w64, with the libraries of scripts/build-windows-deps.sh) into build-win/, makes
# the distribution zip (scripts/package-windows.sh) and runs under Wine
#   - every test of the build (CTest through Wine), the widget layer's and the windows' among them;
#   - a smoke test of brisvane.exe unpacked from the zip into a fresh Wine prefix: it starts and
#     shows its window (a screenshot is kept as build-win/smoke/screenshot.png), a second start
#     ends with status 0, closing the window hides it to the tray, and the tray's quit item ends
#     it with status 0 and ends aria2c.exe.
# Needs an X display; without one it starts its own Xvfb.
#
# Wine sessions: each is a throw-away prefix with one wineserver, ended on every way out. The
# window tests (label gui) take the display one at a time, and under Wine each takes seconds:
# they are split over BRISVANE_WIN_GUI_SHARDS sessions, each on an Xvfb display of its own, while
# the other tests run in the first session on the caller's display.
#
# The servers: a Windows program under Wine can start a program of this machine but gets neither
# its output nor its exit status, so the test fixtures start Apache, rclone, nginx and htpasswd
# through the host launcher (tests/support/host_launcher.py) that this script runs beside the
# tests, named to them in BRISVANE_TEST_HOST_LAUNCHER. aria2c.exe is a Windows program: the
# fixtures start it themselves.
#
# Arguments, when given, select tests as CTest takes them (e.g. -R Crawl): only those run, in one
# session (under the lock of port 6800), without the smoke test. --build-only builds and packs
# and runs nothing (no display needed); --no-build runs the tests of a build made before.
#
# Environment: BRISVANE_JOBS (parallel jobs; default: every core), BRISVANE_WIN_GUI_SHARDS
# (default: as many as jobs, at most 4), BRISVANE_WIN_DEPS_PREFIX (the prefix of
# scripts/build-windows-deps.sh; built or found by that script when unset), BUILD_WIN_DIR
# (default build-win), BUILD_TYPE.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "[test-windows] $*" >&2; }

WINE=/usr/lib/wine/wine64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64

# start_wine_session TEMP_FOLDER HELPER: a new prefix (WINEPREFIX) and its wineserver, for the
# display in DISPLAY. HELPER is brisvane_smoke_helper.exe of the build.
start_wine_session() {
  local tmp=$1 helper=$2
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/brisvane-wine.XXXXXX")
  export WINEPREFIX
  wineserver -p
  # The first start creates the prefix and leaves its services running. They keep the
  # descriptors of whatever started them, so that start must not hold CTest's output pipes: it
  # runs here, with its output thrown away.
  "$WINE" wineboot --init </dev/null >/dev/null 2>&1
  # No window manager runs on the test displays: Wine should not wait for one. A managed window
  # waits up to 2 s on its withdrawal for the manager's answer, which never comes.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
  # Wine's desktop process (it holds the tray too) ends a while after the last program that used
  # it, and the next program starts it anew, which then keeps that program's output open: CTest
  # would wait for a test that has ended. One program holds the desktop for the whole session.
  "$WINE" "$helper" hold-desktop </dev/null >/dev/null 2>&1 &
  # The session's first test starts once the desktop process runs, not while it is starting.
  "$WINE" "$helper" running explorer.exe 60 </dev/null >/dev/null 2>&1 || true
  # Wine sets TEMP and TMP from the registry, whatever the environment says.
  local v win_tmp="Z:${tmp//\//\\}"
  for v in TEMP TMP; do
    "$WINE" reg add 'HKCU\Environment' /v "$v" /t REG_SZ /d "$win_tmp" /f </dev/null >/dev/null 2>&1
  done
}

# Ends the wineserver of the session's prefix only, and with it every Wine process in it.
end_wine_session() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  WINEPREFIX=
}

# ---- one share of the window tests, in a session of its own on the display xvfb-run gave it
#      (started by the main part below): --gui-shard SHARD SHARDS BUILD_DIR TEST_TMP
if [ "${1:-}" = --gui-shard ]; then
  shard=$2 shards=$3 BUILD_DIR=$4 TEST_TMP=$5
  trap end_wine_session EXIT
  start_wine_session "$TEST_TMP" "$BUILD_DIR/tests/ui/main_window/brisvane_smoke_helper.exe"
  ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300 -L gui -LE port_6800 -I "$shard,,$shards"
  exit $?
fi

STEP=all
case "${1:-}" in
  --build-only) STEP=build; shift ;;
  --no-build) STEP=test; shift ;;
esac

BUILD_DIR=${BUILD_WIN_DIR:-build-win}
JOBS=${BRISVANE_JOBS:-$(nproc)}
SHARDS=${BRISVANE_WIN_GUI_SHARDS:-$(( JOBS > 4 ? 4 : JOBS ))}
ZIP_NAME=$BUILD_DIR/zip-path

if [ "$STEP" != test ]; then
  PREFIX=${BRISVANE_WIN_DEPS_PREFIX:-}
  [ -n "$PREFIX" ] || PREFIX=$(bash scripts/build-windows-deps.sh)
  # The find results in the CMake cache name the prefix they came from: a build folder made with
  # another prefix is configured afresh.
  fresh=()
  if [ -f "$BUILD_DIR/CMakeCache.txt" ] &&
     ! grep -qxF "BRISVANE_WIN_DEPS_PREFIX:PATH=$PREFIX" "$BUILD_DIR/CMakeCache.txt"; then
    fresh=(--fresh)
  fi
  source scripts/ccache.sh
  mapfile -t cache < <(ccache_cmake_args x86_64-w64-mingw32-g++-posix)
  # Optimised as on Linux (-O2) but without debug information by default: the zip ships stripped
  # programs, and the debug information is over a third of the cross compiler's time.
  cmake "${fresh[@]}" -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
    -DBRISVANE_WIN_DEPS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} "${cache[@]}" \
    -DBRISVANE_UNITY_LIBRARIES=ON -DBRISVANE_WERROR=ON \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
  cmake --build "$BUILD_DIR" -j "$JOBS"
  bash scripts/package-windows.sh "$BUILD_DIR" >"$ZIP_NAME"
  [ "$STEP" = build ] && exit 0
fi
[ -s "$ZIP_NAME" ] || { say "no build in $BUILD_DIR: build it first (without --no-build)"; exit 1; }
ZIP=$(cat "$ZIP_NAME")

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" --no-build "$@"
fi

BUILD_DIR=$(readlink -f "$BUILD_DIR")
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
HELPER=$BUILD_DIR/tests/ui/main_window/brisvane_smoke_helper.exe

# The tests' temporary folders: outside the prefixes (which only their owner may enter), so that
# the workers of Apache and nginx, which run as nobody when the tests run as root, reach the trees.
TEST_TMP=$(mktemp -d "${TMPDIR:-/tmp}/brisvane-wintmp.XXXXXX")
chmod 755 "$TEST_TMP"
# Every Wine program opens each font file that fontconfig lists when it starts its graphics (over
# a thousand with Noto's fonts for every script: a second of processor time per window test).
# The sessions see the fonts of the program's languages: DejaVu (Latin, Cyrillic) and Noto CJK
# (Chinese, Japanese, Korean), beside Wine's own.
cat >"$TEST_TMP/fonts.conf" <<FONTS
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/opentype/noto</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir>$TEST_TMP/fontconfig</cachedir>
</fontconfig>
FONTS
export FONTCONFIG_FILE=$TEST_TMP/fonts.conf
TRAY_PID=
LAUNCHER_PID=
SHARD_PIDS=()
cleanup() {
  local pid
  for pid in "${SHARD_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SHARD_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  end_wine_session
  # The launcher ends the servers it started.
  [ -n "$LAUNCHER_PID" ] && kill "$LAUNCHER_PID" 2>/dev/null && wait "$LAUNCHER_PID" 2>/dev/null || true
  [ -n "$TRAY_PID" ] && kill "$TRAY_PID" 2>/dev/null || true
  rm -rf "$TEST_TMP"
}
trap cleanup EXIT

# A system tray on the display (an XEmbed tray host) for Wine's desktop to put the icons in,
# as the taskbar does on Windows.
if command -v trayer >/dev/null; then
  trayer --SetDockType true >/dev/null 2>&1 &
  TRAY_PID=$!
fi

address_file=$TEST_TMP/host-launcher
/usr/bin/python3 tests/support/host_launcher.py "$address_file" --allow /usr/sbin/apache2 --allow /usr/sbin/nginx \
  --allow /usr/bin/rclone --allow /usr/bin/htpasswd </dev/null &
LAUNCHER_PID=$!
for _ in $(seq 100); do [ -s "$address_file" ] && break; sleep 0.1; done
[ -s "$address_file" ] || { say "the host launcher did not start"; exit 1; }
BRISVANE_TEST_HOST_LAUNCHER=$(cat "$address_file")
export BRISVANE_TEST_HOST_LAUNCHER

say "creating the Wine prefix of the tests"
start_wine_session "$TEST_TMP" "$HELPER"

status=0
if [ $# -gt 0 ]; then
  say "running the Windows tests selected by: $* (no smoke test)"
  flock /tmp/brisvane-6800.lock ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300 "$@" || status=1
  exit $status
fi

# CTest lists the cases of each test program by running it (under Wine) and keeps the lists until
# the program changes. Listed here once, one program after the other, the sessions below find the
# lists made instead of all starting every program at once. Under a heavy load a Wine program
# now and then ends at its start with status 1 and no output; a second listing retries only the
# programs whose list is missing.
say "listing the test cases of every test program"
ctest --test-dir "$BUILD_DIR" -N >/dev/null 2>&1 || ctest --test-dir "$BUILD_DIR" -N >/dev/null ||
  { say "cannot list the test cases under Wine"; exit 1; }

say "running the window tests in $SHARDS session(s) of their own"
for shard in $(seq "$SHARDS"); do
  xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
    bash "$0" --gui-shard "$shard" "$SHARDS" "$BUILD_DIR" "$TEST_TMP" >"$BUILD_DIR/gui-shard-$shard.log" 2>&1 </dev/null &
  SHARD_PIDS+=($!)
  sleep 1  # xvfb-run -a picks the first free display number: one start at a time
done
say "running the other Windows tests under Wine"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300 -LE 'gui|port_6800' || status=1
for shard in $(seq "$SHARDS"); do
  shard_status=0
  wait "${SHARD_PIDS[$((shard - 1))]}" || shard_status=$?
  say "window tests, share $shard of $SHARDS (build-win/gui-shard-$shard.log):"
  cat "$BUILD_DIR/gui-shard-$shard.log" >&2
  [ "$shard_status" = 0 ] || status=1
done
SHARD_PIDS=()
# The daemon's fixed port is shared with everyone on this machine.
say "running the Windows tests on port 6800 (waiting for /tmp/brisvane-6800.lock)"
flock /tmp/brisvane-6800.lock ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300 -L port_6800 || status=1
end_wine_session

# ---- the program from the zip, as a user unpacks and starts it on a Windows without anything
#      of it: a fresh prefix
say "smoke test of $(basename "$ZIP") in a fresh Wine prefix"
start_wine_session "$TEST_TMP" "$HELPER"
SMOKE=$BUILD_DIR/smoke
rm -rf "$SMOKE"
mkdir -p "$SMOKE"
unzip -q "$ZIP" -d "$TEST_TMP/unpacked"
# Runs with the lock of port 6800 on descriptor 8, which no program started here keeps.
smoke_test() {
  local title="Brisvane v$VERSION" first second status
  cd "$TEST_TMP/unpacked/Brisvane"  # the settings and history files are kept in the working directory
  "$WINE" ./brisvane.exe >"$SMOKE/first-start.log" 2>&1 8>&- &
  first=$!
  "$WINE" "$HELPER" window "$title" 90 8>&- || { say "no window \"$title\" within 90 s"; return 1; }
  # Wine maps the window well before its first paint, and paints its background before the
  # widgets: wait until its inside shows the widgets (a plain background has a colour or two,
  # the drawn window some hundreds).
  local painted=0 area
  area=$("$WINE" "$HELPER" client "$title" 8>&- | tr -d '\r') || { say "the window has no client area"; return 1; }
  for _ in $(seq 30); do
    sleep 2
    import -window root "$SMOKE/screenshot.png"
    if [ "$(convert "$SMOKE/screenshot.png" -crop "$area" -format '%k' info:)" -gt 50 ]; then
      painted=1
      break
    fi
  done
  [ "$painted" = 1 ] || { say "the window was not painted within 60 s"; return 1; }
  "$WINE" "$HELPER" running aria2c.exe 30 8>&- || { say "aria2c.exe did not start within 30 s"; return 1; }
  second=0
  timeout 60 "$WINE" ./brisvane.exe >"$SMOKE/second-start.log" 2>&1 8>&- || second=$?
  [ "$second" = 0 ] || { say "the second start ended with status $second"; return 1; }
  kill -0 "$first" 2>/dev/null || { say "the first instance ended at the second start"; return 1; }
  # With the tray icon (which Windows always has), closing hides the window and the program runs
  # on; its quit item ends it.
  "$WINE" "$HELPER" close "$title" 8>&- || { say "cannot send the close request"; return 1; }
  "$WINE" "$HELPER" hidden "$title" 20 8>&- || { say "the window is still shown after its close request"; return 1; }
  kill -0 "$first" 2>/dev/null || { say "the program ended at the close request, though a tray icon holds it"; return 1; }
  "$WINE" "$HELPER" tray-quit 8>&- || { say "no tray icon to quit from"; return 1; }
  status=0
  wait "$first" || status=$?
  [ "$status" = 0 ] || { say "the program ended with status $status"; return 1; }
  "$WINE" "$HELPER" gone aria2c.exe 20 8>&- || { say "aria2c.exe still runs after quitting"; return 1; }
  grep -q "=== Brisvane Terminated ===" "$SMOKE/first-start.log" || { say "no end banner in its output"; return 1; }
  say "smoke test passed; screenshot: $SMOKE/screenshot.png"
}
exec 8>/tmp/brisvane-6800.lock
flock 8
if ! (smoke_test); then
  say "smoke test FAILED (its output is in $SMOKE)"
  status=1
fi
flock -u 8
exit $status
