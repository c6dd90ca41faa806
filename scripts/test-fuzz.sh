#!/usr/bin/env bash
# Fuzz smoke run: builds the libFuzzer targets with clang in build-fuzz/ (tests and benchmarks
# off, every library instrumented) and runs each target for a short, bounded time on a copy of
# its seed corpus in fuzz/corpus/. A crash, sanitizer report or time-out fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-fuzz
SECONDS_PER_TARGET=${BRISVANE_FUZZ_SECONDS:-15}
JOBS=${BRISVANE_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"

cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
  -DBRISVANE_FUZZ=ON -DBRISVANE_BUILD_TESTS=OFF -DBRISVANE_BUILD_BENCH=OFF -DBRISVANE_WERROR=ON >/dev/null

targets=(multistatus href history task_list)
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]/#/fuzz_}"

for t in "${targets[@]}"; do
  work="$BUILD/corpus-$t"
  rm -rf "$work" "$BUILD/artifacts-$t"
  mkdir -p "$work" "$BUILD/artifacts-$t"
  echo "fuzz_$t: ${SECONDS_PER_TARGET}s on fuzz/corpus/$t"
  "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -seed=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts-$t/" \
    "$work" "fuzz/corpus/$t" 2>"$BUILD/fuzz_$t.log" || {
      tail -60 "$BUILD/fuzz_$t.log"
      echo "fuzz_$t FAILED (inputs in $BUILD/artifacts-$t/)"
      exit 1
    }
  grep -E "^stat::number_of_executed_units|^Done" "$BUILD/fuzz_$t.log" || true
done
echo "fuzz smoke run finished: ${#targets[@]} targets clean"
