#!/usr/bin/env bash
# Retakes the screenshots that the AppStream file shows (docs/screenshots/*.png) from the real
# window on a private virtual display: a new project as it opens, then the same window once its
# sound has been created (Ctrl+Return; it plays into a private sound server).
#   scripts/appstream-screenshots.sh [PEBBLETONE-BINARY]
# Without a binary it builds the release program as scripts/run.sh does.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/docs/screenshots"
bin="${1:-}"
if [ -z "$bin" ]; then
  bash "$root/scripts/install-deps.sh"
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPT_BUILD_TESTS=OFF -DPT_BUILD_BENCH=OFF >/dev/null
  nice cmake --build "$build" --target pebbletone -j2
  bin="$build/app/pebbletone"
fi

work="$(mktemp -d)"
xvfb=""; app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  bash "$root/tests/support/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1600x1000x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec {displayfd}>&-
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
PT_PULSE_OWNER_PID=$$ bash "$root/tests/support/pulse-server.sh" start "$work/pulse" >/dev/null
export PULSE_SERVER="unix:$work/pulse/native"

XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$bin" >"$work/app.log" 2>&1 &
app=$!
win=""
for _ in $(seq 150); do
  win="$(xdotool search --onlyvisible --name 'Pebbletone$' 2>/dev/null | head -1 || true)"
  [ -n "$win" ] && break
  kill -0 "$app" 2>/dev/null || { echo "pebbletone ended early" >&2; cat "$work/app.log" >&2; exit 1; }
  sleep 0.2
done
[ -n "$win" ] || { echo "no Pebbletone window appeared" >&2; exit 1; }
# A window of a laptop screen's size, 16:10.
xdotool windowsize --sync "$win" 1280 800 || true
xdotool windowfocus --sync "$win" || true
sleep 1.5
mkdir -p "$out"
import -window "$win" "$out/pebbletone-window.png"
# Drag as a hand would, in small steps (Qt starts a drag after a few pixels); points are in the
# window, laid out at 1280x800.
drag() {
  local x0=$1 y0=$2 x1=$3 y1=$4 steps=20
  xdotool mousemove --window "$win" --sync "$x0" "$y0"
  sleep 0.2
  xdotool mousedown 1
  for i in $(seq 1 $steps); do
    xdotool mousemove --window "$win" "$(( x0 + (x1 - x0) * i / steps ))" "$(( y0 + (y1 - y0) * i / steps ))"
    sleep 0.04
  done
  sleep 0.5
  xdotool mouseup 1
  sleep 0.8
}
# A full-height line block onto the loudness canvas, a rising sine block onto the pitch canvas and
# a falling one after it; then create the sound.
drag 110 343 300 290
drag 48 118 300 400
drag 172 118 420 400
xdotool key --window "$win" ctrl+Return
sleep 3
xdotool mousemove --window "$win" 1270 790
sleep 0.5
import -window "$win" "$out/pebbletone-sound.png"
ls -l "$out"/*.png
