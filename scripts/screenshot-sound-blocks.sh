#!/usr/bin/env bash
# Shows a window with a loop block, a fade block and a result area holding a sound block on a private
# X server (Xvfb picks a free display itself) and saves it as <dir>/sound-blocks.png (default:
# build/screenshots). Without Xvfb it renders on Qt's offscreen platform.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PT_BUILD_DIR:-$root/build/dev}"
out="${1:-$root/build/screenshots}"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPT_BUILD_BENCH=OFF
cmake --build "$build" --target test_app_containers -j2 >/dev/null
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
filter='Screenshot.LoopFadeAndResult*'
if command -v Xvfb >/dev/null; then
  fifo="$(mktemp -u /tmp/pt-xvfb.XXXXXX)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fifo" &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
  read -r display <"$fifo"
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb PT_SCREENSHOT_DIR="$out" timeout 120 \
    "$build/tests/test_app_containers" --gtest_filter="$filter"
else
  QT_QPA_PLATFORM=offscreen PT_SCREENSHOT_DIR="$out" "$build/tests/test_app_containers" --gtest_filter="$filter"
fi
echo "$out/sound-blocks.png"
