# Sourced by the stages that drive the real window: a private X display and a private sound server
# for one run, torn down when the stage's shell exits.
#
#   source tests/support/private-desktop.sh
#   start_private_desktop ROOT
#
# Afterwards DISPLAY and PULSE_SERVER point at them, HOME and XDG_CONFIG_HOME at a scratch folder
# (settings the program keeps between runs stay there), and $work is that run's scratch folder.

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
  Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  exec {displayfd}>&-
  local display
  display=":$(head -n1 "$work/display")"
  [ "$display" != ":" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY="$display"

  mkdir -p "$work/pulse"
  bash "$root/tests/support/pulse-server.sh" start "$work/pulse" >/dev/null
  export PULSE_SERVER="unix:$work/pulse/native"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
}

stop_private_desktop() {
  bash "$_private_desktop_root/tests/support/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
