#!/usr/bin/env bash
# Play on Change in a document window (offscreen): from a change of the pitch to the new sound's
# first frame at a private PulseAudio server's null sink, 50 changes each for a 4-second and a
# 60-second sound, with the render, the device's first callback and the device's latency apart;
# then Keys: from a key press to the note's first frame at the sink, 50 presses.
# Run through scripts/bench.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PT_BENCH_BUILD_DIR:-$root/build/bench}"
dir="/tmp/pt-pulse-audition-bench-$$"
PT_PULSE_OWNER_PID=$$ bash "$root/tests/support/pulse-server.sh" start "$dir" >/dev/null
trap 'bash "$root/tests/support/pulse-server.sh" stop "$dir"' EXIT
PULSE_SERVER="unix:$dir/native" QT_QPA_PLATFORM=offscreen "$build/bench/live_audition_bench" "${PT_AUDITION_RUNS:-50}"
