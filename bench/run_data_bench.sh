#!/usr/bin/env bash
# The data sources against the DBF table: the orders listing (bench/orders.json)
# over the 100,000-record table of the peer benchmark as DBF, CSV and SQLite;
# the CSV reader alone against Python's csv module on the same file; and a
# linked master/detail report against the same report limited the old way, by
# VisibleExpr. Prints one markdown table per part.
#
# Usage: bash bench/run_data_bench.sh
# Env:   RUNS=3         runs per cell (round-robin over the sources)
#        PEERS_DIR=DIR  the peer benchmark folder (make_data.py); default:
#                       shared/bench beside the repository
#        BENCH_WORK=DIR where data and PDFs go (default: build/data-bench-work)
#        PARTS="1 2 3"  which parts to run
#        VISIBLE_MAX=1000  most masters for which the VisibleExpr way is run
# Needs (Debian): python3-dbfread poppler-utils time; cmake and ninja to build.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
PEERS_DIR=${PEERS_DIR:-$(cd "$REPO/.." && pwd)/shared/bench}
WORK=${BENCH_WORK:-$REPO/build/data-bench-work}
RUNS=${RUNS:-3}
PARTS=${PARTS:-1 2 3}
VISIBLE_MAX=${VISIBLE_MAX:-1000}
PY=/usr/bin/python3
BUILD=$REPO/build/data-bench

cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_APP=OFF \
  -DLUM_BUILD_TESTS=OFF -DLUM_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" --target lumreport bench_csv_read >/dev/null
LUM=$BUILD/cli/lumreport
mkdir -p "$WORK"
cd "$WORK"

# median of the arguments
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# wall milliseconds of one run of the command
wall_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>"$WORK/err.tmp" || { cat "$WORK/err.tmp" >&2; exit 1; }
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
# CPU milliseconds (user + system) of one run of the command
cpu_ms() {
  /usr/bin/time -f '%U %S' -o "$WORK/time.tmp" "$@" >/dev/null 2>"$WORK/err.tmp" ||
    { cat "$WORK/err.tmp" >&2; exit 1; }
  awk '{ printf "%d\n", ($1 + $2) * 1000 }' "$WORK/time.tmp"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "date: $(date -u +%Y-%m-%dT%H:%MZ); cpu: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "lumreport at $(git -C "$REPO" rev-parse --short HEAD)"

part() { [[ " $PARTS " == *" $1 "* ]]; }

# ---- 1. The orders listing from each kind of source ----------------------------
N=100000
[ -f orders_$N.dbf ] || $PY "$PEERS_DIR/make_data.py" $N orders_$N.dbf >/dev/null
[ -f orders.csv ] && [ -f orders.db ] || $PY "$REPO/bench/make_data_copies.py" orders orders_$N.dbf .
if part 1; then
declare -A SRC=(
  [dbf]="Orders=orders_$N.dbf"
  [csv]="Orders=orders.csv"
  [sqlite]="Orders=sqlite:orders.db?table=orders"
)
declare -A T
for kind in dbf csv sqlite; do T[$kind]=""; done
for run in $(seq $((RUNS + 2))); do
  for kind in dbf csv sqlite; do
    # CPU time: on a shared host wall time mostly measures the neighbours.
    ms=$(cpu_ms "$LUM" render --design "$REPO/bench/orders.json" --data "${SRC[$kind]}" \
      --fonts "$REPO/fonts" -o "orders_$kind.pdf" --compress --subset)
    T[$kind]="${T[$kind]} $ms"
  done
done
pdftotext orders_dbf.pdf dbf.txt
for kind in csv sqlite; do
  pdftotext "orders_$kind.pdf" "$kind.txt"
  cmp -s dbf.txt "$kind.txt" || { echo "orders from $kind: other text than from DBF" >&2; exit 1; }
done
echo
echo "### Orders listing, $N records (same text from each source)"
echo
echo "| source | CPU ms (runs) | median | / DBF |"
echo "|---|---|---:|---:|"
dbf_median=$(median ${T[dbf]})
for kind in dbf csv sqlite; do
  m=$(median ${T[$kind]})
  echo "| $kind | ${T[$kind]# } | $m | $(ratio "$m" "$dbf_median") |"
done
fi

# ---- 2. The CSV reader alone against Python's csv --------------------------------
# CPU time on both sides (Google Benchmark's cpu_time, Python's process_time):
# on a shared host wall time mostly measures the neighbours.
if part 2; then
ours=$(LUM_BENCH_CSV=$WORK/orders.csv "$BUILD/bench/bench_csv_read" --benchmark_filter=BM_CsvReader \
  --benchmark_repetitions="$RUNS" --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_CsvReader_median/ { printf "%.1f", $4 }')
walk=$(LUM_BENCH_CSV=$WORK/orders.csv "$BUILD/bench/bench_csv_read" --benchmark_filter=BM_CsvDataWalk \
  --benchmark_repetitions="$RUNS" --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_CsvDataWalk_median/ { printf "%.1f", $4 }')
python=$($PY -c "
import csv, statistics, sys, time
times = []
for _ in range($RUNS):
    t = time.process_time()
    with open('orders.csv', newline='', encoding='utf-8') as f:
        n = sum(1 for _ in csv.reader(f))
    times.append((time.process_time() - t) * 1000)
print('%.1f' % statistics.median(times))")
echo
echo "### CSV reader, orders.csv ($(du -h orders.csv | cut -f1)): CPU ms, medians of $RUNS"
echo
echo "| reader | ms | Python / this |"
echo "|---|---:|---:|"
echo "| Python csv.reader | $python | 1.00 |"
echo "| TLumCsvReader (fields only) | $ours | $(ratio "$python" "$ours") |"
echo "| TLumReportCsvData (types inferred, values held) | $walk | $(ratio "$python" "$walk") |"
fi

# ---- 3. Master/detail: link against VisibleExpr ------------------------------------
part 3 || exit 0
echo
echo "### Master/detail (masters x details): CPU ms, median of $RUNS (VisibleExpr: one run)"
echo
echo "| masters | details | DBF link | CSV link | SQLite link | DBF VisibleExpr |"
echo "|---:|---:|---:|---:|---:|---:|"
for size in "500 5000" "1000 10000" "10000 100000"; do
  set -- $size
  dir=md_$1_$2
  mkdir -p "$dir"
  [ -f "$dir/orders.csv" ] || $PY "$REPO/bench/make_data_copies.py" linked "$1" "$2" "$dir"
  row="| $1 | $2 |"
  for kind in dbf csv sqlite visible; do
    case $kind in
      dbf) args=(--design "$dir/linked.json" --data "Customers=$dir/customers.dbf" --data "Orders=$dir/orders.dbf" --link Orders.CUSTID=Customers.ID) ;;
      csv) args=(--design "$dir/linked.json" --data "Customers=$dir/customers.csv" --data "Orders=$dir/orders.csv" --link Orders.CUSTID=Customers.ID) ;;
      sqlite) args=(--design "$dir/linked.json" --data "Customers=sqlite:$dir/shop.db?table=customers" --data "Orders=sqlite:$dir/shop.db?table=orders" --link Orders.CUSTID=Customers.ID) ;;
      visible) args=(--design "$dir/visible.json" --data "Customers=$dir/customers.dbf" --data "Orders=$dir/orders.dbf") ;;
    esac
    # The old way visits masters x details rows: only the small sizes are
    # run, and once (it takes minutes).
    if [ $kind = visible ] && [ "$1" -gt "$VISIBLE_MAX" ]; then
      row="$row (not run) |"
      continue
    fi
    times=""
    runs=$RUNS
    [ $kind = visible ] && runs=1
    for run in $(seq "$runs"); do
      times="$times $(cpu_ms "$LUM" render "${args[@]}" --fonts "$REPO/fonts" -o "$dir/$kind.pdf")"
    done
    row="$row $(median $times) |"
  done
  echo "$row"
done
