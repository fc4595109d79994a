#!/usr/bin/env bash
# Renders the orders listing (bench/orders.json) with lumreport and the same
# report with the peer programs of the report benchmark, round-robin, and prints
# pages/s, wall time and peak memory per program and size.
#
# Usage: bash bench/run_report_bench.sh [N ...]     (default: 10000 100000 1000000)
# Env:   RUNS=3            runs per program and N (round-robin over the programs,
#                          so a noisy moment on a shared host hits all of them)
#        PEERS_DIR=DIR     the peer benchmark folder (make_data.py, check_same.py,
#                          peer_libharu.c, peer_reportlab.py, node/peer_pdfkit.js);
#                          default: shared/bench beside the repository
#        LUMREPORT=FILE    the lumreport to measure; default: built Release in build/bench
#        LUMREPORT_BEFORE=FILE  a second lumreport (an earlier build) measured in the
#                          same rounds as "lumreport-before", for before/after comparisons
#        PEER_MAX_N=100000 largest N for the Python and Node peers (they need
#                          minutes and gigabytes beyond it); ours and the C peer run at every N
#        BENCH_WORK=DIR    where data, PDFs and results go (default: build/report-bench)
#
# Needs (Debian): python3-reportlab python3-dbfread libhpdf-dev fonts-liberation2
#                 qpdf poppler-utils time gcc nodejs npm; cmake and ninja to build.
# Results: $BENCH_WORK/results.md (table), results.tsv, raw.tsv (one line per run).
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
PEERS_DIR=${PEERS_DIR:-$(cd "$REPO/.." && pwd)/shared/bench}
WORK=${BENCH_WORK:-$REPO/build/report-bench}
RUNS=${RUNS:-3}
PEER_MAX_N=${PEER_MAX_N:-100000}
NS=("$@")
[ ${#NS[@]} -eq 0 ] && NS=(10000 100000 1000000)
PY=/usr/bin/python3
FONTDIR=$(dirname "$(dpkg -L fonts-liberation2 2>/dev/null | grep '/LiberationSans-Regular\.ttf$' | head -1)")
FONT=$FONTDIR/LiberationSans-Regular.ttf
[ -f "$FONT" ] || { echo "fonts-liberation2 is not installed" >&2; exit 1; }
[ -f "$PEERS_DIR/make_data.py" ] || { echo "no peer benchmark in $PEERS_DIR (set PEERS_DIR)" >&2; exit 1; }

if [ -z "${LUMREPORT:-}" ]; then
  cmake -S "$REPO" -B "$REPO/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLUM_BUILD_APP=OFF -DLUM_BUILD_TESTS=OFF -DLUM_BUILD_BENCH=OFF >/dev/null
  cmake --build "$REPO/build/bench" --target lumreport >/dev/null
  LUMREPORT=$REPO/build/bench/cli/lumreport
fi

mkdir -p "$WORK"
# The peer folder may be read-only: work on a copy (node_modules stay between runs).
mkdir -p "$WORK/peers" && cp -r "$PEERS_DIR"/. "$WORK/peers"/ && chmod -R u+w "$WORK/peers"
gcc -O2 -Wall -o "$WORK/peer_libharu" "$WORK/peers/peer_libharu.c" -lhpdf
[ -d "$WORK/peers/node/node_modules" ] || (cd "$WORK/peers/node" && npm ci --no-audit --no-fund >/dev/null)

{
  echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
  echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //') x $(nproc)"
  echo "lumreport: $LUMREPORT (repository at $(git -C "$REPO" rev-parse --short HEAD))"
  echo "python: $($PY --version 2>&1); node: $(node --version); libharu: $(dpkg-query -W -f '${Version}' libhpdf-dev)"
  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$WORK/machine.txt"

now_ns() { date +%s%N; }

# run_once LABEL N RUN CMD...: one timed run; appends "label n run wall_ms cpu_ms rss_kb" to raw.tsv.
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
  [ -f "$data" ] || $PY "$WORK/peers/make_data.py" "$n" "$data"
  progs=(lumreport libharu)
  [ -n "${LUMREPORT_BEFORE:-}" ] && progs+=(lumreport-before)
  [ "$n" -le "$PEER_MAX_N" ] && progs+=(reportlab pdfkit)
  for run in $(seq "$RUNS"); do
    # Alternate the order from round to round, so no program always runs
    # right after the same one.
    order=("${progs[@]}")
    if [ $((run % 2)) -eq 0 ]; then
      order=()
      for ((k = ${#progs[@]} - 1; k >= 0; k--)); do order+=("${progs[$k]}"); done
    fi
    for p in "${order[@]}"; do
      pdf="$WORK/${p}_$n.pdf"
      case $p in
        lumreport) run_once "$p" "$n" "$run" "$LUMREPORT" render --design "$REPO/bench/orders.json" \
                     --data Orders="$data" --fonts "$FONTDIR" -o "$pdf" --compress --subset ;;
        lumreport-before) run_once "$p" "$n" "$run" "$LUMREPORT_BEFORE" render --design "$REPO/bench/orders.json" \
                     --data Orders="$data" --fonts "$FONTDIR" -o "$pdf" --compress --subset ;;
        libharu) run_once "$p" "$n" "$run" "$WORK/peer_libharu" "$data" "$pdf" "$FONT" ;;
        reportlab) run_once "$p" "$n" "$run" $PY "$WORK/peers/peer_reportlab.py" "$data" "$pdf" "$FONT" ;;
        pdfkit) run_once "$p" "$n" "$run" node "$WORK/peers/node/peer_pdfkit.js" "$data" "$pdf" "$FONT" ;;
      esac
    done
  done
  others=()
  for p in "${progs[@]}"; do
    pdf="$WORK/${p}_$n.pdf"
    qpdf --check "$pdf" >/dev/null 2>&1 || { echo "qpdf --check failed: $pdf" >&2; exit 1; }
    pages=$(pdfinfo "$pdf" | awk '/^Pages:/{print $2}')
    size=$(stat -c %s "$pdf")
    awk -F'\t' -v p="$p" -v n="$n" -v pages="$pages" -v size="$size" '
      function median(a, k,   i, j, x) {
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
        return (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
      }
      $1 == p && $2 == n { t[++k] = $4; c[k] = $5; if ($6 > rss) rss = $6 }
      END {
        wmed = median(t, k); wmin = t[1]; cmed = median(c, k)
        printf "%s\t%d\t%d\t%.3f\t%.3f\t%.3f\t%.1f\t%.2f\t%.0f\t%.2f\n", p, n, pages, wmed / 1000,
          wmin / 1000, cmed / 1000, rss / 1024, size / 1048576, pages / (wmed / 1000), wmed * 1000 / n
      }' "$WORK/raw.tsv" >> "$WORK/results.tsv"
    [ "$p" != libharu ] && others+=("$pdf")
  done
  $PY "$WORK/peers/check_same.py" "$WORK/libharu_$n.pdf" "${others[@]}"
done
rm -f "$WORK"/*.tmp

{
  echo "| program | N | pages | wall s median | wall s min | CPU s median | peak RSS MB | PDF MB | pages/s | µs/record |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }' \
    "$WORK/results.tsv"
  echo
  echo "Ratios (same run, medians):"
  echo
  awk -F'\t' '{ w[$1, $2] = $4; mn[$1, $2] = $5; c[$1, $2] = $6; m[$1, $2] = $7; seen[$2] = 1 }
    END {
      for (n in seen) {
        if (!((("libharu") SUBSEP n) in w)) continue
        printf "- N = %s: lumreport / libharu wall %.2f× (by minimum %.2f×), CPU %.2f×, peak RSS %.2f×", n,
          w["lumreport", n] / w["libharu", n], mn["lumreport", n] / mn["libharu", n],
          c["lumreport", n] / c["libharu", n], m["lumreport", n] / m["libharu", n]
        if ((("reportlab") SUBSEP n) in w) printf "; reportlab / lumreport wall %.1f×", w["reportlab", n] / w["lumreport", n]
        if ((("pdfkit") SUBSEP n) in w) printf "; pdfkit / lumreport wall %.1f×", w["pdfkit", n] / w["lumreport", n]
        printf "\n"
      }
    }' "$WORK/results.tsv" | sort -t= -k2 -n
  echo
  echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) (start: see machine.txt)"
} | tee "$WORK/results.md"
