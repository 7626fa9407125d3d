"""Scenarios of the window suite for editing values by keyboard (the loop count, the duration and
the pitch), the keyboard's way through the window, and what the status bar and the menus say. Run
with the others by scripts/test.d/window-xvfb.sh; pointer.py is the harness."""

import time

from pointer import Failure, center, expect, expect_same, scenario, wait_for


def add_loop(app, canvas="waveForm"):
    """A loop block from the toolbox at the end of the canvas; answers its index and the state."""
    s = app.settled()
    kinds = [b["kind"] for b in s.blocks("other")]
    expect("PTLoopBlock" in kinds, f"a loop block in the toolbox: {kinds}")
    app.drag(s.block("other", kinds.index("PTLoopBlock")), s.end_of(canvas), rest=0.3)
    s = app.settled()
    expect(s.blocks(canvas) and s.blocks(canvas)[-1]["kind"] == "PTLoopBlock", "the loop block landed")
    return len(s.blocks(canvas)) - 1, s


@scenario("loop-count-by-keyboard")
def _(app):
    index, s = add_loop(app)
    loop = s.blocks("waveForm")[index]
    expect(loop["loopCount"] == 2, f"a new loop repeats twice, not {loop['loopCount']}")
    steps = len(s.undo_names())
    # As a person edits it: click in the count, End, Backspace (an empty field on the way), 5, Return.
    app.click(center(loop["loopCountField"]))
    app.key("End")
    app.key("BackSpace")
    time.sleep(0.2)
    s = app.state()
    expect_same("", s.blocks("waveForm")[index]["loopCountText"], "the field may be empty while typing")
    expect(s.blocks("waveForm")[index]["loopCount"] == 2, "nothing is taken while typing")
    app.key("5")
    app.key("Return")
    s = wait_for(app, lambda st: st["focus"] == "waveForm", 5, "Return did not give the keyboard back to the canvas")
    app.shot("five")
    expect_same(5, s.blocks("waveForm")[index]["loopCount"], "the loop count")
    expect_same(index, s["focusMark"], "the focus mark is on the loop block")
    expect_same(steps + 1, len(s.undo_names()), f"one undo step for the count: {s.undo_names()}")
    # F2 edits it again; a count out of range is refused, named, and the field keeps the keyboard.
    app.key("F2")
    wait_for(app, lambda st: st["focusClass"] == "QLineEdit", 5, "F2 did not put the keyboard in the count")
    app.key("1")
    app.key("Return")
    s = wait_for(app, lambda st: "2 to 1000" in (st["status"] or ""), 5, "a refused count does not name the range")
    app.shot("refused")
    expect_same("QLineEdit", s["focusClass"], "after a refused count the keyboard stays in the field")
    expect_same(5, s.blocks("waveForm")[index]["loopCount"], "a refused count keeps the count")
    expect_same("5", s.blocks("waveForm")[index]["loopCountText"], "the field shows the count again")
    # Escape drops what was typed and gives the keyboard back with the mark on the block.
    app.key("9")
    app.key("Escape")
    s = wait_for(app, lambda st: st["focus"] == "waveForm", 5, "Escape did not give the keyboard back to the canvas")
    expect_same(index, s["focusMark"], "after Escape the focus mark")
    expect_same(5, s.blocks("waveForm")[index]["loopCount"], "Escape keeps the count")
    expect_same(steps + 1, len(s.undo_names()), "nothing more to undo")
    s = app.undo()
    expect_same(2, s.blocks("waveForm")[index]["loopCount"], "Undo gives the count back")


KEY_NAMES = {"-": "minus", ".": "period", " ": "space"}


def type_text(app, text):
    for ch in text:
        app.key(KEY_NAMES.get(ch, ch))


def enter(app, field_rect, text, nudge=0):
    """Clicks into a field, selects what it holds, types text and presses Return. nudge moves the
    click sideways: xdotool's synchronous move waits for a move, never made to where the pointer is."""
    x, y = center(field_rect)
    app.click((x - 8 + nudge % 16, y))
    app.key("ctrl+a")
    type_text(app, text)
    app.key("Return")


@scenario("typed-values-out-of-range")
def _(app):
    s = app.settled()
    steps = len(s.undo_names())
    # Each refused with the range named, the value as it was; nothing to undo.
    cases = (("durationField", "1000", "0.01 to 600 s", "duration", 4.0),
             ("durationField", "601", "0.01 to 600 s", "duration", 4.0),
             ("durationField", "-1", "0.01 to 600 s", "duration", 4.0),
             ("pitchField", "10", "-2 to 7.9 oct", "frequency", 2.5),
             ("pitchField", "-3", "-2 to 7.9 oct", "frequency", 2.5))
    for n, (field, typed, range_text, key, kept) in enumerate(cases):
        enter(app, s[field], typed, nudge=3 * n)
        st = wait_for(app, lambda st: range_text in (st["status"] or ""), 5,
                      f"{typed} in the {key} field: the status bar does not name the range ({app.state()['status']!r})")
        expect_same(kept, st[key], f"after {typed} the {key}")
        expect_same(steps, len(st.undo_names()), f"after {typed} the undo steps")
        if typed == "1000":
            app.shot("refused")
    # A value in range is taken as one step.
    enter(app, s["durationField"], "8", nudge=5)
    st = wait_for(app, lambda st: st["duration"] == 8.0, 5, "8 s was not taken")
    expect_same(steps + 1, len(st.undo_names()), "one step for the duration")


@scenario("space-before-a-sound")
def _(app):
    s = app.settled()
    expect(s["playMenuEnabled"] is False, "Sound > Play or Stop is disabled before there is a sound")
    app.click(center(s.container("waveForm")["visible"]))  # the keyboard in the window, not in a field
    app.key("space")
    s = wait_for(app, lambda st: "Create a sound first" in (st["status"] or ""), 5,
                 f"Space without a sound says nothing ({app.state()['status']!r})")
    app.shot("create-first")
    # Loudness, then Create: the menu item is enabled and the note is gone.
    line = s.blocks("line")
    rising = [i for i, b in enumerate(line) if b.get("values") and b["values"][1] > b["values"][0] + 0.5]
    app.drag(s.block("line", rising[0]), s.end_of("amplitude"), rest=0.3)
    app.settled()
    app.key("ctrl+Return")
    s = wait_for(app, lambda st: st.blocks("result") and st["playMenuEnabled"], 60,
                 "after Create, Sound > Play or Stop is enabled")
    expect("Create a sound first" not in (s["status"] or ""), f"the note went with the sound: {s['status']!r}")


@scenario("status-notes-go-when-untrue")
def _(app):
    s = app.settled()
    expect(s["playOnChange"]["on"], "Play on Change is on in a fresh window")
    # The loudness canvas is empty: a change says there is nothing to play.
    enter(app, s["durationField"], "2")
    wait_for(app, lambda st: "Nothing to play" in (st["status"] or ""), 5, "no note on the empty loudness canvas")
    line = s.blocks("line")
    rising = [i for i, b in enumerate(line) if b.get("values") and b["values"][1] > b["values"][0] + 0.5]
    app.drag(s.block("line", rising[0]), s.end_of("amplitude"), rest=0.3)
    s = wait_for(app, lambda st: st["playOnChange"]["playing"], 30, "the loudness block did not play the sound")
    expect("Nothing to play" not in (s["status"] or ""), f"the note stays while the sound plays: {s['status']!r}")
    # Mutate names its seed until it is undone.
    app.key("ctrl+m")
    wait_for(app, lambda st: "Mutated with seed" in (st["status"] or ""), 5, "Mutate names no seed")
    app.key("ctrl+z")
    s = wait_for(app, lambda st: "Mutated with seed" not in (st["status"] or ""), 5,
                 "the seed's note stays after Undo")
    app.shot("undone")


@scenario("delete-menu-follows-selection")
def _(app):
    s = app.settled()
    app.click((s.container("waveForm")["visible"][0] + 4, s.container("waveForm")["visible"][1] + 4))
    s = wait_for(app, lambda st: st["focus"] == "waveForm", 5, "a click on the canvas gives it the keyboard")
    time.sleep(0.2)
    expect(app.state()["edit"]["delete"] is False, "Edit > Delete is disabled with nothing selected")
    app.key("Right")
    wait_for(app, lambda st: st["edit"]["delete"] is True, 5, "Edit > Delete is enabled with a block selected")
    app.key("Escape")
    app.click((s.container("waveForm")["visible"][0] + 10, s.container("waveForm")["visible"][1] + 4))
    wait_for(app, lambda st: st["edit"]["delete"] is False, 5, "Edit > Delete is disabled once nothing is selected")


@scenario("tab-goes-as-on-screen")
def _(app):
    s = app.settled()
    names = ("sine", "line", "other", "user", "waveForm", "amplitude", "frequency", "result")
    # The order on screen, from the containers' places: the toolboxes down the left, the canvases and
    # the sound down the right.
    rects = {n: s.container(n)["rect"] for n in names}
    screen = sorted(names, key=lambda n: (rects[n][0] > rects["sine"][0] + rects["sine"][2], rects[n][1]))
    expect_same(list(names), screen, "the containers' order on screen")
    visits = []
    for _ in range(60):
        app.key("Tab")
        time.sleep(0.05)
        st = app.state()
        for n in names:
            expect_same(rects[n], st.container(n)["rect"], f"where the {n} container stands (after Tab to {st['focus']})")
        if st["focus"] and (not visits or visits[-1] != st["focus"]):
            visits.append(st["focus"])
        if visits.count("sine") == 2:
            break
    expect(visits.count("sine") == 2, f"Tab comes round: {visits}")
    first = visits.index("sine")
    expect_same(list(names), visits[first:first + len(names)], "the containers in Tab's order")
    app.shot("tabbed")


def into_empty_container_from_the_left(app, kind):
    """A sine carried rightwards along the wave canvas, over the right half of the block before an
    empty loop or fade block (a gap opens before the container, which slides away), and let go where
    the container's left bar stood: it lands inside."""
    s = app.settled()
    kinds = [b["kind"] for b in s.blocks("other")]
    end = s.end_of("waveForm")
    app.drag(s.block("other", kinds.index(kind)), end, via=(end[0], s.container("waveForm")["visible"][1] - 12),
             rest=0.3)
    s = app.settled()
    c = len(s.blocks("waveForm")) - 1
    expect(s.blocks("waveForm")[c]["kind"] == kind, f"the {kind} landed last: {[b['kind'] for b in s.blocks('waveForm')]}")
    x, y, w, h = s.block_rect("waveForm", c)
    px, py, pw, ph = s.block_rect("waveForm", c - 1)
    # Down from above onto the right half of the block before the container (so that no gap opens
    # before that block), then rightwards to where the container's left bar stands.
    cy = s.container("waveForm")["visible"][1]
    above = (px + pw * 3 // 4, cy - 12)
    via = (px + pw * 3 // 4, y + h // 2)
    end = (x + 12, y + h // 2)
    start = s.block("sine", 0)
    app.xdo("mousemove", "--sync", start[0], start[1])
    time.sleep(0.15)
    app.xdo("mousedown", 1)
    time.sleep(0.05)
    path = [(start[0] + 3, start[1]), (start[0] + 6, start[1]), (start[0] + 10, start[1])]
    for a, b in ((start, above), (above, via), (via, end)):
        path += [(a[0] + (b[0] - a[0]) * i // 12, a[1] + (b[1] - a[1]) * i // 12) for i in range(1, 13)]
    for n, p in enumerate(path):
        app.move(p)
        time.sleep(0.03)
        if p == via:
            time.sleep(0.4)  # the gap before the container opens, the container slides away
    time.sleep(0.5)
    app.xdo("mouseup", 1)
    after = app.settled()
    app.shot("dropped")
    blocks = after.blocks("waveForm")
    expect_same([b["kind"] for b in s.blocks("waveForm")], [b["kind"] for b in blocks],
                "the blocks on the canvas (none added beside the container)")
    expect_same(["PTSineBlock"], [b["kind"] for b in blocks[c].get("blocks", [])], f"the blocks inside the {kind}")


@scenario("into-empty-loop-from-the-left")
def _(app):
    into_empty_container_from_the_left(app, "PTLoopBlock")


@scenario("into-empty-fade-from-the-left")
def _(app):
    into_empty_container_from_the_left(app, "PTFadeBlock")


@scenario("screen-reader-words")
def _(app):
    # What a screen reader is told of keyboard work, seen from the probe: an Alt+arrow move is
    # announced with the blocks' new places, and Delete's question names the blocks it would delete.
    from scenarios_clipboard import tab_to

    s = app.settled()
    count = len(s.blocks("waveForm"))
    expect(count >= 3, "the preset wave has blocks to move")
    tab_to(app, "waveForm")
    app.key("Right")
    app.key("shift+Right")
    s = wait_for(app, lambda st: sum(b["selected"] for b in st.blocks("waveForm")) == 2, 5,
                 "Shift+Right selects two blocks")
    app.key("alt+Right")
    wait_for(app, lambda st: st["announcement"] == f"2 blocks moved to 2 to 3 of {count}", 5,
             "the move announced with the new places")

    app.key("Delete")
    s = wait_for(app, lambda st: st["activeModal"] is not None, 5, "Delete asks first")
    kinds = [b["kind"].removeprefix("PT").replace("Block", " block") for b in s.blocks("waveForm") if b["selected"]]
    expect(s["activeModalText"].endswith(f"2 blocks: {kinds[0]} and {kinds[1]}"),
           f"the question names the blocks: {s['activeModalText']!r}")
    app.shot("question")
    app.key("Escape")
    s = wait_for(app, lambda st: st["activeModal"] is None, 5, "Escape answers no")
    expect_same(count, len(s.blocks("waveForm")), "nothing deleted")
