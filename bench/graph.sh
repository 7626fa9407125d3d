#!/usr/bin/env bash
# CPU load of a graph of 16 renderers, 16 low-pass filters and one mixer, 44100 Hz, 512-frame
# buffers: the share of each buffer's duration spent rendering it ("cpu_load", 0.01 = 1 %).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PT_BENCH_BUILD_DIR:-$root/build/bench}"
"$build/bench/bench_graph" --benchmark_counters_tabular=true
