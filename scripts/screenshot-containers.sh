#!/usr/bin/env bash
# Renders a window with a wave canvas and a wrapping toolbox on Qt's offscreen platform and saves it
# as <dir>/containers.png (default: build/screenshots).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PT_BUILD_DIR:-$root/build/dev}"
out="${1:-$root/build/screenshots}"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPT_BUILD_BENCH=OFF
cmake --build "$build" --target test_app_containers -j2
QT_QPA_PLATFORM=offscreen PT_SCREENSHOT_DIR="$out" "$build/tests/test_app_containers" --gtest_filter='Screenshot.*'
echo "$out/containers.png"
