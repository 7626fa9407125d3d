#!/usr/bin/env bash
# Installs Sonarith alone (a plain build, no sanitizer) into a scratch prefix and checks it as a
# program that uses it would:
# - the versioned soname; only the public headers installed (nothing from platform/), each of
#   which compiles on its own; the library's dynamic symbols its API alone (namespace sonarith,
#   nothing of the platform layer, of the standard library's templates or of RtAudio), and its
#   exceptions caught by their public type in a program;
# - pkg-config's flags for the shared library name nothing of RtAudio's and need no other
#   module's .pc file (libsndfile's, libsoxr's and RtAudio's are private to the library);
# - the examples in examples/ built against the installed library once through its CMake package
#   and once through pkg-config: render-graph renders its graph to a WAV file that sox must read
#   as two seconds of stereo sound at 44100 Hz under the limiter's ceiling, gain-unit renders a
#   tone through a unit type of its own at the level its gain sets, and play-file plays such a
#   file through a private PulseAudio server; record records a second of it from the server's
#   monitor (and sonarith-rec is installed); the README's quick start compiles and runs;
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

# Exported symbols: the library's API, namespace sonarith, with the type information, virtual
# tables and thunks of its classes. Nothing of the platform layer (sonarith::detail) or of the
# units' internals, no instance of the standard library's templates, nothing of RtAudio's.
exported="$(nm -D --defined-only "$lib" | awk '{ print $3 }' | c++filt)"
foreign="$(grep -v -E '^(((typeinfo|typeinfo name|vtable|VTT|guard variable) for )|((non-)?virtual thunk to ))?sonarith::' <<<"$exported" || true)"
internal="$(grep -E '^([a-z -]+ (for|to) )?sonarith::(detail::|_SonarithRenderProc|_pascalToNSString)' <<<"$exported" || true)"
if [ -n "$foreign$internal" ]; then
  echo "libsonarith exports more than its API:"
  printf '%s\n%s\n' "$foreign" "$internal" | sed '/^$/d' | head -20
  exit 1
fi
for symbol in 'sonarith::SonarithGraph::audioUnitGraph()' 'sonarith::SROutputUnit::genericOutputUnit()' \
              'typeinfo for sonarith::SonarithException'; do
  grep -qxF "$symbol" <<<"$exported" || { echo "public API not exported: $symbol"; exit 1; }
done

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

# Through pkg-config, with no other module's .pc file in reach: a shared link needs none.
export PKG_CONFIG_LIBDIR="$libdir/pkgconfig"
pkg-config --cflags --libs sonarith >/dev/null || { echo "pkg-config needs more than sonarith.pc"; exit 1; }
cflags="$(pkg-config --cflags sonarith)"
if grep -q -i -E 'rtaudio|__LINUX_|__UNIX_JACK__|sndfile|soxr' <<<"$cflags"; then
  echo "pkg-config --cflags sonarith gives the library's own dependencies: $cflags"
  exit 1
fi
for example in render-graph play-file; do
  # shellcheck disable=SC2046
  g++ -std=c++20 -o "$work/$example-pc" "$root/examples/$example/main.cpp" $(pkg-config --cflags --libs sonarith)
done
LD_LIBRARY_PATH="$libdir" "$work/render-graph-pc" "$work/pkgconfig.wav" 2
check_wav "$work/pkgconfig.wav" 88200
cmp "$work/cmake.wav" "$work/pkgconfig.wav"

# A unit type of the program's own: gain-unit registers a gain, renders a tone of amplitude 0.5
# through it at a gain of 0.5, through the CMake package and through pkg-config; sox must find
# the tone at a quarter: peak 0.25, RMS 0.25/sqrt(2).
cmake -S "$root/examples/gain-unit" -B "$work/cmake-gain-unit" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-gain-unit" >/dev/null
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/gain-unit-pc" "$root/examples/gain-unit/main.cpp" $(pkg-config --cflags --libs sonarith)
"$work/cmake-gain-unit/gain-unit" "$work/gain-cmake.wav" 0.5 1 >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/gain-unit-pc" "$work/gain-pc.wav" 0.5 1 >/dev/null
cmp "$work/gain-cmake.wav" "$work/gain-pc.wav"
[ "$(sox --i -c "$work/gain-cmake.wav")" = 2 ] && [ "$(sox --i -s "$work/gain-cmake.wav")" = 44100 ] ||
  { echo "gain-unit: not one second of stereo"; exit 1; }
gain_stats="$(sox "$work/gain-cmake.wav" -n stat 2>&1)"
awk '/^Maximum amplitude/ { peak = $3 } /^RMS +amplitude/ { rms = $3 }
     END { exit !(peak > 0.245 && peak < 0.255 && rms > 0.1740 && rms < 0.1796) }' <<<"$gain_stats" ||
  { echo "gain-unit: not the tone at a quarter"; echo "$gain_stats"; exit 1; }

# The quick start of the library's README, as written, with a main() that uses both parts.
awk '/^```cpp/ { inside = 1; next } /^```/ { inside = 0 } inside' "$root/sonarith/README.md" > "$work/quick.cpp"
printf 'int main(int argc, char** argv) {\n    render(argv[1], 100);\n    if (argc > 2) play(argv[1]);\n}\n' >> "$work/quick.cpp"
# shellcheck disable=SC2046
g++ -std=c++20 -Wall -Wextra -Werror -o "$work/quick" "$work/quick.cpp" $(pkg-config --cflags --libs sonarith)
LD_LIBRARY_PATH="$libdir" "$work/quick" "$work/quick.wav"
check_wav "$work/quick.wav" 51200

# A failure reaches the program as a SonarithException, caught by its type across the library's
# edge, with its status, code and message.
cat >"$work/catch.cpp" <<'EOF'
#include <cstdio>

#include "sonarith/files/SRAudioFile.h"

int main(int, char** argv) {
    try {
        sonarith::SRAudioFile file(argv[1]);
    } catch (const sonarith::SonarithException& e) {
        std::printf("%s|%s|%d|%s|%s\n", e.name().c_str(), e.reason().c_str(), int(e.status()), e.code().c_str(),
                    e.what());
        return 0;
    } catch (...) {
        std::printf("caught as something else\n");
    }
    return 1;
}
EOF
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/catch" "$work/catch.cpp" $(pkg-config --cflags --libs sonarith)
printf 'not a sound\n' >"$work/text.wav"
caught="$(LD_LIBRARY_PATH="$libdir" "$work/catch" "$work/text.wav")" ||
  { echo "not caught as a SonarithException: $caught"; exit 1; }
[ "$caught" = "ExtAudioFileException|1954115647 'typ?'|1954115647|typ?|cannot read the file (Format not recognised.)" ] ||
  { echo "unexpected exception: $caught"; exit 1; }
unset PKG_CONFIG_LIBDIR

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
g++ -std=c++20 -o "$work/record-pc" "$root/examples/record/main.cpp" \
    $(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --cflags --libs sonarith)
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
