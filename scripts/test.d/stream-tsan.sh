#!/usr/bin/env bash
# Builds the audio library and its file tests with ThreadSanitizer and runs the streaming tests:
# the stream buffer hands frames between the audio thread and its reader thread under two locks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TSAN_BUILD_DIR:-$root/build/test-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPT_TSAN=ON -DPT_BUILD_APP=OFF -DPT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target test_sonarith_files -j "$(nproc)"
# Run outside CTest, the test starts a private sound server of its own for the player tests.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  "$build/tests/test_sonarith_files" --gtest_filter='StreamConditionLock.*:StreamBuffer.*:FileStream.*:FilePlayer.*'
echo "stream tests under ThreadSanitizer: ok"
