#!/usr/bin/env bash
# Installs what is missing, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Used by CI as it stands.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

jobs="$(nproc)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPT_SANITIZE=ON -DPT_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs"
echo "== built in $SECONDS s"
# Each test runs once: a test that fails only sometimes shows a fault to find.
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600

# Extra stages (another sanitizer, tests of installing the library) live in scripts/test.d/.
# Each stage's time is printed after it, and the whole command's at the end.
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $stage"
  started=$SECONDS
  bash "$stage"
  echo "== $stage: $((SECONDS - started)) s"
done
echo "== every test passed in $SECONDS s"
