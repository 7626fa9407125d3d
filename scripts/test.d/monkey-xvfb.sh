#!/usr/bin/env bash
# The monkey run: the sanitizer build of the program (pebbletone-probed) under seeded random real
# input on a private Xvfb (xdotool: drags between random points with and without Escape, quick
# drags given up with Escape, clicks, slider moves, Delete, Delete then Return, Return, Escape,
# Space, Ctrl+Z, Ctrl+Shift+Z, Ctrl+Return), with sound going to a private PulseAudio server,
# then Undo until nothing is left. After every event the window must show its models (no
# placeholder or hidden block left, the palettes whole). Passes when every check held, the program
# did not crash, hang or report a sanitizer fault and the project equals the one it started with.
# tests/window/monkey.py does the work; it prints the seed first and the figures last.
#
#   PT_MONKEY_SECONDS (default 150)   how long the random input lasts
#   PT_MONKEY_SEED                    repeat a run (default: a new seed, printed)
#   PT_MONKEY_SOUND=0                 no sound server (the program finds no output device)
#   PT_MONKEY_MODE, PT_MONKEY_REPLAY  rough use, or a failed run played again (see monkey.py)
# Screenshots, the program's output and a failed run's events: <build>/screenshots/monkey/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
shots="$build/screenshots/monkey"
mkdir -p "$shots"
rm -f "$shots"/*.png "$shots"/*.err
[ -x "$build/app/pebbletone-probed" ] || cmake --build "$build" --target pebbletone-probed -j2 >/dev/null
source "$root/tests/support/private-desktop.sh"
start_private_desktop "$root"
[ "${PT_MONKEY_SOUND:-1}" != 0 ] || export PULSE_SERVER="unix:$work/no-sound-server"

cd "$root/tests/window"
python3 monkey.py "$build/app/pebbletone-probed" "$shots" "${PT_MONKEY_SECONDS:-150}" "${PT_MONKEY_SEED:-}"
