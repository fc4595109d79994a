#!/bin/sh
# Runs one fuzz target under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, or keeps what a target has found.
#
#   scripts/fuzz.sh TARGET [SECONDS]
#   scripts/fuzz.sh save TARGET
#
# TARGET is design, formula, png, run, ttf, dbf, filter, key, csv or shape (see fuzz/fuzz_target.h);
# SECONDS defaults to 300. The clang build lives in build/fuzz (configured
# here on first use with LUM_FUZZ=ON; clang and its fuzzer runtime are
# installed with apt-get when missing). New interesting inputs go to
# build/fuzz/corpus/TARGET, seeded from fuzz/corpus/TARGET; a crash, leak or
# hang (an input running longer than 10 s, or FUZZ_TIMEOUT seconds: the timer
# counts wall time, so a run niced behind other work needs more) is written to
# build/fuzz/artifacts/TARGET/. The design and whole-run targets mutate with
# the design language's tokens (fuzz/dict/design.dict). A finding, once
# fixed, is committed under fuzz/findings/TARGET/ so the replay test keeps it
# fixed.
#
# So that fuzzing time adds up across checkouts, "save" merges the grown
# corpus down to the inputs that add coverage and writes it to
# fuzz/grown/TARGET.tar.xz; a run that finds no corpus of its own in
# build/fuzz starts from that archive.
set -eu

usage() {
  echo "usage: scripts/fuzz.sh TARGET [SECONDS] | scripts/fuzz.sh save TARGET" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
save=false
if [ "$1" = save ]; then
  [ $# -eq 2 ] || usage
  save=true
  shift
fi
target=$1
seconds=${2:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz

case $target in
  design | formula | png | run | ttf | dbf | filter | key | csv | shape) ;;
  *)
    echo "scripts/fuzz.sh: unknown target '$target' (design, formula, png, run, ttf, dbf, filter, key, csv, shape)" >&2
    exit 2
    ;;
esac
case $seconds in
  '' | *[!0-9]*) usage ;;
esac

"$root/scripts/deps.sh" clang libclang-rt-14-dev xz-utils
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUM_FUZZ=ON \
    -DLUM_BUILD_APP=OFF -DLUM_BUILD_BENCH=OFF
fi
cmake --build "$build" -j2 --target "fuzz_$target"

corpus=$build/corpus/$target
artifacts=$build/artifacts/$target
archive=$root/fuzz/grown/$target.tar.xz
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$root"

if $save; then
  if [ ! -d "$corpus" ]; then
    echo "scripts/fuzz.sh: no corpus to save in $corpus" >&2
    exit 1
  fi
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir "$scratch/$target"
  "$build/fuzz/fuzz_$target" -merge=1 -timeout=60 -rss_limit_mb=2048 \
    "$scratch/$target" "$corpus" 2>"$scratch/merge.log" || {
    tail -n 20 "$scratch/merge.log" >&2
    exit 1
  }
  mkdir -p "$root/fuzz/grown"
  tar -C "$scratch" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
    -cJf "$archive" "$target"
  echo "$archive: $(ls "$scratch/$target" | wc -l) inputs of $(ls "$corpus" | wc -l)"
  exit 0
fi

if [ -f "$archive" ] && [ -z "$(ls -A "$corpus" 2>/dev/null)" ]; then
  mkdir -p "$build/corpus"
  tar -C "$build/corpus" -xJf "$archive"
fi
mkdir -p "$corpus" "$artifacts"
set -- -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/"
case $target in
  design | run) set -- "$@" -dict="$root/fuzz/dict/design.dict" ;;
esac
exec "$build/fuzz/fuzz_$target" "$corpus" "$root/fuzz/corpus/$target" "$@"
