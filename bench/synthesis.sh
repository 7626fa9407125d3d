#!/usr/bin/env bash
# Sound creation speed and memory, against SoX making a 600-second sweep.
# Run through `bash scripts/bench.sh synthesis` (builds in Release first).
set -euo pipefail
build="${PT_BENCH_BUILD_DIR:?run through scripts/bench.sh}"
bench="$build/bench/synthesis_bench"

csv="$("$bench" --benchmark_format=csv --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null)"
# CSV: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,...
mean() { echo "$csv" | awk -F, -v n="$1" 'index($1, "\"" n "/") == 1 && $1 ~ /_mean"$/ { print $3, $7 }'; }
read -r whistle_ms whistle_rate < <(mean BM_Whistle)
read -r long_ms long_rate < <(mean BM_LongSound)
printf '(a) 4 s whistle:       %8.2f ms per sound, %6.1f million samples/s\n' "$whistle_ms" "$(awk -v r="$whistle_rate" 'BEGIN { print r / 1e6 }')"
printf '(b) 600 s long sound:  %8.2f ms per sound, %6.1f million samples/s\n' "$long_ms" "$(awk -v r="$long_rate" 'BEGIN { print r / 1e6 }')"

for sound in a b; do
    eval "$("$bench" --peak-memory "$sound")"
    awk -v s="$sound" -v c="$clip_bytes" -v p="$peak_bytes" -v b="$before_bytes" 'BEGIN {
        printf "(%s) peak memory: %.1f MB = %.3f x the clip (%.1f MB); above the %.1f MB before rendering: %.3f x the clip\n",
               s, p / 1e6, p / c, c / 1e6, b / 1e6, (p - b) / c }'
done

best=""
for _ in 1 2 3; do
    start=$(date +%s.%N)
    sox -n -r 44100 -e floating-point -b 64 -t raw /dev/null synth 600 sine 200-800 fade t 0 600 600
    end=$(date +%s.%N)
    best=$(awk -v a="$start" -v b="$end" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; print best }')
done
awk -v s="$best" -v l="$long_ms" 'BEGIN {
    printf "sox 600 s sweep with fade: %.3f s (best of 3); (b) is %.1f times faster\n", s, s / (l / 1000) }'
