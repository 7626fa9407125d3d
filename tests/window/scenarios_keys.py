"""Scenarios of the window suite for Keys: a letter key held plays the note (the probe shows the key,
the private sink hears the sound at the key's pitch), a chord of three keys plays three voices and
letting go ends them; MIDI notes from a JACK client on a private JACK server play too. Run with the
others by scripts/test.d/window-xvfb.sh and on Wayland by scripts/test.d/window-wayland.sh, whose
virtual keyboard has a PC keyboard's keymap; pointer.py is the harness."""

import math
import os
import shutil
import subprocess
import time

from pointer import Failure, center, expect, scenario, wait_for
from scenarios_live_audition import switch_to as switch_play_on_change
from scenarios_sound_and_keys import RATE, SinkRecording, add_loudness, empty_point

JACK_SERVER = f"pt-keys-{os.getpid()}"


def keys(s):
    return s["keys"]


def switch_keys(app, on):
    """Clicks the top bar's Keys box until it shows on (or off)."""
    s = app.state()
    if keys(s)["on"] != on:
        # From elsewhere: a synchronous move to where the pointer already is waits for nothing.
        app.move(empty_point(s, "waveForm"))
        app.click(center(keys(s)["switch"]))
        s = wait_for(app, lambda st: keys(st)["on"] == on, 5, f"Keys did not turn {'on' if on else 'off'}")
    return s


def ready_to_play(app):
    """Play on Change off (the sink hears only the keys), a loudness block (the new window has none:
    its sound is silent), and Keys on with the sound made."""
    app.move(empty_point(app.settled(), "waveForm"))  # see switch_keys
    switch_play_on_change(app, False)
    add_loudness(app)
    switch_keys(app, True)
    return wait_for(app, lambda st: keys(st)["hasSound"] and keys(st)["soundsMade"] >= 1, 10, "no sound for the keys")


def done_playing(app):
    switch_keys(app, False)
    app.move(empty_point(app.state(), "waveForm"))
    switch_play_on_change(app, True)
    # Off the switch: the next window's first click there would wait the same way.
    app.move(empty_point(app.state(), "waveForm"))


def give_keyboard_to_the_canvas(app):
    """A click on the wave canvas's background: the keyboard goes there, away from the text fields."""
    s = app.settled()
    app.click(empty_point(s, "waveForm"))
    return wait_for(app, lambda st: st["focus"] == "waveForm" or "Canvas" in str(st["focusClass"]), 5,
                    "the wave canvas did not take the keyboard")


class Hold:
    """Keys held down from now until let_go(), pressed in order (xdotool on X11, the virtual keyboard
    on Wayland: both give a PC keyboard's key codes, and the keys play by place)."""

    def __init__(self, app, *names):
        self.app, self.names = app, names
        app.xdo("keydown", *names)

    def let_go(self):
        self.app.xdo("keyup", *self.names)


def pitch(recording):
    """The frequency of the first sound's middle, by rising zero crossings."""
    loud = [i for i, v in enumerate(recording) if abs(v) > 0.01]
    expect(loud, "the sink heard nothing")
    begin = end = loud[0]
    for i in loud:
        if i - end > RATE // 20:  # a gap: the first sound has ended
            break
        end = i
    middle = (begin + end) // 2
    a, b = max(begin, middle - RATE // 8), min(end, middle + RATE // 8)
    crossings = [i for i in range(a + 1, b) if recording[i - 1] < 0.0 <= recording[i]]
    expect(len(crossings) > 10, "too short a sound to measure")
    # The periods between crossings, less those a dropout of the sink breaks (a busy machine starves
    # the sound server now and then): the pitch is what the sound is, not where it was cut.
    periods = sorted(b - a for a, b in zip(crossings, crossings[1:]))
    median = periods[len(periods) // 2]
    whole = [p for p in periods if abs(p - median) <= median * 0.05]
    expect(len(whole) > len(periods) * 0.8, f"the sound is broken up: periods {periods[:3]}..{periods[-3:]}")
    return len(whole) * RATE / sum(whole)


def cents(heard, wanted):
    return 1200 * math.log2(heard / wanted)


def midi_frequency(key):
    return 440.0 * 2 ** ((key - 69) / 12)


@scenario("keys-a-key-plays-its-note")
def _(app):
    try:
        ready_to_play(app)
        give_keyboard_to_the_canvas(app)
        recording = SinkRecording()
        held = Hold(app, "n")  # A4 in the starting octave
        s = wait_for(app, lambda st: keys(st)["down"] == [69] and keys(st)["voices"] == 1, 5,
                     "N held shows no voice at A4")
        app.shot("held")
        time.sleep(0.6)
        held.let_go()
        s = wait_for(app, lambda st: keys(st)["down"] == [] and keys(st)["voices"] == 0, 5,
                     "letting go of N did not end its voice")
        heard = recording.stop()
        f = pitch(heard)
        expect(abs(cents(f, midi_frequency(69))) < 10, f"the sink heard {f:.1f} Hz, not A4's 440 Hz")
        expect(not s.blocks("result"), "playing the keys leaves the result area alone")
        expect(len(s.undo_names()) == 1, f"one step, the loudness drop's: {s.undo_names()}")
    finally:
        done_playing(app)


@scenario("keys-a-chord-and-the-octave")
def _(app):
    try:
        ready_to_play(app)
        give_keyboard_to_the_canvas(app)
        held = Hold(app, "z", "c", "b")
        wait_for(app, lambda st: keys(st)["down"] == [60, 64, 67] and keys(st)["voices"] == 3, 5,
                 "Z, C and B held do not show three voices")
        app.shot("chord")
        held.let_go()
        wait_for(app, lambda st: keys(st)["down"] == [] and keys(st)["voices"] == 0, 5,
                 "letting go did not end the three voices")
        # Equals moves the octave up, and the status bar says so.
        app.key("equal")
        s = wait_for(app, lambda st: keys(st)["octave"] == 5, 5, "equals did not move the octave up")
        expect(keys(s)["message"] == "Octave 5", f"the status bar says {keys(s)['message']!r}")
        held = Hold(app, "z")
        wait_for(app, lambda st: keys(st)["down"] == [72], 5, "Z in octave 5 is not C5")
        held.let_go()
        s = wait_for(app, lambda st: keys(st)["down"] == [], 5, "Z's release did not end C5")
        expect(s["activeModal"] is None and len(s.undo_names()) == 1, "the note keys did nothing to the canvases")
    finally:
        done_playing(app)


@scenario("keys-midi-notes-from-jack", env={"JACK_DEFAULT_SERVER": JACK_SERVER})
def _(app):
    if not shutil.which("jackd") or not shutil.which("jack_midiseq"):
        raise Failure("jackd and jack_midiseq (Debian jackd2) are needed")
    env = dict(os.environ, JACK_DEFAULT_SERVER=JACK_SERVER, JACK_NO_AUDIO_RESERVATION="1")
    jackd = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seq = None
    try:
        subprocess.run(["jack_wait", "-w", "-t", "10"], env=env, check=True, timeout=15,
                       stdout=subprocess.DEVNULL)
        ready_to_play(app)
        s = wait_for(app, lambda st: keys(st)["midi"] == "JACK", 10, "the MIDI port did not open on JACK")
        ports = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=10).stdout.split()
        expect("pebbletone:midi_in" in ports, f"no pebbletone:midi_in among {ports}")
        recording = SinkRecording()
        # A 2-second loop at 48 kHz: E5 (key 76) for its first second, then nothing.
        seq = subprocess.Popen(["jack_midiseq", "ptseq", "96000", "0", "76", "48000"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while subprocess.run(["jack_connect", "ptseq:out", "pebbletone:midi_in"], env=env, timeout=10,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            expect(time.time() < deadline, "jack_connect could not reach the sequencer's port")
            time.sleep(0.1)
        wait_for(app, lambda st: keys(st)["down"] == [76] and keys(st)["voices"] >= 1, 5,
                 "the MIDI note shows no voice at E5")
        app.shot("midi-note")
        wait_for(app, lambda st: keys(st)["down"] == [], 5, "the MIDI note-off did not end the note")
        seq.terminate()
        seq.wait(timeout=10)
        seq = None
        heard = recording.stop()
        f = pitch(heard)
        expect(abs(cents(f, midi_frequency(76))) < 10, f"the sink heard {f:.1f} Hz, not E5's 659.3 Hz")
    finally:
        if seq:
            seq.kill()
            seq.wait()
        try:
            done_playing(app)
        finally:
            jackd.terminate()
            try:
                jackd.wait(timeout=10)
            except subprocess.TimeoutExpired:
                jackd.kill()
                jackd.wait()
