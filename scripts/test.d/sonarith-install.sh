#!/usr/bin/env bash
# Installs Sonarith alone (a plain build, no sanitizer) into a scratch prefix and checks it as a
# program that uses it would: the versioned soname, then the example in examples/render-graph
# built against the installed library once through its CMake package and once through
# pkg-config; both render their graph to a WAV file that sox must read as two seconds of stereo
# sound at 44100 Hz under the limiter's ceiling.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/sonarith-install"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DPT_BUILD_APP=OFF -DPT_BUILD_TESTS=OFF -DPT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target sonarith sonarith-play -j "$(nproc)" >/dev/null
# The two components a package is made of: the runtime, then what a developer adds to it.
cmake --install "$build" --prefix "$prefix" --component sonarith_runtime >/dev/null
test -x "$prefix/bin/sonarith-play"
test ! -e "$prefix/include"
cmake --install "$build" --prefix "$prefix" --component sonarith_dev >/dev/null
grep -q '^#define SONARITH_VERSION_STRING "[0-9]*\.[0-9]*\.[0-9]*"$' "$prefix/include/sonarith/version.h"

lib="$(find "$prefix" -name 'libsonarith.so' -print -quit)"
libdir="$(dirname "$lib")"
soname="$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[[ "$soname" =~ ^libsonarith\.so\.[0-9]+$ ]] || { echo "bad soname: $soname"; exit 1; }
test -e "$libdir/$soname"
test -f "$prefix/include/sonarith/units/SonarithGraph.h"

check_wav() {
  [ "$(sox --i -c "$1")" = 2 ] && [ "$(sox --i -r "$1")" = 44100 ] &&
    [ "$(sox --i -s "$1")" = 88200 ] || { echo "$1: not 2 s of stereo at 44100 Hz"; exit 1; }
  local stats
  stats="$(sox "$1" -n stat 2>&1)"
  awk '/^Maximum amplitude/ { if ($3 > 0.9) bad = 1 } /^RMS +amplitude/ { if ($3 < 0.1) bad = 1 }
       END { exit bad }' <<<"$stats" || { echo "$1: unexpected levels"; echo "$stats"; exit 1; }
}

example="$root/examples/render-graph"
cmake -S "$example" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/render-graph" "$work/cmake.wav" 2
check_wav "$work/cmake.wav"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/render-graph-pc" "$example/main.cpp" $(pkg-config --cflags --libs sonarith)
LD_LIBRARY_PATH="$libdir" "$work/render-graph-pc" "$work/pkgconfig.wav" 2
check_wav "$work/pkgconfig.wav"
cmp "$work/cmake.wav" "$work/pkgconfig.wav"
echo "sonarith install: ok"
