"""The window suite's scenarios: one function each, run by pointer.run() against a new window.
See pointer.py for the harness and how to add one."""

import time

from pointer import expect, scenario, signature, expect_same


def kinds(blocks):
    return [b["kind"] for b in blocks]



def undo_redo(app, before, after, step_count):
    """Undo brings back the state before (one step, and the step is in the redo list), Redo the
    state after."""
    s = app.undo()
    expect_same(before.canvases(), s.canvases(), "after Undo the canvases")
    expect_same(before.layouts(), s.layouts(), "after Undo the layout")
    expect(len(s.undo_names()) == step_count - 1, f"Undo left {s.undo_names()}")
    app.shot("undone")
    s = app.redo()
    expect_same(after.canvases(), s.canvases(), "after Redo the canvases")
    expect_same(after.layouts(), s.layouts(), "after Redo the layout")
    expect(len(s.undo_names()) == step_count, f"Redo gave the steps {s.undo_names()}")
    app.shot("redone")


def one_new_step(before, after):
    expect(len(after.undo_names()) == len(before.undo_names()) + 1,
           f"one new undo step expected; steps before {before.undo_names()}, after {after.undo_names()}")
    expect(after.undo_names()[-1] != "", f"the new undo step has no name ({after.undo_names()})")


# --- From a toolbox onto a canvas ----------------------------------------------------------------

def toolbox_to_canvas(app, before_block, rest):
    s = app.settled()
    # Before the second block of the waveform (in its upper half), or at the end of the loudness.
    target = "waveForm" if before_block else "amplitude"
    n = len(s.blocks(target))
    if before_block:
        expect(n >= 2, "the waveform has blocks to drop between")
        x, y, w, h = s.block_rect(target, 1)
        cx, cy, cw, ch = s.container(target)["visible"]
        end = (x + w // 5, cy + ch // 4)
    else:
        end = s.end_of(target)
    # In from above the target, as a hand aiming at a gap would (the placeholder opens there).
    cx, cy, cw, ch = s.container(target)["visible"]
    app.drag(s.block("line", 0), end, via=(end[0], cy - 12), rest=rest)
    after = app.settled()
    app.shot("dropped")
    blocks = after.blocks(target)
    expect(len(blocks) == n + 1, f"one block more on the canvas; had {n}, has {len(blocks)}")
    index = 1 if before_block else n
    expect(blocks[index]["kind"] == "PTLineBlock", f"the line block at {index}: {kinds(blocks)}")
    expect_same(s.blocks("line")[0]["kind"], after.blocks("line")[0]["kind"], "the toolbox keeps its block")
    expect(len(after.blocks("line")) == len(s.blocks("line")), "the toolbox keeps its block")
    one_new_step(s, after)
    expect(after["modified"], "the window shows the change")
    undo_redo(app, s, after, len(after.undo_names()))


@scenario("toolbox-to-end-release")
def _(app):
    toolbox_to_canvas(app, before_block=False, rest=0)


@scenario("toolbox-to-end-rest")
def _(app):
    toolbox_to_canvas(app, before_block=False, rest=1.0)


@scenario("toolbox-before-block-release")
def _(app):
    toolbox_to_canvas(app, before_block=True, rest=0)


@scenario("toolbox-before-block-rest")
def _(app):
    toolbox_to_canvas(app, before_block=True, rest=1.0)


# --- Within and between canvases -----------------------------------------------------------------

@scenario("reorder-in-canvas")
def _(app):
    s = app.settled()
    blocks = s.blocks("waveForm")
    expect(len(blocks) >= 3, "the new window's waveform has at least three blocks")
    # The first block (upper half) goes behind the third, still in the upper half.
    x, y, w, h = s.block_rect("waveForm", 2)
    app.drag(s.block("waveForm", 0), (x + w * 4 // 5, s.block("waveForm", 0)[1]), rest=0.5)
    after = app.settled()
    app.shot("dropped")
    moved = after.blocks("waveForm")
    expect(len(moved) == len(blocks), f"as many blocks as before: {kinds(moved)}")
    expect_same(signature(blocks[1:3] + blocks[:1] + blocks[3:]), signature(moved), "the new order")
    one_new_step(s, after)
    undo_redo(app, s, after, len(after.undo_names()))


def canvas_to_canvas(app, modifier):
    s = app.settled()
    wave, loud = s.blocks("waveForm"), s.blocks("amplitude")
    app.drag(s.block("waveForm", 1), s.end_of("amplitude"), modifier=modifier, rest=0.3)
    after = app.settled()
    app.shot("dropped")
    expect(len(after.blocks("amplitude")) == len(loud) + 1, "one block more on the loudness canvas")
    expect(after.blocks("amplitude")[-1]["kind"] == wave[1]["kind"], "the dragged kind arrived")
    if modifier == "ctrl":
        expect_same(signature(wave), signature(after.blocks("waveForm")), "a copy leaves the waveform")
        expect(not after.blocks("amplitude")[-1]["selected"], "the copy is not selected")
    else:
        expect_same(signature(wave[:1] + wave[2:]), signature(after.blocks("waveForm")),
                    "a move takes the block off the waveform")
    one_new_step(s, after)
    undo_redo(app, s, after, len(after.undo_names()))


@scenario("ctrl-drag-copies")
def _(app):
    canvas_to_canvas(app, "ctrl")


@scenario("shift-drag-moves")
def _(app):
    canvas_to_canvas(app, "shift")


# --- Loop and fade blocks ------------------------------------------------------------------------

def container_in_and_out(app, index, kind, inset_left):
    s0 = app.settled()
    # The container block from the toolbox to the end of the pitch canvas.
    app.drag(s0.block("other", index), s0.end_of("frequency"), rest=0.3)
    s = app.settled()
    expect(s.blocks("frequency") and s.blocks("frequency")[-1]["kind"] == kind,
           f"the {kind} landed: {kinds(s.blocks('frequency'))}")
    c = len(s.blocks("frequency")) - 1
    empty_width = s.blocks("frequency")[c]["width"]
    # A sine into it: the inner canvas starts at the left bar's edge.
    x, y, w, h = s.block_rect("frequency", c)
    app.drag(s.block("sine", 0), (x + inset_left + 3, y + h // 4), rest=0.5)
    into = app.settled()
    app.shot("into")
    inner = into.blocks("frequency")[c].get("blocks", [])
    expect(kinds(inner) == ["PTSineBlock"], f"the sine is inside the {kind}: {kinds(inner)}")
    expect(into.blocks("frequency")[c]["width"] > empty_width, f"the {kind} widened")
    one_new_step(s, into)
    undo_redo(app, s, into, len(into.undo_names()))
    # And out again, to the end of the loudness canvas.
    into = app.settled()
    loud = len(into.blocks("amplitude"))
    app.drag(into.block("frequency", c, inner=0), into.end_of("amplitude"), rest=0.5)
    out = app.settled()
    app.shot("out")
    expect(out.blocks("frequency")[c].get("blocks") == [], f"the {kind} is empty again")
    expect(abs(out.blocks("frequency")[c]["width"] - empty_width) < 0.01,
           f"the empty {kind} is back to {empty_width} wide, not {out.blocks('frequency')[c]['width']}")
    expect(len(out.blocks("amplitude")) == loud + 1, "the sine arrived on the loudness canvas")
    one_new_step(into, out)
    undo_redo(app, into, out, len(out.undo_names()))


@scenario("loop-in-and-out")
def _(app):
    container_in_and_out(app, 1, "PTLoopBlock", 40)


@scenario("fade-in-and-out")
def _(app):
    container_in_and_out(app, 2, "PTFadeBlock", 45)


# --- The trash -----------------------------------------------------------------------------------

@scenario("canvas-to-trash")
def _(app):
    s = app.settled()
    wave = s.blocks("waveForm")
    from pointer import center
    app.drag(s.block("waveForm", 1), center(s["trash"]), rest=0.3)
    after = app.settled()
    app.shot("deleted")
    expect_same(signature(wave[:1] + wave[2:]), signature(after.blocks("waveForm")), "the block is deleted")
    one_new_step(s, after)
    undo_redo(app, s, after, len(after.undo_names()))


# --- Escape --------------------------------------------------------------------------------------

def escape(app, when, quick):
    s = app.settled()
    if quick:
        # Five quick steps to the loudness canvas, Escape at once, then the release.
        app.drag(s.block("waveForm", 1), s.end_of("amplitude"), steps=5, step_delay=0.02, escape=when)
    else:
        app.drag(s.block("waveForm", 1), s.end_of("amplitude"), rest=0.5, escape=when)
    after = app.settled()
    time.sleep(0.3)
    after = app.settled()
    app.shot("escaped")
    expect_same(s.canvases(), after.canvases(), "Escape changes no block")
    expect_same(s.layouts(), after.layouts(), "Escape leaves the layout as it was")
    expect(all(not b["hidden"] for n in ("waveForm", "amplitude") for b in after.blocks(n)),
           "no block stays hidden")
    expect_same(s.undo_names(), after.undo_names(), "Escape records no undo step")
    expect(not after["modified"], "Escape leaves the window unmodified")


@scenario("escape-early")
def _(app):
    escape(app, "early", quick=False)


@scenario("escape-late")
def _(app):
    escape(app, "late", quick=False)


@scenario("escape-quick")
def _(app):
    escape(app, "late", quick=True)


@scenario("drag-back-in-place")
def _(app):
    # A drag that ends where it started changes nothing and records nothing.
    s = app.settled()
    p = s.block("waveForm", 1)
    app.drag(p, (p[0] + 2, p[1]), via=(p[0] + 15, p[1]), rest=0.5)
    after = app.settled()
    expect_same(s.canvases(), after.canvases(), "the blocks")
    expect_same(s.layouts(), after.layouts(), "the layout")
    expect_same(s.undo_names(), after.undo_names(), "a drag with no effect records no undo step")
