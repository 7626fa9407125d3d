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

# SoX and (b) in fresh processes, taking turns so that both see the same load; best of 3 each for
# wall time and for processor time (user + system, all threads).
TIMEFORMAT='%R %U %S'
sox_wall="" sox_cpu="" fresh_wall="" fresh_cpu=""
lower() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
for _ in 1 2 3; do
    read -r wall user system < <({ time sox -n -r 44100 -e floating-point -b 64 -t raw /dev/null \
        synth 600 sine 200-800 fade t 0 600 600; } 2>&1)
    sox_wall=$(lower "$sox_wall" "$wall")
    sox_cpu=$(lower "$sox_cpu" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')")
    eval "$("$bench" --times b 1)"
    fresh_wall=$(lower "$fresh_wall" "$wall_s")
    fresh_cpu=$(lower "$fresh_cpu" "$cpu_s")
done
awk -v sw="$sox_wall" -v sc="$sox_cpu" -v fw="$fresh_wall" -v fc="$fresh_cpu" -v l="$long_ms" 'BEGIN {
    printf "sox 600 s sweep with fade: %.3f s wall, %.3f s processor (best of 3)\n", sw, sc
    printf "(b) in a fresh process:    %.3f s wall, %.3f s processor (best of 3)\n", fw, fc
    printf "(b) against sox, wall: %.1f times faster in a fresh process, %.1f times repeated in one process\n",
           sw / fw, sw / (l / 1000)
    printf "(b) against sox, processor time: %.1f times less\n", sc / fc }'
printf 'load average while measuring: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
