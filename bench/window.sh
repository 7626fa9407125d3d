#!/usr/bin/env bash
# The document window's speed with 300 blocks (window_bench): frame times while a dragged block
# moves over the wave canvas and the placeholder animates (goal: 95th percentile at most 4 ms), a
# full repaint of the window (goal: 95th percentile at most 8 ms), both at scale 1 and at scale 2
# (QT_SCALE_FACTOR=2, as on a HiDPI screen), one layout pass, and the time from the process's start
# to the first painted window (goal: at most 300 ms; the median of 7 starts, new window and the
# 300-block project). Runs on a private Xvfb when there is one (a screen large enough for the window
# at scale 2), else on Qt's offscreen platform. Run through `bash scripts/bench.sh window`.
set -euo pipefail
build="${PT_BENCH_BUILD_DIR:?run through scripts/bench.sh}"
bench="$build/bench/window_bench"
work="$(mktemp -d)"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if command -v Xvfb >/dev/null; then
  exec {displayfd}>"$work/display"
  Xvfb -displayfd "$displayfd" -screen 0 2600x2100x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  exec {displayfd}>&-
  export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
  echo "display: Xvfb $DISPLAY"
else
  export QT_QPA_PLATFORM=offscreen
  echo "display: offscreen"
fi
export HOME="$work" XDG_CONFIG_HOME="$work/config"

"$bench" save "$work/300.pebbletone"
echo "scale 1:"
"$bench" frames "$work/300.pebbletone"
echo "scale 2 (QT_SCALE_FACTOR=2):"
QT_SCALE_FACTOR=2 "$bench" frames "$work/300.pebbletone"

median_startup() {
  for _ in 1 2 3 4 5 6 7; do "$bench" startup "$@" | awk '/^startup:/ { print $2 }'; done | sort -n | sed -n 4p
}
echo "startup: new window, median of 7: $(median_startup) ms (goal: <= 300 ms)"
echo "startup: 300-block project, median of 7: $(median_startup "$work/300.pebbletone") ms"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
