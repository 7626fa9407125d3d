"""Brisk drags: the pointer goes straight to the target, steps about 10 ms apart, and lets go the
moment it arrives, before any placeholder has had time to open. Each must land where it was aimed,
and one Undo must bring back exactly the layout it started from."""

from pointer import expect, expect_same, scenario, signature

STEPS = 10
STEP_DELAY = 0.01


def kinds(blocks):
    return [b["kind"] for b in blocks]


def brisk(app, start, end):
    app.drag(start, end, steps=STEPS, step_delay=STEP_DELAY, release_delay=0)
    return app.settled()


def undone_exactly(app, before, after):
    expect(len(after.undo_names()) == len(before.undo_names()) + 1,
           f"one new undo step; before {before.undo_names()}, after {after.undo_names()}")
    s = app.undo()
    app.shot("undone")
    expect_same(before.canvases(), s.canvases(), "after Undo the canvases")
    expect_same(before.layouts(), s.layouts(), "after Undo the layout")
    expect_same(before.undo_names(), s.undo_names(), "after Undo the undo steps")


@scenario("brisk-to-canvas-end")
def _(app):
    s = app.settled()
    wave = s.blocks("waveForm")
    expect(len(wave) >= 2, "the new window's waveform has blocks")
    after = brisk(app, s.block("waveForm", 0), s.end_of("waveForm"))
    app.shot("dropped")
    expect_same(signature(wave[1:] + wave[:1]), signature(after.blocks("waveForm")),
                "the first block at the end of the waveform")
    undone_exactly(app, s, after)


@scenario("brisk-before-first-block")
def _(app):
    s = app.settled()
    wave = s.blocks("waveForm")
    x, y, w, h = s.block_rect("waveForm", 0)
    cx, cy, cw, ch = s.container("waveForm")["visible"]
    after = brisk(app, s.block("waveForm", 1), (x + w // 5, cy + ch // 4))
    app.shot("dropped")
    expect_same(signature(wave[1:2] + wave[:1] + wave[2:]), signature(after.blocks("waveForm")),
                "the second block first on the waveform")
    undone_exactly(app, s, after)


@scenario("brisk-into-loop")
def _(app):
    s0 = app.settled()
    # A loop at the end of the pitch canvas, placed at leisure; then a waveform block into it.
    app.drag(s0.block("other", 1), s0.end_of("frequency"), rest=0.3)
    s = app.settled()
    expect(s.blocks("frequency") and s.blocks("frequency")[-1]["kind"] == "PTLoopBlock",
           f"the loop landed: {kinds(s.blocks('frequency'))}")
    c = len(s.blocks("frequency")) - 1
    wave = s.blocks("waveForm")
    x, y, w, h = s.block_rect("frequency", c)
    after = brisk(app, s.block("waveForm", 1), (x + 43, y + h // 4))
    app.shot("dropped")
    inner = after.blocks("frequency")[c].get("blocks", [])
    expect_same(signature(wave[1:2]), signature(inner), "the waveform block inside the loop")
    expect_same(signature(wave[:1] + wave[2:]), signature(after.blocks("waveForm")),
                "the block left the waveform")
    undone_exactly(app, s, after)


@scenario("brisk-from-toolbox")
def _(app):
    s = app.settled()
    loud = s.blocks("amplitude")
    after = brisk(app, s.block("line", 0), s.end_of("amplitude"))
    app.shot("dropped")
    blocks = after.blocks("amplitude")
    expect(kinds(blocks) == kinds(loud) + ["PTLineBlock"], f"a line block at the end: {kinds(blocks)}")
    expect_same(signature(s.blocks("line")), signature(after.blocks("line")), "the toolbox keeps its blocks")
    undone_exactly(app, s, after)
