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
# The same scenarios, those that need no held key, Escape during a drag or second screen, run on
# Wayland in window-wayland.sh.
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
source "$root/tests/support/private-desktop.sh"
start_private_desktop "$root"

# The screens scenarios' pictures side by side (ImageMagick): screens-montage.png, each window at
# the same size, and screens-detail.png, one corner of the window (toolboxes and My blocks) at each
# scale's own pixels, where the sharpness shows.
montage_screens() {
  local variants=(scale-1 scale-1.5 scale-2 dark dark-scale-2) scales=(1 1.5 2 1 2) whole=() detail=()
  for i in "${!variants[@]}"; do
    local shot="$shots/screens-${variants[$i]}-kept.png" s="${scales[$i]}"
    [ -f "$shot" ] || continue
    convert "$shot" -trim +repage -resize 1000x -set label "${variants[$i]}" "$shots/.whole-$i.png"
    local crop
    crop="$(awk -v s="$s" 'BEGIN { printf "%dx%d+0+%d", 230 * s, 290 * s, 370 * s }')"
    convert "$shot" -trim +repage -crop "$crop" +repage -set label "${variants[$i]}" "$shots/.detail-$i.png"
    whole+=("$shots/.whole-$i.png")
    detail+=("$shots/.detail-$i.png")
  done
  [ "${#whole[@]}" -gt 0 ] || return 0
  montage "${whole[@]}" -tile 3x -geometry +6+6 -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 18 "$shots/screens-montage.png"
  montage "${detail[@]}" -tile x1 -geometry +6+6 -gravity north -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 18 "$shots/screens-detail.png"
  rm -f "${whole[@]}" "${detail[@]}"
}

cd "$root/tests/window"
status=0
python3 -c '
import sys
import pointer, scenarios, scenarios_sound_and_keys, scenarios_clipboard, scenarios_variations, scenarios_live_audition, scenarios_editing, scenarios_brisk, scenarios_screens, scenarios_keys
sys.exit(pointer.run(sys.argv[1], sys.argv[2], sys.argv[3:]))
' "$build/app/pebbletone-probed" "$shots" "$@" || status=$?
if command -v montage >/dev/null; then montage_screens || echo "the screenshots could not be put side by side"; fi
exit "$status"
