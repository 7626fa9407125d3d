#!/usr/bin/env bash
# The monkey run: the sanitizer build of the program (pebbletone-probed) under seeded random real
# input on a private Xvfb (xdotool: drags between random points with and without Escape, clicks,
# slider moves, Delete, Return, Escape, Space, Ctrl+Z, Ctrl+Shift+Z, Ctrl+Return), with sound going
# to a private PulseAudio server, then Undo until nothing is left. Passes when the program did not
# crash, hang or report a sanitizer fault and the project equals the one it started with.
# tests/window/monkey.py does the work; it prints the seed first and the figures last.
#
#   PT_MONKEY_SECONDS (default 150)   how long the random input lasts
#   PT_MONKEY_SEED                    repeat a run (default: a new seed, printed)
# Screenshots and the program's output: <build>/screenshots/monkey/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
shots="$build/screenshots/monkey"
mkdir -p "$shots"
rm -f "$shots"/*.png "$shots"/*.err
[ -x "$build/app/pebbletone-probed" ] || cmake --build "$build" --target pebbletone-probed -j2 >/dev/null
# Leaks inside the X and font libraries of a sanitizer build are not ours.
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=0"

work="$(mktemp -d)"
xvfb=""
cleanup() {
  bash "$root/tests/support/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec {displayfd}>&-
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY="$display"

mkdir -p "$work/pulse"
bash "$root/tests/support/pulse-server.sh" start "$work/pulse" >/dev/null
export PULSE_SERVER="unix:$work/pulse/native"
# Settings and anything the run saves stay in the work folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME"

cd "$root/tests/window"
python3 monkey.py "$build/app/pebbletone-probed" "$shots" "${PT_MONKEY_SECONDS:-150}" "${PT_MONKEY_SEED:-}"
