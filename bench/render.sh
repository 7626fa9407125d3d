#!/usr/bin/env bash
# pebbletone-render on a 600-second project written to FLAC, against the engine alone making the
# same sound (synthesis_bench (b)) and against sox making a 600-second sweep straight to FLAC, in
# the same run. Elapsed times are best of 3; CPU times (user + system) of the same runs are given
# too, since the machine may be shared. Run through `bash scripts/bench.sh render`.
set -euo pipefail
build="${PT_BENCH_BUILD_DIR:?run through scripts/bench.sh}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/bench/render_bench_project" "$work/long.pebbletone"

# Runs the command three times; prints "elapsed cpu" (seconds) of the fastest run.
best_of_3() {
    : > "$work/times"
    for _ in 1 2 3; do
        rm -f "$work"/*.flac
        /usr/bin/time -f '%e %U %S' -a -o "$work/times" "$@" >/dev/null
    done
    sort -n "$work/times" | head -1 | awk '{ print $1, $2 + $3 }'
}

read -r render_s render_cpu < <(best_of_3 "$build/app/pebbletone-render" "$work/long.pebbletone" "$work/long.flac")
"$build/app/pebbletone-render" "$work/long.pebbletone" "$work/long.flac"
size=$(stat -c %s "$work/long.flac")

# The engine alone: the benchmark's time per sound; its CPU time from the whole process (the
# oscillator uses more than one thread), divided by the sounds it made.
/usr/bin/time -f '%U %S' -o "$work/engine_time" "$build/bench/synthesis_bench" --benchmark_filter=BM_LongSound \
    --benchmark_format=csv 2>/dev/null > "$work/engine.csv"
read -r iterations engine_ms < <(awk -F, 'index($1, "\"BM_LongSound/") == 1 { print $2, $3 }' "$work/engine.csv")
engine_cpu_ms=$(awk -v n="$iterations" '{ print ($1 + $2) * 1000 / n }' "$work/engine_time")

read -r sox_s sox_cpu < <(best_of_3 sox -n -r 44100 -b 24 -c 1 "$work/sox.flac" synth 600 sine 200-800 fade t 0 600 600)
sox -n -r 44100 -b 24 -c 1 "$work/sox.flac" synth 600 sine 200-800 fade t 0 600 600
sox_size=$(stat -c %s "$work/sox.flac")

awk -v r="$render_s" -v rc="$render_cpu" -v e="$engine_ms" -v ec="$engine_cpu_ms" -v s="$sox_s" -v sc="$sox_cpu" \
    -v size="$size" -v ssize="$sox_size" 'BEGIN {
    printf "pebbletone-render 600 s project -> 24-bit FLAC: %.3f s elapsed, %.3f s CPU (%.1f MB)\n", r, rc, size / 1e6
    printf "engine alone, synthesis_bench (b):             %.3f s elapsed, %.3f s CPU\n", e / 1000, ec / 1000
    printf "sox 600 s sweep with fade -> 24-bit FLAC:      %.3f s elapsed, %.3f s CPU (%.1f MB)\n", s, sc, ssize / 1e6
    printf "render = engine + %.3f s for reading, encoding and writing; sox takes %.2f times as long\n", r - e / 1000, s / r
}'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
