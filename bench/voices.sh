#!/usr/bin/env bash
# The voice engine: 16 voices of a 4-second sound at 48 kHz in 128-frame blocks, the time to render
# one block against the block's own duration (the goal: under 5 % of one core).
# Run through `bash scripts/bench.sh voices` (builds in Release first).
set -euo pipefail
build="${PT_BENCH_BUILD_DIR:?run through scripts/bench.sh}"
bench="$build/bench/voices_bench"

for mode in pitched fixed; do
    eval "$("$bench" --block-times "$mode" 5)"
    awk -v m="$mode" -v n="$blocks" -v mean="$mean_us" -v p95="$p95_us" -v d="$block_us" 'BEGIN {
        printf "16 voices, %-7s %d blocks: mean %7.2f us (%5.2f %% of a %.0f us block), p95 %7.2f us (%5.2f %%)%s\n",
               m ":", n, mean, 100 * mean / d, d, p95, 100 * p95 / d, (100 * p95 / d < 5) ? "" : "  ABOVE 5 %" }'
done
"$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "_mean|_stddev" || true
printf 'load average while measuring: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
