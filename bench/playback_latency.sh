#!/usr/bin/env bash
# Plays a clip into a private PulseAudio server's null sink and prints the delay from play() to
# its first sound at the sink (median of 9 runs). Run through scripts/bench.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PT_BENCH_BUILD_DIR:-$root/build/bench}"
dir="/tmp/pt-pulse-bench-$$"
PT_PULSE_OWNER_PID=$$ bash "$root/tests/support/pulse-server.sh" start "$dir" >/dev/null
trap 'bash "$root/tests/support/pulse-server.sh" stop "$dir"' EXIT
PULSE_SERVER="unix:$dir/native" "$build/bench/playback_latency" 9
