#!/usr/bin/env bash
# Builds and runs the crawler benchmarks: the multistatus parse throughput, then the crawl of a
# 20,000-file, 1,000-folder tree on a local Apache beside `rclone lsf -R` and the same PROPFIND
# requests sent by one curl over one connection (ratios at the end).
#   bench/sync/crawl_compare.sh [build-dir] [extra sync_crawl_compare arguments]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
shift || true
cmake --build "$BUILD" -j4 --target sync_multistatus_bench sync_crawl_compare
"$BUILD/bench/sync/sync_multistatus_bench" --benchmark_min_time=1
"$BUILD/bench/sync/sync_crawl_compare" "$@"
