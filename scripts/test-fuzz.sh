#!/usr/bin/env bash
# Fuzz smoke run: runs each libFuzzer target for a short, bounded time on a copy of its seed
# corpus in fuzz/corpus/. The targets come from the ASan+UBSan build of the sanitizer stage
# (build-asan/, every library instrumented for libFuzzer's coverage too), made here when missing
# or out of date. A crash, sanitizer report or time-out fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-asan
SECONDS_PER_TARGET=${BRISVANE_FUZZ_SECONDS:-15}

bash scripts/test-sanitizers.sh build fuzz

targets=(multistatus href history task_list)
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
