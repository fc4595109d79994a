#!/usr/bin/env bash
# Checks the formatting of the C++ files, builds everything the tests need and
# runs every test twice: in the normal build (with the window on Qt's
# offscreen platform) and under AddressSanitizer + UndefinedBehaviorSanitizer.
#
# Both builds are unity builds (each library and test program compiles as a
# few large translation units, so the heavy headers are read once per batch)
# with warnings as errors. The normal build also compiles the benchmark
# programs (bench/), so that one that stops compiling fails here; they are
# not run (a benchmark is no test). The build trees are build/test and
# build/asan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check-format.sh
jobs=$(nproc)
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --preset test -j "$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
