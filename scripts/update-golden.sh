#!/usr/bin/env bash
# Rewrites the golden projects and the digests of their sounds (tests/data/golden) from
# tests/support/GoldenProjects.h. Run it when a change of sound is intended, then look at the diff.
#
#   scripts/update-golden.sh [BUILD_DIR]     (default: build/test-asan, configured as scripts/test.sh does)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build/test-asan}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPT_SANITIZE=ON -DPT_BUILD_BENCH=OFF >/dev/null
fi
nice cmake --build "$build" --target pt-make-golden -j 2
ASAN_OPTIONS=detect_leaks=0 "$build/tests/pt-make-golden" tests/data/golden
git --no-pager diff --stat -- tests/data/golden || true
