#!/usr/bin/env bash
# Fuzzes the project-file reader (the keyed-archive unarchiver and the block models it makes) with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, at the lowest CPU priority. What reads
# cleanly is also written again, read back and sounded (a few hundred samples).
#
#   scripts/fuzz-archive.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to 600. The corpus grows in build/fuzz/corpus (kept between runs; started from the
# archives of tests/data/keyed_archive_interop.py and the golden projects of tests/data/golden, the
# largest of which is about 21 KB); a crash, leak or hang is written to build/fuzz/artifacts/ and
# ends the run with a non-zero status. The time limit per input is
# generous (300 s): at the lowest priority the run may get no CPU at all while builds run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

seconds="${1:-600}"
shift || true
build="$root/build/fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DPT_FUZZ=ON -DPT_SANITIZE=ON -DPT_BUILD_TESTS=OFF -DPT_BUILD_BENCH=OFF >/dev/null
nice -n 19 cmake --build "$build" --target fuzz_keyed_unarchiver -j 2

mkdir -p "$build/corpus" "$build/starting-inputs" "$build/artifacts"
python3 tests/data/keyed_archive_interop.py write "$build/starting-inputs/platform.bin"
python3 tests/data/keyed_archive_interop.py project "$build/starting-inputs/project.bin"
python3 tests/data/keyed_archive_interop.py bad "$build/starting-inputs"
cp tests/data/golden/*.pebbletone "$build/starting-inputs/"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec nice -n 19 "$build/fuzz/fuzz_keyed_unarchiver" \
    -max_total_time="$seconds" -timeout=300 -rss_limit_mb=2048 -max_len=32768 \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$@" \
    "$build/corpus" "$build/starting-inputs"
