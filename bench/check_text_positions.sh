#!/usr/bin/env bash
# Renders the benchmark report and every layout case with two lumreport builds
# and compares what a reader finds in the PDFs: every word with its box
# (`pdftotext -bbox`, poppler). Used when the writer's output form changes
# (content stream operators, compression) while the text and its places must
# not.
#
# Usage: bash bench/check_text_positions.sh BEFORE AFTER [N]
#   BEFORE, AFTER  two lumreport programs
#   N              records of the benchmark table (default 10000)
# Env:   PEERS_DIR   the peer benchmark folder with make_data.py (default:
#                    shared/bench beside the repository)
#        CHECK_WORK  where data and PDFs go (default: build/text-check)
# Exit status 0 when every PDF pair gives the same words and boxes.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BEFORE=$(realpath "$1")
AFTER=$(realpath "$2")
N=${3:-10000}
PEERS_DIR=${PEERS_DIR:-$(cd "$REPO/.." && pwd)/shared/bench}
WORK=${CHECK_WORK:-$REPO/build/text-check}
mkdir -p "$WORK"
export SOURCE_DATE_EPOCH=1700000000
failed=0

# compare NAME ARGS...: renders with both programs, then compares the word boxes.
compare() {
  local name=$1
  shift
  "$BEFORE" render "$@" -o "$WORK/$name.before.pdf" >/dev/null
  "$AFTER" render "$@" -o "$WORK/$name.after.pdf" >/dev/null
  pdftotext -bbox "$WORK/$name.before.pdf" "$WORK/$name.before.html"
  pdftotext -bbox "$WORK/$name.after.pdf" "$WORK/$name.after.html"
  if cmp -s "$WORK/$name.before.html" "$WORK/$name.after.html"; then
    echo "same   $name"
  else
    echo "DIFFER $name (diff $WORK/$name.before.html $WORK/$name.after.html)"
    failed=1
  fi
}

# The benchmark report, compressed and subset as it is measured.
FONTDIR=$(dirname "$(fc-list : file | sed 's/: *$//' | grep '/LiberationSans-Regular\.ttf$' | head -1)")
[ -f "$FONTDIR/LiberationSans-Regular.ttf" ] || { echo "fonts-liberation2 is not installed" >&2; exit 1; }
data="$WORK/orders_$N.dbf"
[ -f "$data" ] || python3 "$PEERS_DIR/make_data.py" "$N" "$data" >/dev/null
compare "orders_$N" --design "$REPO/bench/orders.json" --data "Orders=$data" \
  --fonts "$FONTDIR" --compress --subset

# Every layout case with its tables, uncompressed, fonts from the repository.
for dir in "$REPO"/report/engine/tests/data/layout/*/; do
  [ -f "$dir/design.json" ] || continue
  args=(--design "$dir/design.json" --fonts "$REPO/fonts")
  for table in "$dir"*.dbf; do
    [ -f "$table" ] || continue
    args+=(--data "$(basename "$table" .dbf)=$table")
  done
  compare "layout_$(basename "$dir")" "${args[@]}"
done

exit $failed
