#!/usr/bin/env bash
# Takes a screenshot of a new Pebbletone document window on a private virtual display.
#   scripts/screenshot.sh [OUTPUT.png] [PEBBLETONE-BINARY]
# Without a binary it builds the release program as scripts/run.sh does. The display number is
# chosen by Xvfb itself (-displayfd), so runs at the same time never collide; everything started
# here stops when the script ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build/pebbletone-window.png}"
bin="${2:-}"
if [ -z "$bin" ]; then
  bash "$root/scripts/install-deps.sh"
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPT_BUILD_TESTS=OFF -DPT_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target pebbletone
  bin="$build/app/pebbletone"
fi

work="$(mktemp -d)"
xvfb_pid=""; app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Qt scales by QT_SCALE_FACTOR when asked: QT_SCALE_FACTOR=2 PT_SCREEN=2600x1600x24 shows the
# window as a HiDPI screen would.
Xvfb -displayfd 3 -screen 0 "${PT_SCREEN:-1600x1000x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshot: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# Settings and recent files of this run stay in the scratch folder.
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$bin" >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 150); do
  if xdotool search --onlyvisible --name "Pebbletone" >/dev/null 2>&1; then break; fi
  kill -0 "$app_pid" 2>/dev/null || { echo "screenshot: pebbletone ended early" >&2; cat "$work/app.log" >&2; exit 1; }
  sleep 0.2
done
win="$(xdotool search --onlyvisible --name "Pebbletone" | head -1)"
[ -n "$win" ] || { echo "screenshot: no Pebbletone window appeared" >&2; exit 1; }
sleep 1 # let it paint
mkdir -p "$(dirname "$out")"
import -window "$win" "$out"
echo "screenshot: $out"
