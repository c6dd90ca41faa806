#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every stage: the test suite, the Windows cross
# build with its tests under Wine, the fuzz smoke run, and the test suite under ASan+UBSan and
# under TSan.
#
# The stages run on two lanes, so that the processors are kept busy:
#   builds  one after another, at a lower priority: the program with its tests and benchmarks
#           (build/) and the code checks on it (scripts/check-code.sh), the clang build with
#           ASan+UBSan that also makes the fuzz targets (build-asan/), the Windows libraries
#           (when their cache is missing), the Windows build with its zip (build-win/), the
#           clang build with TSan (build-tsan/);
#   tests   one after another, each as soon as its build is done: the test suite
#           (scripts/run-tests.sh: the window tests on virtual X displays of their own), the fuzz
#           smoke run and the suite under ASan+UBSan, the Windows tests under Wine, the suite
#           under TSan.
# Every compiler goes through ccache (scripts/ccache.sh). Each stage's output goes to
# build-logs/<stage>.log and is shown when the stage ends; the run ends with a table of every
# stage's wall time and processor time (the busy time of the processors the run may use, while
# the stage ran: stages that overlap share it). BRISVANE_JOBS caps the parallel jobs of every
# build and test run (default: every core the run may use).
set -euo pipefail
cd "$(dirname "$0")/.."
export BRISVANE_JOBS=${BRISVANE_JOBS:-$(nproc)}
LOGS=$PWD/build-logs

# Busy time, in seconds, of the processors this process may run on: user, nice, system, irq,
# softirq and steal time from /proc/stat.
cpu_busy() {
  awk -v list="$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)" \
      -v hz="$(getconf CLK_TCK)" '
    BEGIN {
      n = split(list, parts, ",")
      for (i = 1; i <= n; i++) {
        if (split(parts[i], r, "-") == 2) { for (c = r[1]; c <= r[2]; c++) mine["cpu" c] = 1 }
        else mine["cpu" parts[i]] = 1
      }
    }
    $1 in mine { busy += $2 + $3 + $4 + $7 + $8 + $9 }
    END { printf "%.0f\n", busy / hz }' /proc/stat
}

# timed NAME COMMAND...: runs a stage with its output in build-logs/NAME.log, shows that output
# when it ends, and records its times in build-logs/times. A failed stage fails the run.
timed() {
  local name=$1 start busy status=0
  shift
  start=$(date +%s.%N)
  busy=$(cpu_busy)
  "$@" >"$LOGS/$name.log" 2>&1 </dev/null || status=$?
  local wall cpu
  wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
  cpu=$(( $(cpu_busy) - busy ))
  # One stage's output at a time, whole, though the lanes end stages at the same moment.
  {
    flock 8
    echo "==== stage $name ($wall s; $*)"
    cat "$LOGS/$name.log"
    echo "==== stage $name: $([ $status = 0 ] && echo passed || echo "FAILED (status $status)")" \
      "in $wall s, $cpu s of processor time"
  } 8>"$LOGS/.output-lock" >&2
  printf '%s %s %s %s\n' "$name" "$wall" "$cpu" "$status" >>"$LOGS/times"
  return $status
}

# The table of every stage so far (from build-logs/times), and the whole run's figures.
stage_table() {
  {
    echo "[test] stage            wall s   processor s   result"
    awk '{ printf "[test] %-15s %7d %13d   %s\n", $1, $2, $3, $4 == 0 ? "passed" : "FAILED" }' "$LOGS/times"
    echo "[test] whole run       $((SECONDS)) s wall, $(( $(cpu_busy) - RUN_BUSY )) s of processor time on" \
      "$(nproc) processor(s) ($(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status))"
  } >&2
}

# The code checks (scripts/check-code.sh) on the compile commands of build/: clang-tidy takes the
# program's sources in the units its unity build compiles them in.
if [ "${1:-}" = --code-checks ]; then
  exec bash scripts/check-code.sh all build
fi

# ---- the lanes, started below under the virtual display: --lanes
if [ "${1:-}" = --lanes ]; then
  RUN_BUSY=$2 SECONDS=$3
  DONE=$LOGS/done
  mkdir -p "$DONE"
  # waits for build $1 of the build lane: status 0 when it passed.
  wait_build() {
    while [ ! -e "$DONE/$1" ]; do sleep 2; done
    [ "$(cat "$DONE/$1")" = 0 ]
  }
  build_lane() {
    local status=0 s
    build_step() {
      local name=$1 s=0
      shift
      if [ "$status" = 0 ]; then timed "$name" nice -n 10 "$@" || s=$?; else s=skipped; fi
      [ "$s" = 0 ] || status=1
      echo "$s" >"$DONE/$name"
    }
    build_step build bash scripts/build.sh -DBRISVANE_BUILD_TESTS=ON -DBRISVANE_BUILD_BENCH=ON -DBRISVANE_WERROR=ON
    [ ! -f scripts/check-code.sh ] || build_step checks bash "$0" --code-checks
    build_step asan-build bash scripts/test-sanitizers.sh build asan
    # The Windows libraries and aria2c.exe, into a cache outside the checkout (reused when present).
    build_step windows-deps bash scripts/build-windows-deps.sh
    build_step windows-build bash scripts/test-windows.sh --build-only
    build_step tsan-build bash scripts/test-sanitizers.sh build tsan
    return $status
  }
  test_lane() {
    local status=0
    if wait_build build; then
      timed tests bash scripts/run-tests.sh build || status=1
    else status=1; fi
    if wait_build asan-build; then
      timed fuzz bash scripts/test-fuzz.sh || status=1
      timed asan-tests bash scripts/test-sanitizers.sh test asan || status=1
    else status=1; fi
    if wait_build windows-build; then
      timed windows-tests bash scripts/test-windows.sh --no-build || status=1
    else status=1; fi
    if wait_build tsan-build; then
      timed tsan-tests bash scripts/test-sanitizers.sh test tsan || status=1
    else status=1; fi
    return $status
  }
  build_lane &
  builds=$!
  status=0
  test_lane || status=1
  wait "$builds" || status=1
  stage_table
  exit $status
fi

rm -rf "$LOGS"
mkdir -p "$LOGS"
RUN_BUSY=$(cpu_busy)
timed install-deps bash scripts/install-deps.sh all || { stage_table; exit 1; }
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" --lanes "$RUN_BUSY" "$SECONDS"
