"""Brisk drags: the pointer goes straight to the target and lets go the moment it arrives, before
any placeholder has had time to open. Each must land where it was aimed, and one Undo must bring
back exactly the layout it started from; on X11 and Wayland alike."""

from pointer import PLATFORM, center, expect, expect_same, scenario, signature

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


# --- Ten in a row ----------------------------------------------------------------------------------
# A hand at speed: about 25 moves 30 ms apart, released on arrival; the same drag ten times in one
# window, each judged, undone and redone. Drags that take a block away (into a loop or a fade, to
# the trash, from a toolbox) are undone once more, so that each round starts from the same window.

TEN_STEPS = 25
TEN_STEP_DELAY = 0.03
ROUNDS = 10


def ten_times(app, aim, expected, restore=False, escape=None):
    """aim(state) gives the drag's start and end; expected(before, after) raises when the drop is
    not what was aimed at. Each round: the drag, one new undo step, Undo back to before, Redo
    forward to after (an Escape: nothing changed and nothing recorded)."""
    for n in range(1, ROUNDS + 1):
        s = app.settled()
        start, end = aim(s)
        app.drag(start, end, steps=TEN_STEPS, step_delay=TEN_STEP_DELAY, release_delay=0, escape=escape)
        after = app.settled()
        try:
            if escape:
                expect_same(s.canvases(), after.canvases(), "Escape changes no block")
                expect_same(s.layouts(), after.layouts(), "Escape leaves the layout as it was")
                expect_same(s.undo_names(), after.undo_names(), "Escape records no undo step")
                expect(all(not b["hidden"] for c in s.CANVASES for b in after.blocks(c)), "no block stays hidden")
                continue
            expected(s, after)
            expect(len(after.undo_names()) == len(s.undo_names()) + 1,
                   f"one new undo step; before {s.undo_names()}, after {after.undo_names()}")
            u = app.undo()
            expect_same(s.canvases(), u.canvases(), "after Undo the canvases")
            expect_same(s.layouts(), u.layouts(), "after Undo the layout")
            r = app.redo()
            expect_same(after.canvases(), r.canvases(), "after Redo the canvases")
            expect_same(after.layouts(), r.layouts(), "after Redo the layout")
            if restore:
                app.undo()
        except Exception as e:
            app.shot(f"round-{n}")
            raise type(e)(f"round {n} of {ROUNDS}: {e}")


def wave_is(order, moved):
    """The waveform in the order order(n) gives, the moved block (its old index) in the upper half,
    where every aim here lets go."""
    def check(s, after):
        wave = s.blocks("waveForm")
        want = [dict(wave[i], position=2) if i == moved else wave[i] for i in order(len(wave))]
        expect_same(signature(want), signature(after.blocks("waveForm")), "the waveform")
    return check


def left_fifth(s, name, index):
    x, y, w, h = s.block_rect(name, index)
    cx, cy, cw, ch = s.container(name)["visible"]
    return (x + w // 5, cy + ch // 4)


@scenario("brisk-ten-to-canvas-end")
def _(app):
    ten_times(app, lambda s: (s.block("waveForm", 0), s.end_of("waveForm")),
              wave_is(lambda n: list(range(1, n)) + [0], 0))


@scenario("brisk-ten-before-first-block")
def _(app):
    ten_times(app, lambda s: (s.block("waveForm", 1), left_fifth(s, "waveForm", 0)),
              wave_is(lambda n: [1, 0] + list(range(2, n)), 1))


@scenario("brisk-ten-reorder")
def _(app):
    expect(len(app.settled().blocks("waveForm")) >= 3, "the new window's waveform has three blocks")
    # The third block onto the left of the second: they change places.
    ten_times(app, lambda s: (s.block("waveForm", 2), left_fifth(s, "waveForm", 1)),
              wave_is(lambda n: [0, 2, 1] + list(range(3, n)), 2))


def into_container(app, index, kind, inset_left):
    s0 = app.settled()
    app.drag(s0.block("other", index), s0.end_of("frequency"), rest=0.3)
    s = app.settled()
    expect(s.blocks("frequency") and s.blocks("frequency")[-1]["kind"] == kind,
           f"the {kind} landed: {kinds(s.blocks('frequency'))}")
    c = len(s.blocks("frequency")) - 1

    def aim(s):
        x, y, w, h = s.block_rect("frequency", c)
        return s.block("waveForm", 1), (x + inset_left + 3, y + h // 4)

    def check(s, after):
        wave = s.blocks("waveForm")
        inner = after.blocks("frequency")[c].get("blocks", [])
        expect_same(signature(wave[1:2]), signature(inner), f"the waveform block inside the {kind}")
        expect_same(signature(wave[:1] + wave[2:]), signature(after.blocks("waveForm")),
                    "the block left the waveform")

    ten_times(app, aim, check, restore=True)


@scenario("brisk-ten-into-loop")
def _(app):
    into_container(app, 1, "PTLoopBlock", 40)


@scenario("brisk-ten-into-fade")
def _(app):
    into_container(app, 2, "PTFadeBlock", 45)


@scenario("brisk-ten-to-trash")
def _(app):
    def check(s, after):
        wave = s.blocks("waveForm")
        expect_same(signature(wave[:1] + wave[2:]), signature(after.blocks("waveForm")), "the block is deleted")

    ten_times(app, lambda s: (s.block("waveForm", 1), center(s["trash"])), check, restore=True)


@scenario("brisk-ten-from-toolbox")
def _(app):
    def check(s, after):
        expect(kinds(after.blocks("amplitude")) == kinds(s.blocks("amplitude")) + ["PTLineBlock"],
               f"a line block at the end: {kinds(after.blocks('amplitude'))}")
        expect_same(signature(s.blocks("line")), signature(after.blocks("line")), "the toolbox keeps its blocks")

    ten_times(app, lambda s: (s.block("line", 0), s.end_of("amplitude")), check, restore=True)


# Escape reaches the window during a drag on X11 only (sway gives no key to anyone then).
@scenario("brisk-ten-escape-early")
def _(app):
    ten_times(app, lambda s: (s.block("waveForm", 1), s.end_of("amplitude")), None, escape="early")


@scenario("brisk-ten-escape-late")
def _(app):
    ten_times(app, lambda s: (s.block("waveForm", 1), s.end_of("amplitude")), None, escape="late")


# A loop block dragged out of My blocks hands the drag to My blocks while the pointer is over it;
# a brisk drag leaves both at once, and My blocks must not keep the placeholder it showed.
@scenario("brisk-loop-out-of-my-blocks")
def _(app):
    s = app.settled()
    cx, cy, cw, ch = s.container("user")["visible"]
    app.drag(s.block("other", 1), (cx + 20, cy + ch // 2), rest=0.3)
    s = app.settled()
    expect(kinds(s.blocks("user")) == ["PTLoopBlock"], f"the loop is in My blocks: {kinds(s.blocks('user'))}")
    before = kinds(s.blocks("frequency"))
    # As a hand copies it out: Ctrl held (X11; sway passes no held key through a drag), four quick moves.
    ctrl = None if PLATFORM == "wayland" else "ctrl"
    app.drag(s.block("user", 0), s.end_of("frequency"), steps=4, step_delay=0.005, release_delay=0, modifier=ctrl)
    after = app.settled()
    app.shot("dropped")
    expect(kinds(after.blocks("frequency")) == before + ["PTLoopBlock"],
           f"the loop landed at the pitch canvas's end: {kinds(after.blocks('frequency'))}")
    expect(not after.container("user").get("placeholders"), "My blocks shows no placeholder once the drag is over")
