"""Scenarios of the window suite for the clipboard and the keyboard: copying a rubber-band selection
and pasting it elsewhere with undo and redo, cutting in one window and pasting in another, pasting
what a second running program copied, and building and playing a sound with the keyboard alone.
Run with the others by scripts/test.d/window-xvfb.sh; pointer.py is the harness."""

import plistlib
import time

from pointer import App, Failure, expect, scenario, signature, expect_same, wait_for




def empty_point(rect_of_container, blocks):
    """A point of a canvas's background after its last block, near its top edge."""
    cx, cy, cw, ch = rect_of_container
    x = blocks[-1]["rect"][0] + blocks[-1]["rect"][2] + 25 if blocks else cx + 30
    return (min(x, cx + cw - 15), cy + 4)


def band_over_last(app, s, name, count):
    """Selects the canvas's last `count` blocks with a rubber band from the background after them."""
    blocks = s.blocks(name)
    cx, cy, cw, ch = s.container(name)["visible"]
    start = empty_point(s.container(name)["visible"], blocks)
    first = blocks[-count]["rect"]
    app.drag(start, (first[0] + first[2] // 2, cy + ch - 4), rest=0.2)
    s = app.settled()
    selected = [b["selected"] for b in s.blocks(name)]
    expect_same([False] * (len(blocks) - count) + [True] * count, selected, "the band selects the last blocks")
    return s


def stored_blocks(app, key, document=0):
    """The blocks of one list of a document's project (as the file would hold it), every object
    resolved, every number exactly as stored."""
    answer = app.request("project" if document == 0 else f"project {document}")
    archive = plistlib.loads(bytes.fromhex(answer["project"]))
    objects = archive["$objects"]

    def value(o, depth=0):
        expect(depth < 64, "the project nests too deep")
        if isinstance(o, plistlib.UID):
            return value(objects[o.data], depth + 1)
        if isinstance(o, dict):
            return {k: value(v, depth + 1) for k, v in o.items()}
        if isinstance(o, list):
            return [value(v, depth + 1) for v in o]
        return o

    top = value(archive["$top"])
    found = top.get(key)
    return found["NS.objects"] if found else []


def values_of(block):
    """A stored block without its colour, which each canvas gives its blocks."""
    return {k: v for k, v in block.items() if k != "color"}


def sanitizer_clean(err):
    return not any(m in err for m in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"))


# --- Copy, paste, undo, redo in one window ------------------------------------------------------

@scenario("clipboard-copy-paste-undo-redo")
def _(app):
    s = app.settled()
    expect(len(s.blocks("waveForm")) >= 3, "the new window's waveform has at least three blocks")
    s = band_over_last(app, s, "waveForm", 2)
    copied = s.blocks("waveForm")[-2:]
    app.key("ctrl+c")
    time.sleep(0.3)

    before = s.blocks("frequency")
    app.click(empty_point(s.container("frequency")["visible"], before))
    s = app.settled()
    expect_same("frequency", s["edit"].get("target"), "a click gives the frequency canvas the Edit commands")
    expect(s["edit"].get("paste"), "Paste is enabled")
    app.key("ctrl+v")
    s = wait_for(app, lambda st: len(st.blocks("frequency")) == len(before) + 2, 5, "two blocks pasted")
    s = app.settled()
    after = s.blocks("frequency")
    expect_same(signature(before) + signature(copied), signature(after), "the copies at the end")
    expect_same([False] * len(before) + [True, True], [b["selected"] for b in after], "the copies are selected")
    expect_same("Paste", s.undo_names()[-1], "one undo step named Paste")
    app.shot("pasted")

    # The saved project holds the copies value for value.
    wave = stored_blocks(app, "waveFormBlocks")
    freq = stored_blocks(app, "frequencyBlocks")
    expect([values_of(b) for b in freq[-2:]] == [values_of(b) for b in wave[-2:]],
           "the project's pasted blocks equal the copied ones bit for bit")

    s = app.undo()
    expect_same(signature(before), signature(s.blocks("frequency")), "undo takes the copies away")
    s = app.redo()
    expect_same(signature(after), signature(s.blocks("frequency")), "redo puts them back")


# --- Cut in one window, paste in another -------------------------------------------------------

@scenario("clipboard-cut-paste-other-window")
def _(app):
    s = app.settled()
    original = stored_blocks(app, "waveFormBlocks")
    wave = s.blocks("waveForm")
    s = band_over_last(app, s, "waveForm", 1)
    app.key("ctrl+x")
    s = wait_for(app, lambda st: len(st.blocks("waveForm")) == len(wave) - 1, 5, "one block cut")
    expect_same("Cut", s.undo_names()[-1], "one undo step named Cut")

    app.key("ctrl+n")
    s = wait_for(app, lambda st: st.data.get("others") and st["others"][0].get("containers"), 20,
                 "a second window")
    time.sleep(0.5)
    other = s["others"][0]
    target = other["containers"]["waveForm"]
    held = len(target["blocks"])
    app.click(empty_point(target["visible"], target["blocks"]))
    time.sleep(0.3)
    app.key("ctrl+v")
    s = wait_for(app, lambda st: len(st["others"][0]["containers"]["waveForm"]["blocks"]) == held + 1, 5,
                 "the block pasted into the second window")
    app.shot("pasted")
    expect_same(["Paste"], s["others"][0]["undo"], "the second window's one undo step")
    expect_same(len(wave) - 1, len(s.blocks("waveForm")), "the first window keeps the cut")
    pasted = stored_blocks(app, "waveFormBlocks", document=1)[-1]
    expect(pasted == original[-1], "the second window's project holds the cut block bit for bit")


# --- Paste what another running program copied ------------------------------------------------

@scenario("clipboard-paste-from-second-program")
def _(app):
    s = app.settled()
    s = band_over_last(app, s, "waveForm", 2)
    app.key("ctrl+c")
    time.sleep(0.3)
    copied = stored_blocks(app, "waveFormBlocks")[-2:]

    second = App(app.binary, app.shots, app.name + "-second", app.shots)
    try:
        t = second.settled()
        before = t.blocks("amplitude")
        second.click(empty_point(t.container("amplitude")["visible"], before))
        time.sleep(0.3)
        second.key("ctrl+v")
        # The amplitude canvas has no halves: every block goes in, in the upper half, as dropped.
        t = wait_for(second, lambda st: len(st.blocks("amplitude")) == len(before) + len(copied), 10,
                     "the second program pasted every block")
        t = second.settled()
        pasted = stored_blocks(second, "amplitudeBlocks")[len(before):]
        expect_same(len(copied), len(pasted), "the copied blocks")
        for got, want in zip(pasted, copied):
            want = dict(values_of(want), position=2)  # every block stands in the upper half there
            expect(values_of(got) == want, f"pasted block {got} equals the copied one {want}")
        expect(not t["status"], f"nothing was left out: {t['status']!r}")
        second.shot("pasted")
    finally:
        alive, err = second.close()
    expect(alive, "the second program kept running")
    expect(sanitizer_clean(err), "the second program's output holds no sanitizer report")


# --- A sound block pasted onto a canvas, as a drop would put it there ---------------------------

@scenario("clipboard-sound-onto-canvas")
def _(app):
    s = app.settled()
    app.drag(s.block("line", 4), s.end_of("amplitude"), rest=0.3)
    wait_for(app, lambda st: len(st.blocks("amplitude")) == 1, 5, "a line block lies on the loudness canvas")
    app.key("ctrl+Return")
    wait_for(app, lambda st: len(st.blocks("result")) == 1 and not st["busy"], 20, "Create makes a sound")
    tab_to(app, "result")
    app.key("Right")
    s = wait_for(app, lambda st: st.blocks("result")[0]["selected"], 5, "the arrow selects the sound")
    app.key("ctrl+c")
    time.sleep(0.3)

    before = s.blocks("waveForm")
    app.click(empty_point(s.container("waveForm")["visible"], before))
    s = app.settled()
    expect_same("waveForm", s["edit"].get("target"), "a click gives the waveform canvas the Edit commands")
    expect(s["edit"].get("paste"), "Paste is enabled for a sound block on a canvas")
    app.key("ctrl+v")
    s = wait_for(app, lambda st: len(st.blocks("waveForm")) == len(before) + 1, 5, "the sound block pasted")
    s = app.settled()
    pasted = s.blocks("waveForm")[-1]
    expect_same("PTSoundBlock", pasted["kind"], "the canvas's new block is the sound")
    expect_same(1, pasted["position"], "it stands across both halves, as a drop puts it")
    expect(pasted["selected"], "the pasted sound is selected")
    expect_same("Paste", s.undo_names()[-1], "one undo step named Paste")
    expect(not s["status"], f"nothing was left out: {s['status']!r}")
    app.shot("pasted")
    s = app.undo()
    expect_same(signature(before), signature(s.blocks("waveForm")), "undo takes the sound away")


# --- The keyboard alone --------------------------------------------------------------------------

def tab_to(app, name, backwards=False):
    for _ in range(40):
        s = app.state()
        if s["focus"] == name:
            return s
        app.key("shift+Tab" if backwards else "Tab")
        time.sleep(0.05)
    raise Failure(f"Tab never reached the {name} container")


@scenario("keyboard-only-sound")
def _(app):
    # No pointer after start-up: the window has the keyboard focus.
    s = app.settled()
    wave = s.blocks("waveForm")

    # Empty the waveform canvas: select every block with the arrows, Delete, and confirm.
    s = tab_to(app, "waveForm")
    app.key("Right")
    for _ in range(len(wave) - 1):
        app.key("shift+Right")
    s = app.settled()
    expect(all(b["selected"] for b in s.blocks("waveForm")), "Shift+arrows select the whole canvas")
    app.key("Delete")
    wait_for(app, lambda st: st["activeModal"] is not None, 5, "Delete asks first")
    app.key("Return")
    s = wait_for(app, lambda st: not st.blocks("waveForm"), 5, "the waveform canvas emptied")
    # Without a window manager nobody gives the window the keyboard back when the sheet closes.
    if not app.state()["active"]:
        app._focus()

    # Four sine blocks from the sine palette; Alt+Left moves the last one a place back.
    tab_to(app, "sine")
    app.key("Right")
    app.key("ctrl+c")
    time.sleep(0.2)
    s = tab_to(app, "waveForm", backwards=True)
    for _ in range(4):
        app.key("ctrl+v")
        time.sleep(0.15)
    s = wait_for(app, lambda st: len(st.blocks("waveForm")) == 4, 5, "four sine blocks pasted")
    expect(all(b["kind"] == "PTSineBlock" for b in s.blocks("waveForm")), "the waveform is made of sines")
    app.key("alt+Left")
    s = app.settled()
    expect_same("Move", s.undo_names()[-1], "Alt+Left moves the selected block as one step")

    # The full level from the line palette (its fifth block; the first is silence) on the
    # amplitude canvas.
    tab_to(app, "line")
    for _ in range(5):
        app.key("Right")
    app.key("ctrl+c")
    time.sleep(0.2)
    tab_to(app, "amplitude")
    app.key("ctrl+v")
    s = wait_for(app, lambda st: len(st.blocks("amplitude")) == 1, 5, "a line block pasted")
    expect_same([1.0, 1.0], s.blocks("amplitude")[0]["values"], "the full level is pasted")
    app.shot("built")

    # Create (and hear) the sound; Space stops it and plays it again.
    app.key("ctrl+Return")
    s = wait_for(app, lambda st: st.blocks("result") and st["playing"], 20, "the sound is created and plays")
    app.key("space")
    wait_for(app, lambda st: not st["playing"], 5, "Space stops the sound")
    app.key("space")
    wait_for(app, lambda st: st["playing"], 5, "Space plays it again")
    app.shot("playing")


@scenario("keyboard-loop-count")
def _(app):
    # A loop block pasted from the palette by keyboard; F2 edits its count, Return ends the edit.
    app.settled()
    tab_to(app, "other")
    app.key("Right")
    app.key("Right")
    app.key("ctrl+c")
    time.sleep(0.2)
    tab_to(app, "waveForm", backwards=True)
    app.key("ctrl+v")
    s = wait_for(app, lambda st: any(b["kind"] == "PTLoopBlock" for b in st.blocks("waveForm")), 5,
                 "a loop block pasted")
    loop = next(i for i, b in enumerate(s.blocks("waveForm")) if b["kind"] == "PTLoopBlock")
    for _ in range(len(s.blocks("waveForm")) + 1):
        if app.state()["focusMark"] == loop:
            break
        app.key("Right")
        time.sleep(0.05)
    expect_same(loop, app.state()["focusMark"], "the arrows reach the loop block")
    before = s.blocks("waveForm")[loop]["loopCount"]
    app.key("F2")
    time.sleep(0.2)
    app.xdo("type", "5")
    app.key("Return")
    s = wait_for(app, lambda st: st.blocks("waveForm")[loop]["loopCount"] == 5, 5, "F2 edits the loop count")
    expect_same("Change Loop Count", s.undo_names()[-1], "the new count is one undo step")
    s = app.undo()
    expect_same(before, s.blocks("waveForm")[loop]["loopCount"], "Undo brings back the count")
