#!/usr/bin/env bash
# pebbletone.lv2 in a real host: the bundle of the Release build (build/release-pkg, which the
# package stage builds; built here when missing) installed into a temporary prefix, jalv running it
# on a private JACK server with a dummy driver, the project given through a saved state whose file
# is deleted before jalv starts (the state's bytes carry the sound), notes sent in by jack_midiseq,
# the output recorded by jack_rec and each note's pitch checked to a cent. Every process it starts
# ends with it. About ten seconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
started=$SECONDS
build="${PT_PACKAGE_BUILD_DIR:-$root/build/release-pkg}"
uri="https://pebbletone.org/lv2/pebbletone"
work="$(mktemp -d)"
pids=()
hold=""
cleanup() {
  [ -n "$hold" ] && exec {hold}>&- || true
  # The clients before the server, each by the id it was started with.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "plugin-host: $*"
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 30 "$log"; }; done
  exit 1
}

# --- The plugin, installed from a build without sanitizers ---------------------------------------
if [ ! -f "$build/build.ninja" ]; then
  PT_SKIP_DEPS=1 PT_PACKAGE_BUILD_DIR="$build" bash "$root/scripts/package.sh" "$work/debs" >"$work/build.log" 2>&1 ||
    fail "building $build failed"
else
  nice cmake --build "$build" --target pebbletone_lv2 sonarith -j "${PT_JOBS:-2}" >"$work/build.log" 2>&1 ||
    fail "building the plugin in $build failed"
fi
grep -q '^PT_SANITIZE:BOOL=OFF' "$build/CMakeCache.txt" || fail "$build is built with the sanitizers"
prefix="$work/prefix"
for component in pebbletone_lv2 sonarith_runtime; do
  cmake --install "$build" --component "$component" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "installing $component failed"
done
libdir="$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
[ -f "$libdir/lv2/pebbletone.lv2/pebbletone.so" ] || fail "no bundle under $libdir/lv2"
# The bundle from the prefix, and the LV2 specifications it names; libsonarith from the prefix too.
export LV2_PATH="$libdir/lv2:/usr/lib/lv2"
export LD_LIBRARY_PATH="$libdir"

# --- A private JACK server ------------------------------------------------------------------------
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="pt-plugin-host-$$"
jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "jackd did not start"

# --- jalv with the saved state; the project file itself is gone ----------------------------------
python3 "$root/tests/plugins/lv2/plugin_host.py" state "$work"
rm "$work/sine.pebbletone"
mkfifo "$work/stdin"
jalv -x -n pt-lv2 -l "$work/state" "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec {hold}>"$work/stdin" # jalv reads commands from its input and ends at its end: keep it open
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -qx 'pt-lv2:out_l' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -qx 'pt-lv2:out_l' || fail "jalv did not bring up the plugin's ports"
# jalv names the ports by their symbols: the MIDI input is the control port.
midi_in=pt-lv2:control
jack_lsp -t "$midi_in" 2>/dev/null | grep -q midi || fail "jalv's $midi_in is not a MIDI port"

# --- Three notes in a 3-second loop, recorded for 4.5 s --------------------------------------------
keys=(57 69 76)
jack_midiseq pt-seq 144000 0 "${keys[0]}" 24000 48000 "${keys[1]}" 24000 96000 "${keys[2]}" 24000 \
  >"$work/midiseq.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^pt-seq:' && break; sleep 0.1; done
seq_out="$(jack_lsp 2>/dev/null | grep '^pt-seq:' | head -n 1)"
[ -n "$seq_out" ] || fail "jack_midiseq did not start"
jack_connect "$seq_out" "$midi_in" || fail "cannot connect $seq_out to $midi_in"
jack_rec -f "$work/out.wav" -d 4.5 -b 32 pt-lv2:out_l >"$work/rec.log" 2>&1 || fail "jack_rec failed"
kill -0 "${pids[1]}" 2>/dev/null || fail "jalv ended"
if grep -q 'Pebbletone: cannot' "$work/jalv.log"; then fail "the plugin could not play the state"; fi

python3 "$root/tests/plugins/lv2/plugin_host.py" pitches "$work/out.wav" "${keys[@]}" ||
  fail "the notes are not at their pitches"
echo "plugin-host: ok ($((SECONDS - started)) s)"
