"""Scenarios of the window suite for the keyboard, the selection, flipping and resizing by hand, and
the sound: creating it (heard at the private sound server's sink), creating while a sound plays,
and the Space key. Run with the others by scripts/test.d/window-xvfb.sh; pointer.py is the harness."""

import os
import plistlib
import signal
import struct
import subprocess
import tempfile
import time

from pointer import Failure, center, expect, scenario, signature, expect_same, wait_for

RATE = 44100


def kinds(blocks):
    return [b["kind"] for b in blocks]




def no_sheet(app, what):
    s = app.state()
    expect(s["activeModal"] is None, f"{what} opened a dialog ({s['activeModal']})")
    return s


def empty_point(s, name):
    """A point of the canvas's background after its last block, near its top edge."""
    cx, cy, cw, ch = s.container(name)["visible"]
    blocks = s.blocks(name)
    x = blocks[-1]["rect"][0] + blocks[-1]["rect"][2] + 25 if blocks else cx + 30
    return (min(x, cx + cw - 15), cy + 4)


# --- Keyboard and selection ----------------------------------------------------------------------

@scenario("rubber-band-then-delete")
def _(app):
    s = app.settled()
    wave = s.blocks("waveForm")
    expect(len(wave) >= 3, "the new window's waveform has at least three blocks")
    cx, cy, cw, ch = s.container("waveForm")["visible"]
    # From the empty background after the last block, leftwards over the last two, down to the
    # bottom edge: Escape and Delete while the band is drawn must not disturb it.
    start = empty_point(s, "waveForm")
    end = (wave[-2]["rect"][0] + wave[-2]["rect"][2] // 2, cy + ch - 4)
    app.drag(start, end, rest=0.2, release=False)
    app.xdo("key", "Escape")
    app.xdo("key", "Delete")
    time.sleep(0.2)
    no_sheet(app, "a key during the rubber band")
    app.shot("band")
    app.xdo("mouseup", 1)
    s = app.settled()
    selected = [b["selected"] for b in s.blocks("waveForm")]
    expect_same([False] * (len(wave) - 2) + [True, True], selected, "the band selects the last two blocks")
    # Keys that are not for deleting never ask.
    for key in ("Escape", "Return", "Left", "Right", "Up", "shift", "ctrl", "a", "Tab"):
        app.key(key)
    time.sleep(0.3)
    no_sheet(app, "Escape, Return, Tab, an arrow, a modifier or a letter")
    # The band was not disturbed: the next click on the background is a click (it deselects).
    app.click(empty_point(s, "waveForm"))
    s = app.settled()
    expect(not any(b["selected"] for b in s.blocks("waveForm")), "a click on the background deselects")
    # Again, then Delete asks; Return takes the sheet's default, which deletes.
    app.drag(start, end, rest=0.2)
    before = app.settled()
    app.key("Delete")
    wait_for(app, lambda st: st["activeModal"] is not None, 5, "Delete did not ask")
    app.shot("asked")
    app.key("Return")
    after = wait_for(app, lambda st: st["activeModal"] is None and len(st.blocks("waveForm")) == len(wave) - 2,
                     5, "the two selected blocks were not deleted")
    # Without a window manager nothing gives the keyboard back to the window when the sheet goes.
    app._focus()
    after = app.settled()
    expect_same(signature(wave[:-2]), signature(after.blocks("waveForm")), "the rest of the waveform")
    expect(len(after.undo_names()) == len(before.undo_names()) + 1, f"one step: {after.undo_names()}")
    app.shot("deleted")
    s = app.undo()
    expect_same(before.canvases(), s.canvases(), "Undo brings both back in place")
    s = app.redo()
    expect_same(after.canvases(), s.canvases(), "Redo deletes them again")


@scenario("flip")
def _(app):
    s = app.settled()
    b = s.blocks("waveForm")[0]
    app.click(s.at("waveForm", 0, 0.4))
    after = app.settled()
    app.shot("flipped")
    flipped = after.blocks("waveForm")[0]
    expect(flipped["flipped"] != b["flipped"], "a click flips the block")
    expect(len(after.undo_names()) == len(s.undo_names()) + 1 and after.undo_names()[-1],
           f"one named step: {after.undo_names()}")
    s2 = app.undo()
    expect(s2.blocks("waveForm")[0]["flipped"] == b["flipped"], "Undo flips it back")
    expect_same(s.canvases(), s2.canvases(), "after Undo the canvases")
    s3 = app.redo()
    expect_same(after.canvases(), s3.canvases(), "after Redo the canvases")


@scenario("resize-by-tab")
def _(app):
    s = app.settled()
    x, y, w, h = s.block_rect("waveForm", 0)
    width = s.blocks("waveForm")[0]["width"]
    tab = (x + w - 3, y + h // 2)
    app.drag(tab, (tab[0] + 60, tab[1]), rest=0.2)
    after = app.settled()
    app.shot("wider")
    grown = after.blocks("waveForm")[0]["width"]
    expect(grown > width + 30, f"the tab widens the block: {width} -> {grown}")
    expect(len(after.blocks("waveForm")) == len(s.blocks("waveForm")), "no block added or lost")
    expect(len(after.undo_names()) == len(s.undo_names()) + 1 and after.undo_names()[-1],
           f"one named step: {after.undo_names()}")
    s2 = app.undo()
    expect_same(s.canvases(), s2.canvases(), "after Undo the canvases")
    expect_same(s.layouts(), s2.layouts(), "after Undo the layout")
    s3 = app.redo()
    expect_same(after.canvases(), s3.canvases(), "after Redo the canvases")


# --- Sound ---------------------------------------------------------------------------------------

class SinkRecording:
    """What the private sound server's sink plays, as float32 stereo, from start() to stop()."""

    def __init__(self):
        fd, self.path = tempfile.mkstemp(suffix=".raw")
        os.close(fd)
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "--latency-msec=20", "--device=pt_null.monitor", "--format=float32le",
             "--rate=%d" % RATE, "--channels=2", "--raw"], stdout=self.out, stderr=subprocess.DEVNULL)
        # The recorder is running before anything plays: the sink's monitor gives samples (silence
        # too) only once the recorder's stream is connected, so the first 50 ms of them written
        # mean it records. A fixed wait was not enough on a busy machine: the sound began before
        # the recording and its first milliseconds were missing.
        deadline = time.monotonic() + 20
        while os.path.getsize(self.path) < RATE // 20 * 8:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise Failure("the sink recorder did not start")
            time.sleep(0.01)

    def stop(self):
        time.sleep(0.3)
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        with open(self.path, "rb") as f:
            data = f.read()
        os.unlink(self.path)
        n = len(data) // 4
        return struct.unpack("<%df" % n, data[: n * 4])[0::2]  # the left channel


def result_clip(app):
    """The samples of the result's sound, from the project as the file would hold it: the largest
    byte string of the archive is the clip's data (little-endian doubles)."""
    data = bytes.fromhex(app.request("project")["project"])
    archive = plistlib.loads(data)
    largest = b""

    def walk(o):
        nonlocal largest
        if isinstance(o, (bytes, bytearray)):
            if len(o) > len(largest):
                largest = bytes(o)
        elif isinstance(o, dict):
            for v in o.values():
                walk(v)
        elif isinstance(o, list):
            for v in o:
                walk(v)

    walk(archive.get("$objects", archive))
    n = len(largest) // 8
    expect(n > RATE // 10, "the project holds the created sound")
    clip = struct.unpack("<%dd" % n, largest[: n * 8])
    expect(max(abs(v) for v in clip) > 0.1, "the created sound is not silent")
    return clip


def as_float32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def heard_pieces(recording, clip, skip_s=0.1, every_s=0.1, piece=441):
    """Where the recording holds each piece of the clip (piece samples every every_s seconds from
    skip_s on), sample for sample: the last place for each, or None when a piece is missing. A new
    stream's first milliseconds may never reach the sink's monitor, and on a busy machine a late
    buffer leaves a gap, so the pieces are looked for one by one."""
    where = {}
    for i, v in enumerate(recording):
        if v != 0.0:
            where.setdefault(v, []).append(i)
    found = []
    for start in range(int(skip_s * RATE), len(clip) - piece, int(every_s * RATE)):
        want = [as_float32(v) for v in clip[start:start + piece]]
        k = next((j for j, v in enumerate(want) if v != 0.0), None)
        if k is None:
            found.append(-1)  # silence matches anywhere
            continue
        places = [p - k for p in where.get(want[k], []) if p - k >= 0 and p - k + piece <= len(recording)]
        places = [p for p in places if all(abs(recording[p + j] - want[j]) <= 1e-6 for j in range(piece))]
        found.append(places[-1] if places else None)
    return found


def heard_whole(recording, clip, after=0):
    """Whether every piece of the clip is in the recording, in order, all past position after."""
    pieces = [p for p in heard_pieces(recording, clip) if p != -1]
    return bool(pieces) and None not in pieces and pieces == sorted(pieces) and pieces[0] > after, pieces


def add_loudness(app):
    """The line toolbox's rising line on the loudness canvas: a sound that is neither silent nor the
    same from one period to the next."""
    s = app.settled()
    line = s.blocks("line")
    rising = [i for i, b in enumerate(line) if b.get("values") and b["values"][1] > b["values"][0] + 0.5]
    expect(rising, f"a rising line in the line toolbox: {[b.get('values') for b in line]}")
    app.drag(s.block("line", rising[0]), s.end_of("amplitude"), rest=0.3)
    s = app.settled()
    expect(s.blocks("amplitude"), "a loudness block for the sound")
    return s


def result_sound(s):
    blocks = s.blocks("result")
    return blocks[0] if blocks else None


def wait_playing(app, playing, timeout, what):
    return wait_for(app, lambda st: st["playing"] == playing and result_sound(st) is not None, timeout, what)


@scenario("create-heard-at-the-sink")
def _(app):
    s = add_loudness(app)
    steps = len(s.undo_names())
    recording = SinkRecording()
    app.click(center(s["createButton"]))
    playing = wait_playing(app, True, 60, "the created sound did not start")
    expect(result_sound(playing)["playButtonChecked"], "the play button is on while the sound plays")
    app.shot("playing")
    stopped = wait_playing(app, False, 30, "the sound did not end")
    expect(not result_sound(stopped)["playButtonChecked"], "the play button is off when the sound has ended")
    app.shot("ended")
    heard = recording.stop()
    clip = result_clip(app)
    expect(abs(len(clip) / RATE - 4.0) < 1e-9, f"a sound of four seconds, not {len(clip) / RATE}")
    whole, pieces = heard_whole(heard, clip)
    expect(whole, f"the sink played the created sound sample for sample (pieces found at {pieces})")
    # For the record: how much of the start never reached the sink's monitor (a new stream's first
    # milliseconds often do not, whoever plays; they are not compared).
    base = pieces[0] - RATE // 10
    missed = next((i for i in range(RATE // 10) if base + i >= 0 and heard[base + i] != 0.0
                   and abs(heard[base + i] - as_float32(clip[i])) <= 1e-6), RATE // 10)
    print(f"   create-heard-at-the-sink: the first {missed / RATE * 1000:.1f} ms did not reach the monitor",
          flush=True)
    expect(len(stopped.undo_names()) == steps + 1, f"one step for Create: {stopped.undo_names()}")
    s2 = app.undo()
    expect(result_sound(s2) is None, "Undo takes the sound away")
    s3 = app.redo()
    expect(result_sound(s3) is not None and not s3["playing"], "Redo brings it back, silent")


@scenario("create-while-playing")
def _(app):
    add_loudness(app)
    recording = SinkRecording()
    t0 = time.time()
    app.key("ctrl+Return")
    first = wait_playing(app, True, 60, "the first sound did not start")
    t1 = time.time()
    time.sleep(1.0)
    steps = len(first.undo_names())
    app.key("ctrl+Return")
    second = wait_for(app, lambda st: len(st.undo_names()) == steps + 1 and st["playing"], 60,
                      "the second sound did not start")
    t2 = time.time()
    expect(t2 - t1 < 3.5, f"the second sound started {t2 - t1:.1f} s after the first, when that had nearly ended: "
           "the machine is too busy for this scenario")
    expect(result_sound(second)["playButtonChecked"], "the new sound's play button is on")
    app.shot("second")
    ended = wait_playing(app, False, 30, "the second sound did not end")
    expect(not result_sound(ended)["playButtonChecked"], "its play button is off at the end")
    heard = recording.stop()
    clip = result_clip(app)
    # The first sound stopped when the second began: nothing of it mixes into the second, so every
    # piece of the second is heard as it is, and all after the first sound's start.
    first_heard = next((i for i, v in enumerate(heard) if v != 0.0), len(heard))
    whole, pieces = heard_whole(heard, clip, after=first_heard + RATE // 2)
    expect(whole, f"the second sound reached the sink alone, sample for sample (pieces found at {pieces}; "
           f"first sound from {first_heard}, sounds started {t1 - t0:.2f} s and {t2 - t0:.2f} s after the "
           f"first Ctrl+Return; {len(heard)} samples recorded)")
    tail = heard[pieces[-1] + RATE // 5:]
    expect(all(v == 0.0 for v in tail), "nothing plays on after the second sound")
    s = app.undo()
    expect(result_sound(s) is not None and not s["playing"], "Undo puts the first sound back, silent")
    app.redo()


@scenario("space-plays-and-stops")
def _(app):
    s = add_loudness(app)
    app.key("ctrl+Return")
    wait_playing(app, True, 60, "the sound did not start")
    steps = app.state().undo_names()
    app.key("space")
    s = wait_playing(app, False, 5, "Space did not stop the sound")
    expect(not result_sound(s)["playButtonChecked"], "the play button is off after Space stopped it")
    app.key("space")
    s = wait_playing(app, True, 5, "Space did not play the sound")
    expect(result_sound(s)["playButtonChecked"], "the play button is on after Space started it")
    app.shot("playing")
    app.key("space")
    s = wait_playing(app, False, 5, "Space did not stop the sound again")
    expect_same(steps, s.undo_names(), "Space records no undo step")
