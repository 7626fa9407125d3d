#!/usr/bin/env bash
# Builds the block showcase window and saves a screenshot of it as a PNG, on a private Xvfb display
# (offscreen when Xvfb is missing). Usage: scripts/block-screenshot.sh [OUTPUT.png]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build/screenshots/blocks.png}"
build="${PT_SCREENSHOT_BUILD_DIR:-$root/build/screenshot}"
mkdir -p "$(dirname "$out")"
# Leaks inside system libraries (a sanitizer build of the tool) are not ours.
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
if [ ! -e "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPT_BUILD_TESTS=OFF -DPT_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target pt_block_screenshot -j "$(nproc)" >/dev/null
if command -v Xvfb >/dev/null; then
  # A display number of our own, so that runs side by side do not collide.
  display=$(( 400 + $$ % 500 ))
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb timeout 60 "$build/app/pt_block_screenshot" "$out"
else
  QT_QPA_PLATFORM=offscreen timeout 60 "$build/app/pt_block_screenshot" "$out"
fi
echo "saved $out"
