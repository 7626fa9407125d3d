#!/usr/bin/env bash
# The monkey run on Wayland: as monkey-xvfb.sh, with the program on Qt's Wayland platform under a
# private headless sway, the pointer a virtual one on sway's seat (tests/support/wayland) and keys
# from wtype. No key is held through a drag there. A short run by default; the same variables as
# monkey-xvfb.sh (PT_MONKEY_SECONDS, PT_MONKEY_SEED, PT_MONKEY_SOUND=0, PT_MONKEY_MODE,
# PT_MONKEY_REPLAY). Screenshots (grim), output and a failed run's events:
# <build>/screenshots/monkey-wayland/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
shots="$build/screenshots/monkey-wayland"
mkdir -p "$shots"
rm -f "$shots"/*.png "$shots"/*.err
source "$root/tests/support/private-desktop.sh"
start_wayland_for_program "$root" "$build"
[ "${PT_MONKEY_SOUND:-1}" != 0 ] || export PULSE_SERVER="unix:$work/no-sound-server"

cd "$root/tests/window"
python3 monkey.py "$build/app/pebbletone-probed" "$shots" "${PT_MONKEY_SECONDS:-60}" "${PT_MONKEY_SEED:-}"
