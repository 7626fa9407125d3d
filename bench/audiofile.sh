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

# sox, best of three; -D: no dither, as SRAudioFile rounds without it.
best() {
  local best=0
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N); "$@"; end=$(date +%s%N)
    if [ "$best" -eq 0 ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  echo "$((best / 1000000)) ms"
}
in=(-t raw -r 44100 -c 1 -e floating-point -b 64 "$raw")
echo "sox raw f64 -> 16-bit WAV:  $(best sox -D "${in[@]}" -b 16 -e signed-integer "$work/sox.wav")"
echo "sox raw f64 -> 16-bit FLAC: $(best sox -D "${in[@]}" -b 16 "$work/sox.flac")"
