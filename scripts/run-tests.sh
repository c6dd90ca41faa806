#!/usr/bin/env bash
# Runs the test suite of a Linux build folder with CTest:
#   - the window tests (label gui), which take their display one at a time, split over
#     BRISVANE_GUI_SHARDS runs of CTest, each on a virtual X display of its own;
#   - beside them, the other tests, BRISVANE_JOBS at a time, on the caller's display;
#   - then the tests on the daemon's fixed port (label port_6800) alone, under the machine-wide
#     lock of that port.
# Every run's output is shown, one after the other; any failure fails the whole.
#
#   run-tests.sh BUILD_FOLDER [more CTest arguments, e.g. -E pattern]
# Environment: BRISVANE_JOBS (default: every core), BRISVANE_GUI_SHARDS (default: as many as
# jobs, at most 4), BRISVANE_SKIP_LABELS (a label of tests that are left out, as a CTest regular
# expression).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
shift
jobs=${BRISVANE_JOBS:-$(nproc)}
shards=${BRISVANE_GUI_SHARDS:-$(( jobs > 4 ? 4 : jobs ))}
args=(--test-dir "$build" --output-on-failure --timeout 900 "$@")
xvfb=(xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp")
skip=${BRISVANE_SKIP_LABELS:+|$BRISVANE_SKIP_LABELS}

logs=$(mktemp -d "${TMPDIR:-/tmp}/brisvane-tests.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap cleanup EXIT

# The test lists are found when CTest first reads them after a build (each test program lists
# its cases then): once here, so that the runs below do not all write the same lists at once.
ctest --test-dir "$build" -N >/dev/null

status=0
for shard in $(seq "$shards"); do
  "${xvfb[@]}" ctest "${args[@]}" -L gui -LE "port_6800$skip" -I "$shard,,$shards" >"$logs/gui-$shard" 2>&1 </dev/null &
  pids+=($!)
  sleep 1  # xvfb-run -a takes the first free display number: one start at a time
done
ctest "${args[@]}" -j "$jobs" -LE "gui|port_6800$skip" || status=1
for shard in $(seq "$shards"); do
  shard_status=0
  wait "${pids[$((shard - 1))]}" || shard_status=$?
  echo "---- window tests, share $shard of $shards:"
  cat "$logs/gui-$shard"
  [ "$shard_status" = 0 ] || status=1
done
pids=()
flock /tmp/brisvane-6800.lock ctest "${args[@]}" -L port_6800 ${skip:+-LE "${skip#|}"} || status=1
exit $status
