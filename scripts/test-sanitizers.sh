#!/usr/bin/env bash
# Sanitizer stage: builds the test programs with clang twice, once with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) and once with ThreadSanitizer (build-tsan/), and runs
# the test suite under each with CTest. A sanitizer report makes its test program exit non-zero,
# so any report fails the stage. Only the test programs and the libraries they link are built
# (no benchmarks, no widget gallery, no program binary). Runs under the display of the caller.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${BRISVANE_JOBS:-$(nproc)}
# Frame pointers and line tables keep the reports readable at little build cost.
BASE="-O1 -gline-tables-only -fno-omit-frame-pointer"

# Tests that cannot run under a sanitizer, as a CTest regular expression, with the reason:
#   (none at present)
ASAN_EXCLUDE=${BRISVANE_ASAN_EXCLUDE:-}
TSAN_EXCLUDE=${BRISVANE_TSAN_EXCLUDE:-}

build() {  # build dir, flags
  cmake -S . -B "$1" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="$BASE $2" -DCMAKE_CXX_FLAGS="$BASE $2" \
    -DBRISVANE_BUILD_TESTS=ON -DBRISVANE_BUILD_BENCH=OFF -DBRISVANE_WERROR=ON >/dev/null
  cmake --build "$1" -j "$JOBS" --target tests/all
}

# The tests on the daemon's fixed port run alone, under the machine-wide lock of that port (it is
# shared with everyone on this machine), after the others.
run_tests() {  # build dir, exclusion pattern
  local args=(--test-dir "$1" --output-on-failure --timeout 900)
  [ -n "$2" ] && args+=(-E "$2")
  ctest "${args[@]}" -j "$JOBS" -LE port_6800
  flock /tmp/brisvane-6800.lock ctest "${args[@]}" -L port_6800
}

stage_start=$SECONDS

# ASan + UBSan. The leak checker skips the stacks listed in the suppressions file (leaks inside
# the system's font library under Tk, not ours).
t=$SECONDS
build build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
echo "sanitizers: ASan+UBSan build $((SECONDS - t)) s"
t=$SECONDS
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1" \
LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_tests build-asan "$ASAN_EXCLUDE"
echo "sanitizers: ASan+UBSan tests $((SECONDS - t)) s"

# TSan.
t=$SECONDS
build build-tsan "-fsanitize=thread"
echo "sanitizers: TSan build $((SECONDS - t)) s"
t=$SECONDS
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/sanitizers/tsan.supp" \
  run_tests build-tsan "$TSAN_EXCLUDE"
echo "sanitizers: TSan tests $((SECONDS - t)) s"

echo "sanitizer stage finished in $((SECONDS - stage_start)) s: no report"
