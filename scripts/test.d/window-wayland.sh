#!/usr/bin/env bash
# The window on Wayland: the real program (pebbletone-probed) on Qt's Wayland platform under a
# private headless sway, driven by pointer and key events that sway itself delivers (a virtual
# pointer and a virtual keyboard with a PC keyboard's keymap, tests/support/wayland/pt-wl-pointer.c,
# and wtype for the keys that keyboard does not send), with sound going to a private PulseAudio
# server. The scenarios are the window suite's (tests/window, see window-xvfb.sh); this stage runs
# the drags, a few keyboard ones, the note keys and the export dialogs. Left to X11 (window-xvfb.sh):
# Escape during a drag (sway hands no key to any window while a drag is under way), drags with a
# key held (not tried on Wayland yet), and scenarios with a second window or program, and the
# screens scenarios (they need the private X display's large second screen).
# Screenshots (grim) in <build>/screenshots/window-wayland.
#
# Runs in the test command after the unit tests, beside window-xvfb.sh; the brisk drags repeated
# ten times (brisk-ten-*) hold drops on Wayland to the same rule as on X11: a release on arrival
# lands where the pointer is, whatever the placeholder's animation has reached.
#
#   bash scripts/test.d/window-wayland.sh [NAME...]    runs this stage's scenarios, or those whose
#                                                     name contains one of the NAMEs
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
shots="$build/screenshots/window-wayland"
mkdir -p "$shots"
rm -f "$shots"/*.png "$shots"/*.err
source "$root/tests/support/private-desktop.sh"
start_wayland_for_program "$root" "$build"

[ $# -gt 0 ] || set -- brisk-to-canvas-end brisk-before-first-block brisk-into-loop brisk-from-toolbox \
  brisk-ten-to-canvas-end brisk-ten-before-first-block brisk-ten-reorder brisk-ten-into-loop \
  brisk-ten-into-fade brisk-ten-to-trash brisk-ten-from-toolbox brisk-loop-out-of-my-blocks \
  toolbox-to-end-release toolbox-to-end-rest toolbox-before-block-release toolbox-before-block-rest \
  reorder-in-canvas loop-in-and-out canvas-to-trash drag-back-in-place keyboard-loop-count resize-by-tab \
  rubber-band-then-delete clipboard-sound-onto-canvas export-variations-by-menu export-instrument-by-menu screen-reader-words \
  keys-a-key-plays-its-note keys-a-chord-and-the-octave keys-midi-notes-from-jack
cd "$root/tests/window"
python3 -c '
import sys
import pointer, scenarios, scenarios_sound_and_keys, scenarios_clipboard, scenarios_brisk, scenarios_variations, scenarios_editing, scenarios_keys
sys.exit(pointer.run(sys.argv[1], sys.argv[2], sys.argv[3:]))
' "$build/app/pebbletone-probed" "$shots" "$@"
