#!/usr/bin/env bash
# The window in a person's hands: the real program (pebbletone-probed, the program plus a state probe
# that only this test build has) on a private Xvfb, driven by a real pointer and keyboard (xdotool),
# with sound going to a private PulseAudio server. Each scenario starts a new window, acts, and is
# judged from the program's state read through the probe; screenshots stay in
# <build>/screenshots/window/<scenario>-<label>.png, the program's output beside them (.err).
#
#   bash scripts/test.d/window-xvfb.sh [NAME...]   runs every scenario, or those whose name
#                                                  contains one of the NAMEs
#
# Adding a scenario: write a function in tests/window/scenarios.py under @scenario("name"); the
# harness (tests/window/pointer.py, whose header shows an example) starts the program, gives the
# function an App to drive (drag, click, key, undo, redo, state, settled, shot) and fails the
# scenario on any exception, a crash or a sanitizer report. Keep each scenario to a few seconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
shots="$build/screenshots/window"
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

# Xvfb picks a free display number itself and reports it.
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
# Settings the program keeps between runs stay in the work folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME"

cd "$root/tests/window"
python3 -c '
import sys
import pointer, scenarios
sys.exit(pointer.run(sys.argv[1], sys.argv[2], sys.argv[3:]))
' "$build/app/pebbletone-probed" "$shots" "$@"
