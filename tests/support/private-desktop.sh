# Sourced by the stages that drive the real window: a private X display and a private sound server
# for one run, torn down when the stage's shell exits.
#
#   source tests/support/private-desktop.sh
#   start_private_desktop ROOT
#
# Afterwards DISPLAY and PULSE_SERVER point at them, HOME and XDG_CONFIG_HOME at a scratch folder
# (settings the program keeps between runs stay there), and $work is that run's scratch folder.
#
#   start_private_wayland ROOT
#
# The same with a headless sway in place of the X display: WAYLAND_DISPLAY (an absolute path),
# SWAYSOCK and PT_WL_OUTPUT (the output's WIDTHxHEIGHT) point at it; DISPLAY is unset. sway will
# not run as root, so when we are root it runs as nobody from a folder of its own under /tmp.
# PT_WL_POINTER (tests/pt-wl-pointer) gives the seat its keyboard.

start_private_desktop() {
  local root="$1"
  # Leaks inside the X and font libraries of a sanitizer build are not ours.
  export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
  export ASAN_OPTIONS="detect_leaks=0"
  work="$(mktemp -d)"
  xvfb=""
  _private_desktop_root="$root"
  trap stop_private_desktop EXIT

  # Xvfb picks a free display number itself and reports it.
  exec {displayfd}>"$work/display"
  # Screen 1, large, holds the window at scale 1.5 and 2 (DISPLAY=...1). With two screens, Xvfb
  # fails in its reset after the last client leaves, so it does not reset.
  Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -screen 1 2600x2100x24 -noreset -nolisten tcp -auth /dev/null \
    >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  exec {displayfd}>&-
  local display
  display=":$(head -n1 "$work/display")"
  [ "$display" != ":" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY="$display"
  _private_sound_and_home
}

# The real program on that compositor, for the window suite and the monkey: builds what they drive
# (pebbletone-probed, the virtual pointer and keyboard) where missing, then starts the desktop.
#   start_wayland_for_program ROOT BUILD
start_wayland_for_program() {
  local root="$1" build="$2" t
  for t in app/pebbletone-probed tests/pt-wl-pointer; do
    [ -x "$build/$t" ] || cmake --build "$build" --target "$(basename "$t")" -j2 >/dev/null
  done
  export PT_WL_POINTER="$build/tests/pt-wl-pointer" PT_WINDOW_PLATFORM=wayland
  start_private_wayland "$root"
}

start_private_wayland() {
  local root="$1"
  export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
  export ASAN_OPTIONS="detect_leaks=0"
  work="$(mktemp -d)"
  xvfb=""
  sway=""
  keyboard=""
  _private_desktop_root="$root"
  trap stop_private_desktop EXIT

  swaydir="$(mktemp -d /tmp/pt-sway.XXXXXX)"
  mkdir -m 700 "$swaydir/run"
  export PT_WL_OUTPUT=1280x1024
  printf 'output HEADLESS-1 resolution %s position 0 0\ndefault_border none\ndefault_floating_border none\nfocus_follows_mouse no\n' \
    "$PT_WL_OUTPUT" >"$swaydir/config"
  local as=()
  if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$swaydir"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  env -i PATH="$PATH" HOME="$swaydir" XDG_RUNTIME_DIR="$swaydir/run" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as[@]}" sway -c "$swaydir/config" \
    >"$work/sway.log" 2>&1 &
  sway=$!
  local sock="" ipc=""
  for _ in $(seq 100); do
    sock="$(ls "$swaydir/run" 2>/dev/null | grep -E '^wayland-[0-9]+$' | head -n1 || true)"
    ipc="$(ls "$swaydir/run" 2>/dev/null | grep -E '^sway-ipc.*sock$' | head -n1 || true)"
    [ -n "$sock" ] && [ -n "$ipc" ] && break
    sleep 0.1
  done
  [ -n "$sock" ] && [ -n "$ipc" ] || { echo "sway did not start"; cat "$work/sway.log"; exit 1; }
  export WAYLAND_DISPLAY="$swaydir/run/$sock" SWAYSOCK="$swaydir/run/$ipc"
  unset DISPLAY
  for _ in $(seq 50); do swaymsg -t get_outputs >/dev/null 2>&1 && break; sleep 0.1; done
  # A keyboard that stays on the seat: with none, the seat loses its keyboard whenever a wtype
  # ends, and with it the window its keyboard focus, until the next wtype brings one back. It has a
  # PC keyboard's keymap, as a real desktop's seat does.
  "${PT_WL_POINTER:?the virtual keyboard (tests/pt-wl-pointer)}" --keyboard --stay </dev/null >/dev/null 2>&1 &
  keyboard=$!
  _private_sound_and_home
}

_private_sound_and_home() {
  mkdir -p "$work/pulse"
  bash "$root/tests/support/pulse-server.sh" start "$work/pulse" >/dev/null
  export PULSE_SERVER="unix:$work/pulse/native"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
}

stop_private_desktop() {
  bash "$_private_desktop_root/tests/support/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  if [ -n "${sway:-}" ]; then
    kill "$keyboard" 2>/dev/null || true
    kill "$sway" 2>/dev/null || true
    wait "$sway" 2>/dev/null || true
    rm -rf "$swaydir"
  fi
  rm -rf "$work"
}
