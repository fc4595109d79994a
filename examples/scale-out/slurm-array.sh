#!/bin/bash
# A Slurm job array that renders the statement sample in 4 shards: task I of
# --array=0-3 renders every 4th customer starting with customer I + 1
# (lumreport reads SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and
# SLURM_ARRAY_TASK_COUNT). Submit from the repository root:
#
#   sbatch examples/scale-out/slurm-array.sh
#
# OUT (default statements) is the output folder on a shared file system.
#SBATCH --job-name=lumreport-statements
#SBATCH --array=0-3
#SBATCH --cpus-per-task=1
#SBATCH --output=lumreport-%A_%a.log
set -euo pipefail
OUT=${OUT:-statements}
LUMREPORT=${LUMREPORT:-lumreport}
exec "$LUMREPORT" render --design data/statement.json \
  --data Statement=sqlite:data/shop.db --sql Statement=@data/statement.sql \
  --subset --compress --burst-by Statement.account -o "$OUT/{value}.pdf" \
  --manifest "$OUT/manifest-${SLURM_ARRAY_TASK_ID}.jsonl" --resume --shard env
