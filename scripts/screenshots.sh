#!/usr/bin/env bash
# Screenshots of the main window in every language and both themes, at the default size and at
# the smallest size the window allows, under a virtual X display of its own:
#   build/screenshots/<language>-<theme>-<default|smallest>.png
# Builds the program's loopback variant first (it sends nothing off the machine). It starts the
# real daemon on port 6800 and ends every "aria2c.exe" process of this user at quit: run it under
# `flock /tmp/brisvane-6800.lock` on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target brisvane_loopback -j 4 >/dev/null
program=$(realpath "$BUILD_DIR/brisvane_loopback")
out=$(realpath -m "$BUILD_DIR/screenshots")
mkdir -p "$out"

shoot() {
  local work lang theme pid id
  lang=$1 theme=$2
  work=$(mktemp -d)
  mkdir -p "$work/run" "$work/home"
  chmod 700 "$work/run"
  printf '{"language": "%s", "theme": "%s", "first_time_terms_accepted": true, "telemetry_enabled": false}\n' \
    "$lang" "$theme" >"$work/brisvane_config.json"
  (cd "$work" && HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/home/data \
    XDG_CONFIG_HOME=$work/home/config exec "$program" >"$work/log" 2>&1) &
  pid=$!
  id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name '^Brisvane v' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    echo "no window for $lang $theme" >&2
    cat "$work/log" >&2
  else
    sleep 1  # the first log lines, fonts and images settle
    import -window "$id" "$out/$lang-$theme-default.png"
    # The smallest size the window allows: its minimum size below the menu bar (the window's
    # default height is 850 below the menu bar).
    read -r min_w min_h < <(xprop -id "$id" WM_NORMAL_HINTS | sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p')
    menu_h=$(($(xwininfo -id "$id" | awk '/Height:/ {print $2}') - 850))
    xdotool windowsize "$id" "$min_w" "$((min_h + menu_h))"
    sleep 1
    import -window "$id" "$out/$lang-$theme-smallest.png"
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}

run_all() {
  for lang in zh_TW zh_CN en_US es_ES id_ID ja_JP ko_KR ms_MY pt_BR ru_RU uk_UA; do
    for theme in Light Dark; do
      shoot "$lang" "$theme"
    done
  done
}

if [ "${1:-}" = "--inside" ]; then
  run_all
else
  xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" --inside
  echo "Screenshots in $out"
fi
