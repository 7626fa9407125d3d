#!/usr/bin/env bash
# pebbletone-render's export options on the 600-second project: peak memory (the process's largest
# resident set, from /usr/bin/time) against the clip written (its samples as 64-bit floats at the
# rate written), and time against the plain render at the same rate, for each option alone and all
# together at 44100 and 48000 Hz. Then, alternating in one run, the plain render to a 64-bit float
# WAV against SoX writing a 600-second sweep with a fade in the same format; and a one-hour
# 48 kHz stereo --lufs render. Times are the best of 3 runs, each option's alternating with plain
# runs at the same rate (all together against plain runs written in the same channels and depth;
# median of 5 alternating runs for the SoX comparison). The limits checked
# are the goals: peak memory at most 1.1 x the clip, time at most 1.5 x plain for the level and
# 1.2 x for depth and dither.
# Run through `bash scripts/bench.sh export`.
set -euo pipefail
build="${PT_BENCH_BUILD_DIR:?run through scripts/bench.sh}"
render="$build/app/pebbletone-render"
# In memory where there is a tmpfs: the disk's write-back of the 200 MB files would otherwise set
# the pace of some runs and not of others.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm="${TMPDIR:-/tmp}"
work="$(mktemp -d -p "$shm")"
trap 'rm -rf "$work"' EXIT

"$build/bench/render_bench_project" "$work/long.pebbletone"
"$build/bench/render_bench_project" "$work/tiny.pebbletone" 0.01
"$build/bench/render_bench_project" "$work/hour.pebbletone" 3600

# Runs the command; appends "elapsed maxrss_kB" to $work/times.
measure() {
    /usr/bin/time -f '%e %M' -a -o "$work/times" "$@" >/dev/null 2>"$work/stderr" || {
        echo "failed: $*" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    rm -f "$work"/out.*
}

: >"$work/times"
measure "$render" "$work/tiny.pebbletone" "$work/out.wav"
baseline_kb=$(awk '{ print $2 }' "$work/times")
echo "process without a sound (0.01 s project): $(awk -v k="$baseline_kb" 'BEGIN { printf "%.1f MB", k * 1024 / 1e6 }') resident"

failures=0
printf '%-70s %8s %8s %10s %9s %9s\n' "600 s project, option" "time s" "plain s" "x plain" "peak MB" "x clip"
for rate in 44100 48000; do
    clip_bytes=$((600 * rate * 8))
    rate_option=()
    [ "$rate" != 44100 ] && rate_option=(--rate "$rate")
    # name|options|time limit (x plain; 0: none)|what plain is for this option (options written
    # alike: the same channels and depth, so that the time beyond the plain render is what the
    # processing costs, not the writing of a larger file). The option's runs alternate with plain
    # runs, so that both see the same load; best of three each.
    while IFS='|' read -r name options limit plain; do
        : >"$work/plain_times" && : >"$work/option_times"
        for _ in 1 2 3; do
            # shellcheck disable=SC2086
            : >"$work/times" && measure "$render" "$work/long.pebbletone" "$work/out.wav" "${rate_option[@]}" $plain
            cat "$work/times" >>"$work/plain_times"
            : >"$work/times" && measure "$render" "$work/long.pebbletone" "$work/out.wav" "${rate_option[@]}" $options
            cat "$work/times" >>"$work/option_times"
        done
        best() { awk 'NR == 1 || $1 < t { t = $1 } $2 > m { m = $2 } END { print t, m }' "$1"; }
        read -r plain_s _ < <(best "$work/plain_times")
        read -r t kb < <(best "$work/option_times")
        line=$(awk -v n="$name @ $rate Hz" -v t="$t" -v p="$plain_s" -v kb="$kb" -v c="$clip_bytes" -v lim="$limit" 'BEGIN {
            x = t / p; m = kb * 1024 / c
            verdict = (m <= 1.1 && (lim == 0 || x <= lim)) ? "" : "  <-- over"
            if (lim != 0) verdict = sprintf("  (limit %.1fx)%s", lim, verdict)
            printf "%-70s %8.3f %8.3f %10.3f %9.1f %9.3f%s\n", n, t, p, x, kb * 1024 / 1e6, m, verdict }')
        echo "$line"
        case "$line" in *"<-- over"*) failures=$((failures + 1)) ;; esac
    done <<'CASES'
plain (against itself)||0
--bits 16 (depth and dither)|--bits 16|1.2
--bits 16 --no-dither (depth)|--bits 16 --no-dither|1.2
--bits 24|--bits 24|1.2
--bits 64|--bits 64|1.2
--float|--float|1.2
--channels 2|--channels 2|0
--fade 500|--fade 500|0
--peak -1|--peak -1|1.5
--lufs -16|--lufs -16|1.5
--loop --loop-crossfade 200|--loop --loop-crossfade 200|0
all: 2 ch, 16 bit, fade, --lufs -16, --peak -2 (plain: 2 ch, 16 bit)|--channels 2 --bits 16 --fade 50 --lufs -16 --peak -2|1.5|--channels 2 --bits 16
CASES
done

# The plain render to a 64-bit float WAV against SoX, alternating, five times each.
: >"$work/ours" && : >"$work/sox"
for _ in 1 2 3 4 5; do
    : >"$work/times"
    measure "$render" "$work/long.pebbletone" "$work/out.wav" --bits 64
    awk '{ print $1 }' "$work/times" >>"$work/ours"
    : >"$work/times"
    measure sox -n -r 44100 -c 1 -e floating-point -b 64 "$work/out.wav" synth 600 sine 200-800 fade t 0 600 600
    awk '{ print $1 }' "$work/times" >>"$work/sox"
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours=$(median "$work/ours")
sox_s=$(median "$work/sox")
awk -v o="$ours" -v s="$sox_s" -v a="$(tr '\n' ' ' <"$work/ours")" -v b="$(tr '\n' ' ' <"$work/sox")" 'BEGIN {
    printf "64-bit float WAV, 600 s: pebbletone-render %.3f s (runs %s), sox sweep with fade %.3f s (runs %s): %.2f of the time of SoX (goal at most 0.5)\n",
           o, a, s, b, o / s }'

# One hour at 48 kHz in stereo, levelled: the clip is 1.38 GB; the file 16-bit to spare the disk.
: >"$work/times"
measure "$render" "$work/hour.pebbletone" "$work/out.wav" --rate 48000 --channels 2 --bits 16 --lufs -16
awk -v c=$((3600 * 48000 * 8)) '{ printf "one hour, 48 kHz stereo 16-bit, --lufs -16: %.1f s, peak %.1f MB = %.3f x the clip (%.1f MB)\n",
    $1, $2 * 1024 / 1e6, $2 * 1024 / c, c / 1e6 }' "$work/times"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; runs over a limit: $failures"
