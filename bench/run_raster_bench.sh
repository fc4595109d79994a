#!/usr/bin/env bash
# PNG pages of the orders listing (bench/orders.json) at 96 dpi: lumreport's
# picture exporter against pdftoppm -r 96 of lumreport's own PDF of the same
# report, round-robin in one run, as pages per second.
#
# lumreport's time covers the whole run (reading the table, layout, drawing,
# PNG coding); pdftoppm's only the drawing of a finished PDF. "lumreport PDF"
# (the same run writing the PDF) is measured too, so the drawing share of the
# PNG run can be told apart.
#
# Usage: bash bench/run_raster_bench.sh [N ...]      (default: 100000, 1,498 pages)
# Env:   RUNS=3        runs per program and N (round-robin)
#        PEERS_DIR=DIR the peer benchmark folder holding make_data.py
#                      (default: shared/bench beside the repository)
#        LUMREPORT=FILE the lumreport to measure; default: built Release in build/bench
#        BENCH_WORK=DIR where data, pictures and results go (default: build/raster-bench)
# Needs (Debian): poppler-utils time python3; cmake and ninja to build.
# Results: $BENCH_WORK/results.md; raw.tsv has one line per run.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
PEERS_DIR=${PEERS_DIR:-$(cd "$REPO/.." && pwd)/shared/bench}
WORK=${BENCH_WORK:-$REPO/build/raster-bench}
RUNS=${RUNS:-3}
NS=("$@")
[ ${#NS[@]} -eq 0 ] && NS=(100000)
[ -f "$PEERS_DIR/make_data.py" ] || { echo "no make_data.py in $PEERS_DIR (set PEERS_DIR)" >&2; exit 1; }

if [ -z "${LUMREPORT:-}" ]; then
  cmake -S "$REPO" -B "$REPO/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLUM_BUILD_APP=OFF -DLUM_BUILD_TESTS=OFF -DLUM_BUILD_BENCH=OFF >/dev/null
  cmake --build "$REPO/build/bench" --target lumreport >/dev/null
  LUMREPORT=$REPO/build/bench/cli/lumreport
fi
mkdir -p "$WORK"
{
  echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
  echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //') x $(nproc)"
  echo "lumreport: $LUMREPORT (repository at $(git -C "$REPO" rev-parse --short HEAD))"
  echo "pdftoppm: $(pdftoppm -v 2>&1 | head -1)"
} | tee "$WORK/machine.txt"

now_ns() { date +%s%N; }
# run_once LABEL N RUN CMD...: appends "label n run wall_ms cpu_ms rss_kb" to raw.tsv.
run_once() {
  local label=$1 n=$2 run=$3; shift 3
  local t0 t1
  t0=$(now_ns)
  if ! /usr/bin/time -f '%U %S %M' -o "$WORK/time.tmp" "$@" >/dev/null 2>"$WORK/err.tmp"; then
    echo "FAILED: $label N=$n: $*" >&2
    cat "$WORK/err.tmp" >&2
    exit 1
  fi
  t1=$(now_ns)
  read -r user sys rss < <(tail -1 "$WORK/time.tmp")
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$n" "$run" "$(( (t1 - t0) / 1000000 ))" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')" "$rss" >> "$WORK/raw.tsv"
}

: > "$WORK/raw.tsv"
: > "$WORK/results.tsv"
for n in "${NS[@]}"; do
  data="$WORK/orders_$n.dbf"
  [ -f "$data" ] || python3 "$PEERS_DIR/make_data.py" "$n" "$data"
  render=("$LUMREPORT" render --design "$REPO/bench/orders.json" --data Orders="$data" --fonts "$REPO/fonts")
  pdf="$WORK/orders_$n.pdf"
  "${render[@]}" -o "$pdf" --compress
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/{print $2}')
  for run in $(seq "$RUNS"); do
    rm -rf "$WORK/ours" "$WORK/theirs" && mkdir -p "$WORK/ours" "$WORK/theirs"
    run_once "lumreport PNG" "$n" "$run" "${render[@]}" --format png --dpi 96 -o "$WORK/ours/page.png"
    run_once "lumreport PDF" "$n" "$run" "${render[@]}" -o "$WORK/run.pdf" --compress
    run_once "pdftoppm -r 96" "$n" "$run" pdftoppm -r 96 -png "$pdf" "$WORK/theirs/page"
  done
  [ "$(ls "$WORK/ours" | wc -l)" -eq "$pages" ] || { echo "lumreport wrote a different number of pages" >&2; exit 1; }
  [ "$(ls "$WORK/theirs" | wc -l)" -eq "$pages" ] || { echo "pdftoppm wrote a different number of pages" >&2; exit 1; }
  awk -F'\t' -v n="$n" -v pages="$pages" '
    function median(a, k,   i, j, x) {
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
      return (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
    }
    $2 == n { k[$1]++; t[$1, k[$1]] = $4; c[$1, k[$1]] = $5; if ($6 > rss[$1]) rss[$1] = $6 }
    END {
      for (p in k) {
        delete w; delete u
        for (i = 1; i <= k[p]; i++) { w[i] = t[p, i]; u[i] = c[p, i] }
        wm = median(w, k[p]); cm = median(u, k[p])
        printf "%s\t%d\t%d\t%.3f\t%.3f\t%.1f\t%.0f\n", p, n, pages, wm / 1000, cm / 1000, rss[p] / 1024, pages / (wm / 1000)
      }
    }' "$WORK/raw.tsv" | sort >> "$WORK/results.tsv"
done
rm -f "$WORK"/*.tmp
{
  echo "| program | N | pages | wall s median | CPU s median | peak RSS MB | pages/s |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7 }' "$WORK/results.tsv"
  echo
  awk -F'\t' '{ w[$1, $2] = $4; seen[$2] = 1 }
    END { for (n in seen) printf "- N = %s: pdftoppm -r 96 / lumreport PNG wall %.2f×\n", n, w["pdftoppm -r 96", n] / w["lumreport PNG", n] }' \
    "$WORK/results.tsv"
} | tee "$WORK/results.md"
