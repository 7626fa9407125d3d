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
source "$root/tests/support/private-desktop.sh"
start_private_desktop "$root"

cd "$root/tests/window"
python3 monkey.py "$build/app/pebbletone-probed" "$shots" "${PT_MONKEY_SECONDS:-150}" "${PT_MONKEY_SEED:-}"
