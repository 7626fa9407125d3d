#!/usr/bin/env bash
# Builds the audio library and its file tests with ThreadSanitizer and runs the streaming tests:
# the stream buffer hands frames between the audio thread and its reader thread under two locks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TSAN_BUILD_DIR:-$root/build/test-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPT_TSAN=ON -DPT_BUILD_APP=OFF -DPT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target test_sonarith_files -j "$(nproc)"
# The player's device tests stay with the main run: the sound server's client library is not
# built for ThreadSanitizer, which then reports its internal locking.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  "$build/tests/test_sonarith_files" --gtest_filter='StreamConditionLock.*:StreamBuffer.*:FileStream.*'
echo "stream tests under ThreadSanitizer: ok"
