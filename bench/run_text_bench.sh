#!/usr/bin/env bash
# Runs bench_text_shaping and prints, for Arabic and Chinese, characters per
# second at 100 KB and 1 MB and the growth of the time per run from 100 KB to
# 1 MB (linear: about 10.2, the ratio of the sizes). Run from the repository
# root on a quiet machine: BENCH=path/to/bench_text_shaping bench/run_text_bench.sh
set -euo pipefail
bench=${BENCH:-build/bench/bench/bench_text_shaping}
"$bench" --benchmark_format=json --benchmark_repetitions=${RUNS:-3} \
  --benchmark_report_aggregates_only=true | python3 -c '
import json, sys
runs = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    size = int(name.split("bytes:")[1].split("/")[0])
    script = "Chinese" if name.endswith("cjk:1") else "Arabic"
    runs[(script, size)] = (b["real_time"], b["chars_per_s"])
for script in ("Arabic", "Chinese"):
    small, big = runs[(script, 100 << 10)], runs[(script, 1 << 20)]
    print("%-8s 100 KB: %.3g chars/s   1 MB: %.3g chars/s   time growth 100 KB -> 1 MB: %.2fx"
          % (script, small[1], big[1], big[0] / small[0]))
'
