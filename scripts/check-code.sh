#!/usr/bin/env bash
# The code checks of CI (scripts/check_code.py does each):
#   layers  every include of the program follows the layer order of README.md's "Layout" list
#           (the build enforces it too: a library sees only the headers of its layer and of what
#           it links)
#   format  every C++ file of the tree is laid out as .clang-format says
#   tidy    clang-tidy with the checks of .clang-tidy over the program's own sources (not the
#           tests, benchmarks or fuzz targets), from the compile_commands.json of the build folder
#           (default build/, made by scripts/build.sh), BRISVANE_JOBS at a time; in a unity build
#           one run per unit of the build (its sources share the parse of their headers, which is
#           most of clang-tidy's time), with the same findings as one run per source; prints its
#           processor time
# Usage: check-code.sh [layers|format|tidy|all] [build folder]   (default: all, build)
# Files let off a check for now are listed in scripts/check-code-exemptions.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
build=${2:-build}
jobs=${BRISVANE_JOBS:-$(nproc)}
status=0
for check in layers format tidy; do
  [ "$what" = all ] || [ "$what" = "$check" ] || continue
  case $check in
    tidy) python3 scripts/check_code.py tidy "$build" "$jobs" || status=1 ;;
    *) python3 scripts/check_code.py "$check" || status=1 ;;
  esac
done
exit $status
