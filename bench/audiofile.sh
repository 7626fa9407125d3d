#!/usr/bin/env bash
# Writes 600 s of mono 64-bit float samples to 16-bit WAV and to 16-bit FLAC through SRAudioFile,
# and has sox convert the same raw samples to the same formats, in the same run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PT_BENCH_BUILD_DIR:-$root/build/bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

raw="$work/sweep.f64"
sox -n -r 44100 -c 1 -e floating-point -b 64 -t raw "$raw" synth 600 sine 100-400 vol 0.5

PT_AUDIOFILE_RAW="$raw" PT_AUDIOFILE_OUT="$work" "$build/bench/bench_audiofile" \
    --benchmark_counters_tabular=true

# sox, best of three by elapsed time, with its CPU time (user + system); -D: no dither, as
# SRAudioFile rounds without it.
best() {
  local best="" line
  for _ in 1 2 3; do
    line=$( { TIMEFORMAT='%R %U %S'; time "$@" ; } 2>&1 )
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
  done
  awk -v l="$best" 'BEGIN { split(l, t, " "); printf "%.0f ms elapsed, %.0f ms CPU\n", t[1] * 1000, (t[2] + t[3]) * 1000 }'
}
in=(-t raw -r 44100 -c 1 -e floating-point -b 64 "$raw")
echo "sox raw f64 -> 16-bit WAV:  $(best sox -D "${in[@]}" -b 16 -e signed-integer "$work/sox.wav")"
echo "sox raw f64 -> 16-bit FLAC: $(best sox -D "${in[@]}" -b 16 "$work/sox.flac")"
