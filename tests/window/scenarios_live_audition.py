"""Scenarios of the window suite for Play on Change: a dropped block heard at once, sample for sample
the sound Create makes of the same canvases; three quick changes leave only the last sound playing;
with the switch off nothing plays until Create. Run with the others by scripts/test.d/window-xvfb.sh;
pointer.py is the harness."""

import time

from pointer import Failure, center, expect, scenario
from scenarios_sound_and_keys import (RATE, SinkRecording, add_loudness, heard_whole, result_clip, wait_for,
                                      wait_playing)


def audition(s):
    return s["playOnChange"]


def switch_to(app, on):
    """Clicks the top bar's switch until it shows on (or off)."""
    s = app.state()
    if audition(s)["on"] != on:
        app.click(center(audition(s)["switch"]))
        s = wait_for(app, lambda st: audition(st)["on"] == on, 5, f"the switch did not turn {'on' if on else 'off'}")
    return s


def extent(recording):
    """First and one past the last sample that is not silent."""
    first = next((i for i, v in enumerate(recording) if v != 0.0), None)
    if first is None:
        return None
    last = len(recording) - next(i for i, v in enumerate(reversed(recording)) if v != 0.0)
    return first, last


def created_clip(app):
    """Create's sound of the canvases as they are now (switch left as it is), once it has ended."""
    s = app.state()
    steps = len(s.undo_names())
    app.click(center(s["createButton"]))
    wait_for(app, lambda st: len(st.undo_names()) == steps + 1, 60, "Create made no sound")
    wait_playing(app, False, 30, "the created sound did not end")
    return result_clip(app)


@scenario("play-on-change-drop-heard")
def _(app):
    switch_to(app, True)
    before = audition(app.state())["requests"]
    recording = SinkRecording()
    s = add_loudness(app)
    wait_for(app, lambda st: audition(st)["playing"], 10, "the dropped block did not play")
    s = wait_for(app, lambda st: not audition(st)["playing"], 30, "the sound of the change did not end")
    expect(audition(s)["requests"] == before + 1, f"one sound for one drop ({audition(s)['requests'] - before})")
    heard = recording.stop()
    app.shot("heard")
    expect(not s.blocks("result"), "the result area stays as it was")
    expect(len(s.undo_names()) == 1, f"one step, the drop's: {s.undo_names()}")
    span = extent(heard)
    expect(span is not None, "the sink heard nothing")
    # The new sound's length (4 s) and, sample for sample, Create's sound of the same canvases (so
    # its pitch too).
    length = (span[1] - span[0]) / RATE
    expect(abs(length - 4.0) < 0.05, f"a sound of about four seconds, not {length:.3f} s")
    clip = created_clip(app)
    whole, pieces = heard_whole(heard, clip)
    expect(whole, f"the sink played the new sound sample for sample (pieces found at {pieces})")


@scenario("play-on-change-three-quick-changes")
def _(app):
    switch_to(app, True)
    add_loudness(app)
    wait_for(app, lambda st: audition(st)["playing"], 10, "the dropped block did not play")
    s = app.settled()
    before = audition(s)["requests"]
    was = [b["flipped"] for b in s.blocks("waveForm")[:3]]
    recording = SinkRecording()
    # Three flips of three wave blocks in quick succession, each the moment the one before is
    # heard. (Changes that reach the program in one turn of its event loop are one change: under
    # load two clicks can arrive together, so the next click waits for the sound of the last.)
    for i in range(3):
        app.click(s.at("waveForm", i, 0.4))
        wait_for(app, lambda st, n=before + i + 1: audition(st)["requests"] == n, 10,
                 f"change {i + 1} did not give a sound")
    s = app.state()
    flipped = [b["flipped"] for b in s.blocks("waveForm")[:3]]
    expect(flipped == [not f for f in was], f"the three blocks flipped: {was} -> {flipped}")
    expect(audition(s)["playing"], "the last sound plays")
    app.shot("last-playing")
    wait_for(app, lambda st: not audition(st)["playing"], 30, "the last sound did not end")
    heard = recording.stop()
    clip = created_clip(app)
    # The older sounds stopped when the newer came: nothing of them mixes into the last one, which
    # is heard whole, sample for sample, and nothing plays after it.
    whole, pieces = heard_whole(heard, clip)
    expect(whole, f"the last sound reached the sink alone, sample for sample (pieces found at {pieces})")
    span = extent(heard)
    tail = heard[pieces[-1] + RATE // 5:]
    expect(all(v == 0.0 for v in tail), "nothing plays on after the last sound")
    expect((span[1] - span[0]) / RATE < 4.0 + 1.5,
           f"the earlier sounds were cut off: {(span[1] - span[0]) / RATE:.2f} s of sound in all")


@scenario("play-on-change-off")
def _(app):
    s = switch_to(app, False)
    try:
        before = audition(s)["requests"]
        recording = SinkRecording()
        add_loudness(app)
        app.click(s.at("waveForm", 0, 0.4))
        time.sleep(1.0)
        s = app.settled()
        expect(audition(s)["requests"] == before and not audition(s)["playing"],
               "with the switch off a change plays nothing")
        app.shot("off")
        heard = recording.stop()
        expect(extent(heard) is None, "the sink heard nothing before Create")
        recording = SinkRecording()
        clip = created_clip(app)
        heard = recording.stop()
        whole, pieces = heard_whole(heard, clip)
        expect(whole, f"Create plays as ever (pieces found at {pieces})")
    finally:
        switch_to(app, True)  # remembered: the next scenarios start with it on
