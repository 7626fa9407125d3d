#!/usr/bin/env bash
# Installs Sonarith alone (a plain build, no sanitizer) into a scratch prefix and checks it as a
# program that uses it would:
# - the versioned soname; only the public headers installed (nothing from platform/), each of
#   which compiles on its own; the library's dynamic symbols all in namespace sonarith;
# - the examples in examples/ built against the installed library once through its CMake package
#   and once through pkg-config: render-graph renders its graph to a WAV file that sox must read
#   as two seconds of stereo sound at 44100 Hz under the limiter's ceiling, and play-file plays
#   such a file through a private PulseAudio server; record records a second of it from the
#   server's monitor (and sonarith-rec is installed); the README's quick start compiles and runs;
# - the API reference (the docs target) builds without a warning;
# - the library builds on its own (cmake -S sonarith), as a Release build of the library alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/sonarith-install"
work="$(mktemp -d)"
pulse="$work/pulse"
cleanup() {
  bash "$root/tests/support/pulse-server.sh" stop "$pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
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

# Only public headers, and each stands on its own with what is installed.
test ! -e "$prefix/include/sonarith/platform" || { echo "platform headers installed"; exit 1; }
for header in $(cd "$prefix/include" && find sonarith -name '*.h' | sort); do
  echo "#include \"$header\"" | g++ -std=c++20 -fsyntax-only -x c++ -I"$prefix/include" - ||
    { echo "$header does not compile on its own against the installed headers"; exit 1; }
done

# Exported symbols: the library's own (namespace sonarith, with the type information and virtual
# tables of its classes) and what the C++ ABI makes visible with them: instances of the standard
# library's templates and their static data, and the type information of RtAudio's exception
# type, which the library catches. Of the platform layer (sonarith::detail) only the two
# functions that tests of programs use to take a unit away are exported.
exported="$(nm -D --defined-only "$lib" | awk '{ print $3 }' | c++filt)"
foreign="$(grep -v -E '^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?sonarith::' <<<"$exported" |
           grep -v -E '^((typeinfo|typeinfo name|vtable|guard variable) for )?([^ (]+ )?std::' |
           grep -v -E '^(typeinfo|typeinfo name) for RtAudioError$' || true)"
internal="$(grep -E '^sonarith::detail::' <<<"$exported" |
            grep -v -E '^sonarith::detail::(Unregister|Reinstall)Component\(' || true)"
if [ -n "$foreign$internal" ]; then
  echo "libsonarith exports more than its API:"
  printf '%s\n%s\n' "$foreign" "$internal" | sed '/^$/d' | head -20
  exit 1
fi
grep -q '^sonarith::SonarithGraph::audioUnitGraph()' <<<"$exported" || { echo "public API not exported"; exit 1; }

check_wav() {
  [ "$(sox --i -c "$1")" = 2 ] && [ "$(sox --i -r "$1")" = 44100 ] &&
    [ "$(sox --i -s "$1")" = "$2" ] || { echo "$1: not $2 frames of stereo at 44100 Hz"; exit 1; }
  local stats
  stats="$(sox "$1" -n stat 2>&1)"
  awk '/^Maximum amplitude/ { if ($3 > 0.9) bad = 1 } /^RMS +amplitude/ { if ($3 < 0.1) bad = 1 }
       END { exit bad }' <<<"$stats" || { echo "$1: unexpected levels"; echo "$stats"; exit 1; }
}

# Through the CMake package.
for example in render-graph play-file; do
  cmake -S "$root/examples/$example" -B "$work/cmake-$example" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/cmake-$example" >/dev/null
done
"$work/cmake-render-graph/render-graph" "$work/cmake.wav" 2
check_wav "$work/cmake.wav" 88200

# Through pkg-config.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
for example in render-graph play-file; do
  # shellcheck disable=SC2046
  g++ -std=c++20 -o "$work/$example-pc" "$root/examples/$example/main.cpp" $(pkg-config --cflags --libs sonarith)
done
LD_LIBRARY_PATH="$libdir" "$work/render-graph-pc" "$work/pkgconfig.wav" 2
check_wav "$work/pkgconfig.wav" 88200
cmp "$work/cmake.wav" "$work/pkgconfig.wav"

# The quick start of the library's README, as written, with a main() that uses both parts.
awk '/^```cpp/ { inside = 1; next } /^```/ { inside = 0 } inside' "$root/sonarith/README.md" > "$work/quick.cpp"
printf 'int main(int argc, char** argv) {\n    render(argv[1], 100);\n    if (argc > 2) play(argv[1]);\n}\n' >> "$work/quick.cpp"
# shellcheck disable=SC2046
g++ -std=c++20 -Wall -Wextra -Werror -o "$work/quick" "$work/quick.cpp" $(pkg-config --cflags --libs sonarith)
LD_LIBRARY_PATH="$libdir" "$work/quick" "$work/quick.wav"
check_wav "$work/quick.wav" 51200

# Playing, through a private sound server with a null sink.
"$work/cmake-render-graph/render-graph" "$work/short.wav" 0.5 >/dev/null
PT_PULSE_OWNER_PID=$$ bash "$root/tests/support/pulse-server.sh" start "$pulse" >/dev/null
export PULSE_SERVER="unix:$pulse/native"
timeout 20 "$work/cmake-play-file/play-file" "$work/short.wav" | grep -q 'played to the end'
LD_LIBRARY_PATH="$libdir" timeout 20 "$work/play-file-pc" "$work/short.wav" | grep -q 'played to the end'
LD_LIBRARY_PATH="$libdir" timeout 20 "$work/quick" "$work/quick.wav" play
unset PULSE_SERVER

# Recording: sonarith-rec installed beside sonarith-play, and the record example built through the
# CMake package and through pkg-config records a second of what play-file plays on the private
# server, from the default input (the null sink's monitor).
cmake --build "$build" --target sonarith-rec -j "$(nproc)" >/dev/null
cmake --install "$build" --prefix "$prefix" --component sonarith_runtime >/dev/null
test -x "$prefix/bin/sonarith-rec"
"$prefix/bin/sonarith-rec" --help | grep -q -- '--seconds'
cmake -S "$root/examples/record" -B "$work/cmake-record" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-record" >/dev/null
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/record-pc" "$root/examples/record/main.cpp" $(pkg-config --cflags --libs sonarith)
"$work/cmake-render-graph/render-graph" "$work/played.wav" 1.5 >/dev/null
export PULSE_SERVER="unix:$pulse/native"
for recorder in "$work/cmake-record/record" "$work/record-pc"; do
  "$work/cmake-play-file/play-file" "$work/played.wav" >/dev/null &
  player=$!
  said="$(LD_LIBRARY_PATH="$libdir" timeout 20 "$recorder" "$work/recorded.wav" 1)"
  wait "$player"
  [[ "$said" =~ ^recorded\ 44100\ frames,\ peak\ 0\.([1-9]|0[5-9]) ]] || { echo "$recorder: $said"; exit 1; }
  [ "$(sox --i -c "$work/recorded.wav")" = 2 ] && [ "$(sox --i -r "$work/recorded.wav")" = 44100 ] &&
    [ "$(sox --i -s "$work/recorded.wav")" = 44100 ] || { echo "recorded.wav: not a second of stereo"; exit 1; }
done
unset PULSE_SERVER

# The API reference, without a warning (the target fails on one).
if command -v doxygen >/dev/null; then
  cmake --build "$build" --target docs >/dev/null
  test -f "$build/sonarith/docs/html/index.html"
fi

# The library alone, as its own project.
standalone="$root/build/sonarith-standalone"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root/sonarith" -B "$standalone" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$standalone" --target sonarith -j "$(nproc)" >/dev/null
test -e "$standalone/libsonarith.so"
echo "sonarith install: ok"
