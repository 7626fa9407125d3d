#!/usr/bin/env bash
# Rough use by hand: the monkey in its rough mode (drags between random points of the window, 3-10
# moves 10 ms apart, a quarter resting 0.4 s before the release; clicks anywhere, buttons
# included; Ctrl+Z and Ctrl+Shift+Z; Delete then Return; quick drags given up with Escape;
# Ctrl+Return) for two minutes, then Undo until nothing is left, checking the window after every
# event. For the long runs:
#
#   bash scripts/by-hand/rough-use.sh [x11|wayland] [SECONDS] [SEED]
#
# PT_MONKEY_SOUND=0 runs without a sound server; PT_MONKEY_CHECK=0 checks only at the end (events
# back to back, as a hand gives them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
platform="${1:-x11}"
export PT_MONKEY_MODE=rough PT_MONKEY_SECONDS="${2:-120}" PT_MONKEY_SEED="${3:-${PT_MONKEY_SEED:-}}"
case "$platform" in
  x11) exec bash "$root/scripts/test.d/monkey-xvfb.sh" ;;
  wayland) exec bash "$root/scripts/test.d/monkey-wayland.sh" ;;
  *) echo "usage: $0 [x11|wayland] [SECONDS] [SEED]" >&2; exit 2 ;;
esac
