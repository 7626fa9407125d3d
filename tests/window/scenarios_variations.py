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


@scenario("export-variations-by-menu")
def _(app):
    app.settled()
    folder = tempfile.mkdtemp(prefix="pt-variations-")
    # The File menu by its mnemonic, then Export Variations by its own (x).
    app.key("alt+f")
    time.sleep(0.3)
    app.key("x")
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
