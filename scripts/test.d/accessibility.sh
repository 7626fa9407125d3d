#!/usr/bin/env bash
# The window as a screen reader meets it: the real program on a private Xvfb, exposed on a private
# accessibility bus (a private D-Bus session with at-spi2-core's bus launcher and registry), and
# checked from outside through AT-SPI as Orca would read it: names equal to the headings on
# screen, a block's values through the text interface, the focus event that names the block when
# Tab returns to a canvas, selected-state events on Shift+arrow, announcements of moves and of a
# created sound, the Sound menu's Create item in step with the Create button, and the help window.
#
#   bash scripts/test.d/accessibility.sh
#
# The checks live in tests/accessibility/screen_reader.py; every wait is for an event or a state,
# bounded by a timeout.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
[ -x "$build/app/pebbletone" ] || cmake --build "$build" --target pebbletone -j2 >/dev/null
source "$root/tests/support/private-desktop.sh"
start_private_desktop "$root"

# The session bus starts the accessibility bus (org.a11y.Bus) when the first client asks for it,
# and ends with the check, taking the bus launcher and the registry with it.
# Debian's own Python, which has the AT-SPI client, whatever python3 comes first on the PATH.
dbus-run-session -- /usr/bin/python3 "$root/tests/accessibility/screen_reader.py" "$build/app/pebbletone" "$work"
