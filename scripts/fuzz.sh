#!/bin/sh
# Runs one fuzz target under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh TARGET [SECONDS]
#
# TARGET is design, formula, png, run, ttf, dbf, filter or key (see fuzz/fuzz_target.h);
# SECONDS defaults to 300. The clang build lives in build/fuzz (configured
# here on first use with LUM_FUZZ=ON). New interesting inputs go to
# build/fuzz/corpus/TARGET, seeded from fuzz/corpus/TARGET; a crash, leak or
# hang (an input running longer than 10 s, or FUZZ_TIMEOUT seconds: the timer
# counts wall time, so a run niced behind other work needs more) is written to
# build/fuzz/artifacts/TARGET/. The design and whole-run targets mutate with
# the design language's tokens (fuzz/dict/design.dict). A finding, once fixed, is committed under
# fuzz/findings/TARGET/ so the replay test keeps it fixed.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET [SECONDS]" >&2
  exit 2
fi
target=$1
seconds=${2:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz

case $target in
  design | formula | png | run | ttf | dbf | filter | key) ;;
  *)
    echo "scripts/fuzz.sh: unknown target '$target' (design, formula, png, run, ttf, dbf, filter, key)" >&2
    exit 2
    ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUM_FUZZ=ON \
    -DLUM_BUILD_APP=OFF -DLUM_BUILD_BENCH=OFF
fi
cmake --build "$build" -j2 --target "fuzz_$target"

corpus=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$artifacts"
cd "$root"
set -- -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/"
case $target in
  design | run) set -- "$@" -dict="$root/fuzz/dict/design.dict" ;;
esac
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$build/fuzz/fuzz_$target" "$corpus" "$root/fuzz/corpus/$target" "$@"
