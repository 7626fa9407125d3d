#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs them.
# Each benchmark's own script in bench/ prints its figures; pass names to run only some.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

build="$root/build/bench"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPT_BUILD_TESTS=OFF -DPT_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
export PT_BENCH_BUILD_DIR="$build"
for script in bench/*.sh; do
  [ -e "$script" ] || continue
  name="$(basename "$script" .sh)"
  if [ "$#" -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "== $name"
  bash "$script"
done
