#!/usr/bin/env bash
# A real mouse drag on a private X display: xdotool presses on the line block of a palette toolbox,
# moves along the toolbox, then down into the wave canvas below it and releases between its two blocks; the program must insert a copy
# there (pt_drag_check checks and exits 0). The window's picture after the drop is kept as
# <build>/screenshots/drag-check.png (or $1).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
out="${1:-$build/screenshots/drag-check.png}"
mkdir -p "$(dirname "$out")"
[ -x "$build/app/pt_drag_check" ] || cmake --build "$build" --target pt_drag_check -j2 >/dev/null
# Leaks inside the X and font libraries of a sanitizer build are not ours.
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=0"

work="$(mktemp -d)"
xvfb=""
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and reports it.
exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 800x600x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec {displayfd}>&-
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY="$display"

QT_QPA_PLATFORM=xcb timeout 60 "$build/app/pt_drag_check" "$out" >"$work/app.out" 2>"$work/app.err" &
app=$!
for _ in $(seq 300); do grep -q '^drop ' "$work/app.out" 2>/dev/null && break; sleep 0.1; done
if ! grep -q '^drop ' "$work/app.out"; then
  echo "drag on Xvfb: the window did not come up"
  cat "$work/app.out" "$work/app.err"
  exit 1
fi
read -r _ px py < <(grep '^press ' "$work/app.out")
read -r _ dx dy < <(grep '^drop ' "$work/app.out")

# Press, move in small steps as a hand would (Qt starts the drag after a few pixels): along the
# toolbox to above the drop point, then down into the canvas; rest there so the placeholder opens,
# then release.
xdotool mousemove --sync "$px" "$py"
sleep 0.2
xdotool mousedown 1
steps=15
for i in $(seq 1 $steps); do
  xdotool mousemove "$(( px + (dx - px) * i / steps ))" "$py"
  sleep 0.04
done
for i in $(seq 1 $steps); do
  xdotool mousemove "$dx" "$(( py + (dy - py) * i / steps ))"
  sleep 0.04
done
sleep 0.5
xdotool mousemove "$dx" "$dy"
sleep 0.3
xdotool mouseup 1

status=0
wait "$app" || status=$?
app=""
cat "$work/app.out"
if [ "$status" -ne 0 ]; then
  echo "drag on Xvfb: the copy did not land at the pointer (exit $status)"
  cat "$work/app.err"
  exit 1
fi
echo "drag on Xvfb: ok ($out)"
