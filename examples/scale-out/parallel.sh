#!/bin/sh
# Renders the statement sample (one PDF per customer) in SHARDS processes
# with GNU Parallel, then joins the shards' manifests into one. Run it from
# the repository root:
#
#   examples/scale-out/parallel.sh [SHARDS [OUTDIR]]
#
# Each shard renders every SHARDS-th customer; together they write exactly the
# files and the manifest of one `lumreport render --burst-by` run. To spread
# the shards over machines, add `--sshlogin host1,host2` (and `--workdir .`
# with the data and lumreport at the same paths there) to the parallel line.
# A re-run after a failure redoes only what is missing (--resume).
set -eu
SHARDS=${1:-4}
OUT=${2:-statements}
LUMREPORT=${LUMREPORT:-lumreport}
export LUMREPORT OUT SHARDS
mkdir -p "$OUT"
seq 0 $((SHARDS - 1)) | parallel --halt now,fail=1 -j "$SHARDS" \
  '"$LUMREPORT" render --design data/statement.json' \
  '--data Statement=sqlite:data/shop.db --sql Statement=@data/statement.sql' \
  '--subset --compress --burst-by Statement.account -o "$OUT/{value}.pdf"' \
  '--manifest "$OUT/manifest-{}.jsonl" --resume --shard {}/$SHARDS'
# One manifest in burst order, as a single run writes it.
cat "$OUT"/manifest-*.jsonl | sort -t : -k 2,2n > "$OUT/manifest.jsonl"
