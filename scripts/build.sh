#!/usr/bin/env bash
# Configures and builds the program, the tests and the benchmarks into build/, through ccache
# (scripts/ccache.sh), each library's sources compiled together (BRISVANE_UNITY_LIBRARIES;
# -DBRISVANE_UNITY_LIBRARIES=OFF for a build that recompiles only the source edited).
# RelWithDebInfo's debug information is line tables (-g1: backtraces and profiles with file and
# line, a fifth less compile time than -g); -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG"
# (and the same for C) gives a debugger the variables too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache.sh
BUILD_DIR=${BUILD_DIR:-build}
mapfile -t cache < <(ccache_cmake_args "${CXX:-c++}")
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "${cache[@]}" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DBRISVANE_UNITY_LIBRARIES=ON "$@"
cmake --build "$BUILD_DIR" -j "${BRISVANE_JOBS:-$(nproc)}"
