"""Scenarios of the window suite for locking blocks and mutating the sound: the lock chosen from a
block's own menu with the pointer, Ctrl+M changing every unlocked block and none of the locked, and
Undo giving back the exact project. Run with the others by scripts/test.d/window-xvfb.sh."""

import os
import tempfile
import time

from pointer import Failure, center, expect, scenario, signature, wait_for


def all_blocks(blocks):
    for b in blocks:
        yield b
        yield from all_blocks(b.get("blocks", []))



def lock_by_menu(app, s, canvas, index):
    """Right-click the block and choose Lock from its menu with the keyboard."""
    app.move(center(s.block_rect(canvas, index)))
    app.xdo("click", "3")
    s = wait_for(app, lambda st: st["activeModal"] is None, 2, "the block's menu opens without a dialog")
    time.sleep(0.3)
    app.shot(f"menu-{canvas}-{index}")
    app.key("Down")
    app.key("Return")
    return wait_for(app, lambda st: st.blocks(canvas)[index]["locked"], 3, f"block {index} of {canvas} is locked")


@scenario("lock-mutate-undo")
def _(app):
    s = app.settled()
    wave = s.blocks("waveForm")
    expect(len(wave) >= 2, "the new window's waveform has blocks")
    expect(not any(b["locked"] for b in all_blocks(wave)), "no block of a new window is locked")
    s = lock_by_menu(app, s, "waveForm", 0)
    expect(s.undo_names()[-1] == "Lock", f"locking is one undo step named Lock: {s.undo_names()}")
    app.shot("locked")
    before = app.project_sha1()
    locked_before = signature([s.blocks("waveForm")[0]])
    others_before = signature(s.blocks("waveForm")[1:])

    app.key("ctrl+m")
    s = wait_for(app, lambda st: st.undo_names() and st.undo_names()[-1] == "Mutate", 3, "Ctrl+M mutates")
    app.shot("mutated")
    expect(signature([s.blocks("waveForm")[0]]) == locked_before, "the locked block keeps its values")
    expect(signature(s.blocks("waveForm")[1:]) != others_before, "the unlocked blocks change")
    expect(app.project_sha1() != before, "the project changes")
    expect(s["modified"], "the window shows the change")

    app.undo()
    expect(app.project_sha1() == before, "Undo gives back the exact project")
    s = app.state()
    expect(s.blocks("waveForm")[0]["locked"], "Undo of Mutate keeps the lock")
    app.redo()
    s = app.state()
    expect(s.undo_names()[-1] == "Mutate", "Redo mutates again")
    expect(signature(s.blocks("waveForm")[1:]) != others_before, "Redo changes the unlocked blocks again")


@scenario("mutate-undo-redo-by-keys")
def _(app):
    """Ctrl+M, Ctrl+Z and Ctrl+Shift+Z with the keyboard in the wave canvas: the blocks change in
    one step, Undo gives back the exact project and Redo the exact mutation."""
    s = app.settled()
    x, y, _, _ = s.container("waveForm")["visible"]
    app.click((x + 4, y + 4))
    wait_for(app, lambda st: st["focus"] == "waveForm", 5, "a click on the canvas gives it the keyboard")
    before = app.project_sha1()
    blocks_before = signature(s.blocks("waveForm"))
    steps = len(s.undo_names())
    app.key("ctrl+m")
    s = wait_for(app, lambda st: st.undo_names() and st.undo_names()[-1] == "Mutate", 5, "Ctrl+M mutates")
    app.shot("mutated")
    mutated = app.project_sha1()
    expect(len(s.undo_names()) == steps + 1, f"Mutate is one undo step: {s.undo_names()}")
    expect(signature(s.blocks("waveForm")) != blocks_before, "the wave canvas's blocks change")
    expect(mutated != before, "the project changes")
    expect(s["modified"], "the window shows the change")

    app.key("ctrl+z")
    s = wait_for(app, lambda st: st.redo_names() and st.redo_names()[-1] == "Mutate", 5, "Ctrl+Z undoes Mutate")
    expect(app.project_sha1() == before, "Undo gives back the exact project")
    expect(signature(s.blocks("waveForm")) == blocks_before, "Undo gives back the blocks' values")
    expect(not s["modified"], "after Undo the window shows no change")
    app.key("ctrl+shift+z")
    wait_for(app, lambda st: st.undo_names() and st.undo_names()[-1] == "Mutate", 5, "Ctrl+Shift+Z redoes Mutate")
    expect(app.project_sha1() == mutated, "Redo gives back the exact mutation")


@scenario("export-variations-by-menu")
def _(app):
    app.settled()
    folder = tempfile.mkdtemp(prefix="pt-variations-")
    # The File menu by its mnemonic, then Export Variations by its own (x).
    file_menu_item(app, "x")
    wait_for(app, lambda st: st["activeModal"] == "Export Variations", 5, "the Export Variations dialog opens")
    time.sleep(0.3)
    app.shot("dialog")
    # The count has the focus: three variations; then the folder.
    app.key("ctrl+a")
    app.xdo("type", "3")
    app.key("Tab")
    app.key("ctrl+a")
    app.xdo("type", folder)
    app.shot("filled")
    app.key("Return")
    wait_for(app, lambda st: st["activeModal"] is None and len(os.listdir(folder)) == 3, 60,
             "three files are written and the dialog closes")
    names = sorted(os.listdir(folder))
    expect(all(n.endswith(".wav") for n in names) and names[0].endswith("_01.wav"),
           f"the files are named by the pattern: {names}")
    s = app.state()
    expect(not s["modified"], "exporting variations leaves the project unchanged")
    app.shot("written")
    for n in names:
        os.remove(os.path.join(folder, n))
    os.rmdir(folder)


@scenario("export-instrument-by-menu")
def _(app):
    app.settled()
    folder = tempfile.mkdtemp(prefix="pt-instrument-")
    # The File menu, then Export Instrument by its mnemonic (i).
    file_menu_item(app, "i")
    wait_for(app, lambda st: st["activeModal"] == "Export Instrument", 5, "the Export Instrument dialog opens")
    time.sleep(0.3)
    app.shot("dialog")
    # The folder has the focus; past Choose… the lowest key, the highest and the step.
    app.key("ctrl+a")
    app.xdo("type", folder)
    for key, value in (("Tab Tab", "60"), ("Tab", "72"), ("Tab", "6")):
        for k in key.split():
            app.key(k)
        app.key("ctrl+a")
        app.xdo("type", value)
    app.shot("filled")
    app.key("Return")
    wait_for(app, lambda st: st["activeModal"] is None and len(os.listdir(folder)) == 4, 60,
             "three samples and the SFZ file are written and the dialog closes")
    names = sorted(os.listdir(folder))
    expect([n[-8:] for n in names if n.endswith(".wav")] == ["_060.wav", "_066.wav", "_072.wav"],
           f"a sample at keys 60, 66 and 72: {names}")
    sfz = [n for n in names if n.endswith(".sfz")]
    expect(len(sfz) == 1, f"one SFZ file: {names}")
    with open(os.path.join(folder, sfz[0]), encoding="utf-8") as f:
        regions = [line for line in f if line.startswith("<region>")]
    expect(len(regions) == 3 and "lokey=60" in regions[0] and "hikey=72" in regions[2],
           f"the SFZ file maps keys 60 to 72 to the three samples: {regions}")
    expect(not app.state()["modified"], "exporting an instrument leaves the project unchanged")
    app.shot("written")
    for n in names:
        os.remove(os.path.join(folder, n))
    os.rmdir(folder)


def first_bytes(path):
    with open(path, "rb") as f:
        return f.read(4)


def create_sound(app, line=4):
    """A line on the loudness canvas (by default a full one), then Create: the sound is in the
    result area."""
    s = app.settled()
    app.drag(s.block("line", line), s.end_of("amplitude"), rest=0.3)
    app.settled()
    s = wait_for(app, lambda st: len(st.blocks("amplitude")) == 1, 5, "a line block lies on the loudness canvas")
    app.click(center(s["createButton"]))
    wait_for(app, lambda st: len(st.blocks("result")) == 1, 20, "Create makes a sound")
    return app.settled()


def save_panel_name(app, name):
    """In the open save panel: the name field's text replaced by name, typed."""
    app.key("ctrl+a")
    app.xdo("type", "--delay", "20", name)
    time.sleep(0.3)


@scenario("export-sound-typed-extension")
def _(app):
    s = app.settled()
    folder = tempfile.mkdtemp(prefix="pt-export-sound-")
    # Before any sound, Ctrl+E opens nothing.
    app._focus()
    app.key("ctrl+e")
    time.sleep(0.5)
    expect(app.state()["activeModal"] is None, "Export Sound opens nothing before there is a sound")
    create_sound(app)

    # Ctrl+E: the sound's save panel. The type shown at first is the first; x.wav writes a WAV file
    # named as typed.
    app._focus()
    app.key("ctrl+e")
    wait_for(app, lambda st: st["activeModal"] == "Save Sound", 5, "Ctrl+E opens the sound's save panel")
    time.sleep(0.3)
    app.shot("panel")
    save_panel_name(app, os.path.join(folder, "x.wav"))
    app.shot("typed-wav")
    app.key("Return")
    path = os.path.join(folder, "x.wav")
    wait_for(app, lambda st: st["activeModal"] is None and os.path.exists(path), 20, "x.wav is written")
    expect(first_bytes(path) == b"RIFF", f"x.wav is a WAV file: {first_bytes(path)!r}")
    expect(sorted(os.listdir(folder)) == ["x.wav"], f"only x.wav is written: {os.listdir(folder)}")

    # An extension that no type uses asks; Return adds the extension of the type written last (WAV).
    app._focus()
    app.key("ctrl+e")
    wait_for(app, lambda st: st["activeModal"] == "Save Sound", 5, "the panel opens again")
    time.sleep(0.3)
    save_panel_name(app, os.path.join(folder, "bell.xyz"))
    app.key("Return")
    wait_for(app, lambda st: st["activeModal"] == "Unknown Extension", 5, "an unknown extension asks")
    time.sleep(0.3)
    app.shot("unknown-extension")
    app.key("Return")
    path = os.path.join(folder, "bell.xyz.wav")
    wait_for(app, lambda st: st["activeModal"] is None and os.path.exists(path), 20,
             "Add .wav writes bell.xyz.wav")
    expect(first_bytes(path) == b"RIFF", "bell.xyz.wav is a WAV file")

    # The MP3 entry: the depth menu reads "Set by the codec" in full (see the screenshot).
    app._focus()
    app.key("ctrl+e")
    wait_for(app, lambda st: st["activeModal"] == "Save Sound", 5, "the panel opens a third time")
    time.sleep(0.3)
    save_panel_name(app, os.path.join(folder, "tone.mp3"))
    app.shot("typed-mp3")
    app.key("Escape")
    wait_for(app, lambda st: st["activeModal"] is None, 5, "Escape closes the panel")
    expect(sorted(os.listdir(folder)) == ["bell.xyz.wav", "x.wav"], f"cancelling writes nothing: {os.listdir(folder)}")
    for n in os.listdir(folder):
        os.remove(os.path.join(folder, n))
    os.rmdir(folder)


def file_menu_item(app, mnemonic):
    """Opens the File menu (a click on its title: the menu takes the keyboard whichever window had
    it) and, once it shows, takes the item with that mnemonic."""
    x, y, _, _ = app.state()["window"]
    app.click((x + 18, y + 8))
    wait_for(app, lambda st: st["popup"] == "QMenu", 10, "the File menu opens")
    app.key(mnemonic)


def open_variations(app):
    app._focus()  # with no window manager the window takes the keys again only when told
    file_menu_item(app, "x")
    wait_for(app, lambda st: st["activeModal"] == "Export Variations", 5, "the Export Variations dialog opens")
    time.sleep(0.3)


def files_written(folder, count, pattern=".wav"):
    """A condition: the folder holds exactly `count` files, each named ...pattern, whose sizes have
    not changed for half a second (the export has closed them: it may write under a passing name
    first and tag in place after)."""
    last = {}

    def done(st):
        if st["activeModal"] is not None:
            return False
        names = os.listdir(folder)
        if len(names) != count or not all(n.endswith(pattern) for n in names):
            last.clear()
            return False
        sizes = {n: os.path.getsize(os.path.join(folder, n)) for n in names}
        if sizes != last.get("sizes"):
            last["sizes"], last["since"] = sizes, time.time()
            return False
        return time.time() - last["since"] >= 0.5
    return done


@scenario("export-start-in-last-folder")
def _(app):
    app.settled()
    folder = tempfile.mkdtemp(prefix="pt-last-folder-")
    open_variations(app)
    app.key("ctrl+a")
    app.xdo("type", "1")
    app.key("Tab")
    app.key("ctrl+a")
    app.xdo("type", folder)
    app.key("Return")
    wait_for(app, files_written(folder, 1), 60, "one variation is written")
    for n in os.listdir(folder):
        os.remove(os.path.join(folder, n))

    # Export Wavetable proposes its file in that folder: Return twice writes it there.
    app._focus()
    file_menu_item(app, "w")
    wait_for(app, lambda st: st["activeModal"] == "Export Wavetable", 5, "the wavetable dialog opens")
    time.sleep(0.3)
    app.key("Return")
    wait_for(app, lambda st: any(w["class"] == "QFileDialog" for w in st["windows"]), 5, "the file dialog opens")
    time.sleep(0.5)
    app.shot("wavetable-file")
    app.key("Return")
    wait_for(app, files_written(folder, 1, " wavetable.wav"), 20, f"the wavetable is written into {folder}")
    for n in os.listdir(folder):
        os.remove(os.path.join(folder, n))

    # Export Variations again: the folder is the last one; only the count is typed.
    open_variations(app)
    app.shot("variations-again")
    app.key("ctrl+a")
    app.xdo("type", "1")
    app.key("Return")
    wait_for(app, files_written(folder, 1), 60, f"the variation goes into the last folder {folder}")
    for n in os.listdir(folder):
        os.remove(os.path.join(folder, n))
    os.rmdir(folder)


@scenario("kept-sound-in-my-blocks")
def _(app):
    s = create_sound(app, line=5)  # rising: the picture must rise to the right edge
    app.shot("created")
    cx, cy, cw, ch = s.container("user")["visible"]
    app.drag(s.block("result", 0), (cx + cw // 2, cy + ch // 2), rest=0.5)
    s = wait_for(app, lambda st: len(st.blocks("user")) == 1 and not st["busy"], 10, "the sound is kept in My blocks")
    s = app.settled()
    app.shot("kept")
    x, y, w, h = s.block_rect("user", 0)
    cx, cy, cw, ch = s.container("user")["visible"]
    expect(x >= cx and x + w <= cx + cw, f"the kept sound {s.block_rect('user', 0)} lies within My blocks {(cx, cy, cw, ch)}")
    expect(y >= cy and y + h <= cy + ch, f"the kept sound {s.block_rect('user', 0)} lies within My blocks {(cx, cy, cw, ch)}")
