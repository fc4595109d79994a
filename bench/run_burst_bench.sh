#!/usr/bin/env bash
# Bursting benchmark: the 100,000-record orders table of the peer benchmark,
# sorted by customer, rendered with one statement design (bench/make_burst_design.py)
#   single  one render of the whole listing (one PDF),
#   burst   render --burst-by Orders.CUSTOMER (one PDF per customer, with a manifest),
#   shards  the same burst as 2 shards under GNU Parallel (-j 2),
# round-robin, RUNS times each. Prints wall and CPU time (medians), peak RSS,
# files/s, burst / single and burst / shards. Checks that the two shards'
# files and joined manifests equal the single-process burst byte for byte.
# Goals: burst <= 1.2x single; 2 shards on 2 cores >= 1.7x faster than burst.
#
# Usage: bash bench/run_burst_bench.sh [N]      (default 100000)
# Env:   RUNS=3, LUMREPORT=FILE (default: Release build in build/bench),
#        PEERS_DIR=DIR (make_data.py; default shared/bench beside the repository),
#        BENCH_WORK=DIR (default build/burst-bench)
# Needs (Debian): python3-dbfread parallel time; cmake and ninja to build.
# Run it on a quiet machine: the shard speed-up needs both cores free.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
PEERS_DIR=${PEERS_DIR:-$(cd "$REPO/.." && pwd)/shared/bench}
WORK=${BENCH_WORK:-$REPO/build/burst-bench}
RUNS=${RUNS:-3}
N=${1:-100000}
PY=/usr/bin/python3
export SOURCE_DATE_EPOCH=1700000000

if [ -z "${LUMREPORT:-}" ]; then
  cmake -S "$REPO" -B "$REPO/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLUM_BUILD_APP=OFF -DLUM_BUILD_TESTS=OFF -DLUM_BUILD_BENCH=OFF >/dev/null
  cmake --build "$REPO/build/bench" --target lumreport >/dev/null
  LUMREPORT=$REPO/build/bench/cli/lumreport
fi
export LUMREPORT
mkdir -p "$WORK"
cd "$WORK"
[ -f "orders_$N.dbf" ] || $PY "$PEERS_DIR/make_data.py" "$N" "orders_$N.dbf"
if [ ! -f "orders_$N.db" ]; then
  mkdir -p copy && $PY "$REPO/bench/make_data_copies.py" orders "orders_$N.dbf" copy
  mv copy/orders.db "orders_$N.db"
fi
$PY "$REPO/bench/make_burst_design.py" statement.json
DATA="Orders=sqlite:$WORK/orders_$N.db"
SQL="Orders=SELECT * FROM orders ORDER BY CUSTOMER, ID"
COMMON=(render --design "$WORK/statement.json" --data "$DATA" --sql "$SQL" --fonts "$REPO/fonts"
        --compress --subset)
export DATA SQL REPO WORK

{
  echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
  echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //') x $(nproc)"
  echo "lumreport: $LUMREPORT (repository at $(git -C "$REPO" rev-parse --short HEAD))"
} | tee machine.txt

now_ns() { date +%s%N; }
# run_once LABEL CMD...: appends "label wall_ms cpu_ms rss_kb" to raw.tsv
# (CPU and RSS of the command and its children, as GNU time reports them).
run_once() {
  local label=$1; shift
  local t0 t1
  t0=$(now_ns)
  /usr/bin/time -f '%U %S %M' -o time.tmp "$@" >/dev/null 2>err.tmp || {
    echo "FAILED: $label" >&2; cat err.tmp >&2; exit 1; }
  t1=$(now_ns)
  read -r user sys rss < <(tail -1 time.tmp)
  printf '%s\t%s\t%s\t%s\n' "$label" "$(( (t1 - t0) / 1000000 ))" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')" "$rss" >> raw.tsv
}

: > raw.tsv
for run in $(seq "$RUNS"); do
  rm -rf single.pdf burst shards
  run_once single "$LUMREPORT" "${COMMON[@]}" -o single.pdf
  run_once burst "$LUMREPORT" "${COMMON[@]}" --burst-by Orders.CUSTOMER \
    -o 'burst/{value}.pdf' --manifest burst/manifest.jsonl
  run_once shards sh -c 'seq 0 1 | parallel -j 2 --halt now,fail=1 \
    "\"$LUMREPORT\" render --design \"$WORK/statement.json\" --data \"$DATA\" --sql \"$SQL\" \
     --fonts \"$REPO/fonts\" --compress --subset --burst-by Orders.CUSTOMER \
     -o \"shards/{value}.pdf\" --manifest \"shards/manifest-{}.jsonl\" --shard {}/2"'
done
rm -f time.tmp err.tmp

# The shards together are the single-process burst.
files=$(ls burst | grep -c '\.pdf$')
[ "$(ls shards | grep -c '\.pdf$')" = "$files" ] || { echo "shards wrote another set of files" >&2; exit 1; }
for f in burst/*.pdf; do cmp -s "$f" "shards/${f#burst/}" || { echo "differs: $f" >&2; exit 1; }; done
cat shards/manifest-*.jsonl | sort -t : -k 2,2n | cmp -s - burst/manifest.jsonl ||
  { echo "the shards' manifests differ from the burst's" >&2; exit 1; }
pages=$(pdfinfo single.pdf | awk '/^Pages:/{print $2}')

awk -F'\t' -v files="$files" -v pages="$pages" -v n="$N" '
  function median(a, k,   i, j, x) {
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
    return (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  { k[$1]++; w[$1, k[$1]] = $2; c[$1, k[$1]] = $3; if ($4 > rss[$1]) rss[$1] = $4 }
  END {
    printf "N = %d records, %d files (burst), %d pages (single)\n\n", n, files, pages
    print "| run | wall s median | CPU s median | peak RSS MB | files/s |"
    print "|---|---:|---:|---:|---:|"
    split("single burst shards", order, " ")
    for (o = 1; o <= 3; o++) {
      p = order[o]
      for (i = 1; i <= k[p]; i++) { ww[i] = w[p, i]; cc[i] = c[p, i] }
      W[p] = median(ww, k[p]); C[p] = median(cc, k[p])
      printf "| %s | %.2f | %.2f | %.1f | %s |\n", p, W[p] / 1000, C[p] / 1000, rss[p] / 1024,
        p == "single" ? "-" : sprintf("%.0f", files / (W[p] / 1000))
    }
    printf "\nburst / single: wall %.2fx, CPU %.2fx (goal <= 1.2x)\n", W["burst"] / W["single"], C["burst"] / C["single"]
    printf "2 shards speed-up over burst: %.2fx (goal >= 1.7x)\n", W["burst"] / W["shards"]
  }' raw.tsv | tee results.md
