#!/usr/bin/env bash
# Sanitizer stage: builds the test programs with clang twice, once with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) and once with ThreadSanitizer (build-tsan/), and runs
# the test suite under each with CTest. A sanitizer report makes its test program exit non-zero,
# so any report fails the stage. Only the test programs and the libraries they link are built
# (no benchmarks, no widget gallery, no program binary), each library's sources compiled together
# (BRISVANE_UNITY_LIBRARIES). The tests run under the display of the
# caller, their window tests on displays of their own.
#
# The ASan+UBSan build also makes the fuzz targets (scripts/test-fuzz.sh runs them): its code is
# instrumented for libFuzzer's coverage as well (-fsanitize=fuzzer-no-link), so that one build
# serves both.
#
#   test-sanitizers.sh                 both builds and both test runs, in turn
#   test-sanitizers.sh build asan|tsan one build (asan: with the fuzz targets)
#   test-sanitizers.sh build fuzz      the fuzz targets alone, in build-asan/
#   test-sanitizers.sh test asan|tsan  one test run (of a build made before)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${BRISVANE_JOBS:-$(nproc)}
source scripts/ccache.sh
# Frame pointers and line tables keep the reports readable at little build cost.
BASE="-O1 -gline-tables-only -fno-omit-frame-pointer"
declare -A FLAGS=(
  [asan]="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
  [tsan]="-fsanitize=thread"
)
FUZZ_TARGETS=(fuzz_multistatus fuzz_href fuzz_history fuzz_task_list)

# Tests that cannot run under a sanitizer, as a CTest regular expression, with the reason:
#   (none at present)
declare -A EXCLUDE=([asan]=${BRISVANE_ASAN_EXCLUDE:-} [tsan]=${BRISVANE_TSAN_EXCLUDE:-})

# TSan builds and runs the test programs that start threads: in the others (label
# single_thread, checked by the other builds' test runs) it has nothing to see.
build() {  # asan|tsan|fuzz
  local kind=$1 fuzz=OFF targets=(tests/all)
  case $kind in
    asan) fuzz=ON targets+=("${FUZZ_TARGETS[@]}") ;;
    fuzz) kind=asan fuzz=ON targets=("${FUZZ_TARGETS[@]}") ;;
    tsan) targets=(threaded_tests) ;;
  esac
  local dir=build-$kind
  local t=$SECONDS
  mapfile -t cache < <(ccache_cmake_args clang++)
  cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${cache[@]}" \
    -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="$BASE ${FLAGS[$kind]}" -DCMAKE_CXX_FLAGS="$BASE ${FLAGS[$kind]}" \
    -DBRISVANE_BUILD_TESTS=ON -DBRISVANE_BUILD_BENCH=OFF -DBRISVANE_FUZZ=$fuzz \
    -DBRISVANE_CHECK_SINGLE_THREAD=OFF -DBRISVANE_UNITY_LIBRARIES=ON -DBRISVANE_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$JOBS" --target "${targets[@]}"
  echo "sanitizers: $kind build $((SECONDS - t)) s"
}

# The suite as scripts/run-tests.sh runs it (the window tests on displays of their own, the tests
# on the daemon's fixed port alone, under the machine-wide lock of that port).
run_tests() {  # asan|tsan
  local kind=$1 t=$SECONDS args=()
  [ -n "${EXCLUDE[$kind]}" ] && args+=(-E "${EXCLUDE[$kind]}")
  if [ "$kind" = asan ]; then
    # The leak checker skips the stacks listed in the suppressions file (leaks inside the
    # system's font library under Tk, not ours).
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  else
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/sanitizers/tsan.supp"
    export BRISVANE_SKIP_LABELS=single_thread
  fi
  bash scripts/run-tests.sh "build-$kind" "${args[@]}"
  echo "sanitizers: $kind tests $((SECONDS - t)) s: no report"
}

case "${1:-all}" in
  build) build "$2" ;;
  test) run_tests "$2" ;;
  all)
    for kind in asan tsan; do
      build $kind
      (run_tests $kind)
    done ;;
  *) echo "usage: $0 [build asan|tsan|fuzz | test asan|tsan]" >&2; exit 2 ;;
esac
