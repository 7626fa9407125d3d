"""The window as a screen reader reads it, checked from outside through AT-SPI.

Run by scripts/test.d/accessibility.sh inside a private D-Bus session on a private X display:

    python3 screen_reader.py PROGRAM SCRATCH

Starts PROGRAM (a new untitled window) with Qt's accessibility bridge on, finds it on the
accessibility bus by its process id, and checks what Orca would hear: the containers named as the
headings over them, a block's values through the text interface, the focus event naming the block
when Tab comes back to a canvas, selected-state events on Shift+Right, the announcements of an
Alt+Right move and of a created sound, the Sound menu's Create item enabled as the Create button
is, and the help window as a frame with its named page focused. Keys go in through xdotool as a person's would. Every wait is for an event or a state,
bounded by a timeout; the program must still run at the end and must have written no sanitizer
report.
"""

import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT = 20.0
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)
    return condition


class Failure(Exception):
    pass


def pump_until(predicate, timeout, what):
    """Runs the event loop (events arrive through it) until predicate() holds; fails after timeout."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    # A tick, so that the loop looks at the clock while no event comes.
    tick = GLib.timeout_add(50, lambda: True)
    try:
        while True:
            result = predicate()
            if result:
                return result
            if time.monotonic() > deadline:
                raise Failure(f"{what}: not within {timeout:.0f} s")
            context.iteration(True)
    finally:
        GLib.source_remove(tick)


def safe(f, default=None):
    try:
        return f()
    except Exception:
        return default


class Event:
    def __init__(self, e):
        self.type = str(e.type)
        self.detail1 = e.detail1
        self.source = e.source
        self.name = safe(lambda: e.source.name, "")
        self.role = safe(lambda: e.source.getRoleName(), "")
        self.description = safe(lambda: e.source.description, "")

    def __repr__(self):
        return f"<{self.type} {self.detail1} {self.role} {self.name!r} {self.description!r}>"


class Recorder:
    KINDS = ("focus:", "object:state-changed:focused", "object:state-changed:selected",
             "object:state-changed:showing", "object:property-change:accessible-description")

    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self.on_event, *self.KINDS)

    def on_event(self, e):
        self.events.append(Event(e))

    def mark(self):
        return len(self.events)

    def since(self, mark, kind=None):
        return [e for e in self.events[mark:] if kind is None or e.type.startswith(kind)]

    def wait(self, mark, predicate, what):
        def found():
            for e in self.events[mark:]:
                if predicate(e):
                    return e
            return None
        try:
            return pump_until(found, TIMEOUT, what)
        except Failure as f:
            raise Failure(f"{f}; events seen: {self.events[mark:]}")


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=10)


def key(window_id, keys):
    xdotool("key", "--clearmodifiers", keys)


def find_app(pid):
    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and safe(lambda: app.get_process_id()) == pid:
                return app
        return None
    return pump_until(look, 60, "the program on the accessibility bus")


def descendants(root, predicate):
    return pyatspi.utils.findAllDescendants(root, predicate)


def role(acc):
    return safe(lambda: acc.getRole())


def top_level(acc):
    """The window that holds acc: its ancestor just below the application."""
    node = acc
    for _ in range(100):
        parent = safe(lambda: node.parent)
        if parent is None:
            return None
        if role(parent) == pyatspi.ROLE_APPLICATION:
            return node
        node = parent
    return None


def is_block(e):
    return e.role == "list item" and e.name.endswith(" block")


def main(program, scratch):
    recorder = Recorder()
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1")
    err_path = os.path.join(scratch, "program.err")
    err = open(err_path, "w")
    proc = subprocess.Popen([program], env=env, stdout=err, stderr=err, stdin=subprocess.DEVNULL)
    try:
        app = find_app(proc.pid)
        frame = pump_until(lambda: next((c for c in app if c is not None and role(c) == pyatspi.ROLE_FRAME
                                         and safe(lambda: c.getState().contains(pyatspi.STATE_SHOWING))), None),
                           TIMEOUT, "the document window")
        lists = pump_until(lambda: {l.name: l for l in descendants(frame, lambda a: role(a) == pyatspi.ROLE_LIST)
                                    if l.name} or None, TIMEOUT, "the containers")

        # Each container is named as the heading over it.
        labels = [l.name for l in descendants(frame, lambda a: role(a) == pyatspi.ROLE_LABEL)]
        for heading in ("Wave", "Loudness", "Pitch", "Sine", "Line", "Other", "My blocks", "Sound"):
            check(heading in lists, f"a list named {heading!r} (lists: {sorted(lists)})")
            check(any(re.match(re.escape(heading) + r"(\s|$)", l or "") for l in labels),
                  f"a heading {heading!r} on screen (labels: {labels})")
        for old in ("Waveform canvas", "Frequency canvas", "Amplitude canvas"):
            check(old not in lists, f"no list still named {old!r}")
        wave = lists.get("Wave")
        if wave is None:
            raise Failure("no wave canvas to go on with")
        check(wave.getState().contains(pyatspi.STATE_MULTISELECTABLE), "the canvas is multi-selectable")

        # A block's values come through the text interface; its description adds its place and
        # does not say its name again.
        blocks = [b for b in wave if b is not None and role(b) == pyatspi.ROLE_LIST_ITEM]
        check(len(blocks) >= 3, f"the wave holds blocks ({len(blocks)})")
        first = blocks[0]
        text = safe(first.queryText)
        values = text.getText(0, text.characterCount) if check(text is not None, "a block has a text interface") else ""
        check(re.search(r"(rising|falling|steady).*points wide$", values) is not None,
              f"the first block's text gives its values ({values!r})")
        check(first.description.startswith(values) and re.search(r", 1 of \d+$", first.description),
              f"the description is the values and the place ({first.description!r})")
        check(not first.description.startswith(first.name), "the description does not repeat the name")

        # The Sound menu's Create item is enabled as the Create button is, the menu never opened.
        button = next(iter(descendants(frame, lambda a: role(a) == pyatspi.ROLE_PUSH_BUTTON and a.name == "Create")),
                      None)
        item = next(iter(descendants(app, lambda a: role(a) == pyatspi.ROLE_MENU_ITEM and a.name == "Create Sound")),
                    None)
        if check(button is not None and item is not None, "the Create button and the Create Sound item"):
            check(button.getState().contains(pyatspi.STATE_ENABLED) == item.getState().contains(pyatspi.STATE_ENABLED),
                  "Create Sound is enabled as the Create button is")

        # Into the wave canvas; Right twice puts the focus mark on the second block.
        out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid)],
                             capture_output=True, text=True, timeout=30).stdout.split()
        window_id = out[-1]
        xdotool("windowfocus", "--sync", window_id)
        mark = recorder.mark()
        wave.queryComponent().grabFocus()
        recorder.wait(mark, lambda e: e.type.startswith("object:state-changed:focused") and e.detail1 == 1
                      and e.name == "Wave", "the wave canvas focused")
        mark = recorder.mark()
        key(window_id, "Right")
        key(window_id, "Right")
        second = recorder.wait(mark, lambda e: e.type.startswith("object:state-changed:focused") and e.detail1 == 1
                               and is_block(e) and e.description.endswith(", 2 of %d" % len(blocks)),
                               "the focus on the second block")

        # Away with Tab and back with Shift+Tab: the block the keys had reached is named again,
        # after the canvas.
        mark = recorder.mark()
        key(window_id, "Tab")
        recorder.wait(mark, lambda e: e.type.startswith("object:state-changed:focused") and e.detail1 == 1
                      and e.name != "Wave", "the focus leaving the canvas")
        mark = recorder.mark()
        key(window_id, "shift+Tab")
        back = recorder.wait(mark, lambda e: e.type.startswith("object:state-changed:focused") and e.detail1 == 1
                             and is_block(e), "a focus event naming the block on coming back")
        check(back.description == second.description, f"the same block named again ({back} after {second})")
        focused = [e for e in recorder.since(mark, "object:state-changed:focused") if e.detail1 == 1]
        check(focused and is_block(focused[-1]), f"the block is the last thing focused ({focused})")

        # Shift+Right selects the third block too: a selected-state event for it.
        mark = recorder.mark()
        key(window_id, "shift+Right")
        recorder.wait(mark, lambda e: e.type.startswith("object:state-changed:selected") and e.detail1 == 1
                      and is_block(e) and e.description.endswith(", 3 of %d" % len(blocks)),
                      "a selected-state event for the third block")

        # Alt+Right moves the two selected blocks one place on: announced, and the moved block's
        # description (its place) changes.
        mark = recorder.mark()
        key(window_id, "alt+Right")
        said = recorder.wait(mark, lambda e: e.type.startswith("object:state-changed:showing") and e.detail1 == 1
                             and e.role == "notification", "the move announced")
        check(said.name == "2 blocks moved to 3 to 4 of %d" % len(blocks), f"the move's announcement ({said.name!r})")
        recorder.wait(mark, lambda e: e.type.startswith("object:property-change:accessible-description")
                      and is_block(e) and e.description.endswith(", 3 of %d" % len(blocks)),
                      "a description change for the moved block")

        # Ctrl+Return creates the sound, announced wherever the keyboard is.
        # A new window's loudness is empty, so nothing can be made yet: a line block copied from
        # its toolbox onto the loudness canvas by keys enables Create, and the menu item with it.
        enabled = lambda a: a.getState().contains(pyatspi.STATE_ENABLED)
        check(not enabled(button) and not enabled(item), "nothing to create in a new window")
        for where, keys in (("Line", ["Right", "ctrl+c"]), ("Loudness", ["ctrl+v"])):
            mark = recorder.mark()
            if where not in lists:
                raise Failure(f"no {where} container to go on with")
            lists[where].queryComponent().grabFocus()
            recorder.wait(mark, lambda e: e.type.startswith("object:state-changed:focused") and e.detail1 == 1
                          and e.name == where, f"the {where} container focused")
            for k in keys:
                key(window_id, k)
        pump_until(lambda: enabled(button), TIMEOUT, "the Create button enabled")
        check(enabled(item), "Create Sound enabled with the button, the menu never opened")

        mark = recorder.mark()
        key(window_id, "ctrl+Return")
        said = recorder.wait(mark, lambda e: e.type.startswith("object:state-changed:showing") and e.detail1 == 1
                             and e.role == "notification" and e.name.startswith("Sound created"),
                             "the created sound announced")
        check(re.fullmatch(r"Sound created, [\d.]+ seconds, playing", said.name) is not None,
              f"the creation's announcement ({said.name!r})")
        recorder.wait(mark, lambda e: e.type.startswith("object:property-change:accessible-description")
                      and e.name == "Sound" and e.description == "1 block", "the sound area's count told")

        # F1 opens the help window: a frame to the reader (not a filler), with the keyboard in a
        # page named by its title.
        mark = recorder.mark()
        key(window_id, "F1")
        page = recorder.wait(mark, lambda e: e.type.startswith("object:state-changed:focused") and e.detail1 == 1
                             and top_level(e.source) is not None and top_level(e.source) != frame,
                             "the focus in the help window")
        help_window = top_level(page.source)
        check(role(help_window) == pyatspi.ROLE_FRAME and help_window.name,
              f"the help window is a named frame ({safe(lambda: help_window.getRoleName())} {help_window.name!r})")
        # Qt gives a read-only text browser the label role; what matters to the reader is that
        # the page it lands on is named (it was not), by the page's title.
        check(bool(page.name), f"the focus lands on a named page ({page})")
        check(safe(lambda: page.source.queryText().characterCount, 0) > 100, "the focus is on the page's text")

        check(proc.poll() is None, "the program still runs")
    except Failure as f:
        check(False, str(f))
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
        err.close()
    report = open(err_path).read()
    if failures:
        print("The program's output:\n" + report[-3000:])
    check("ERROR: AddressSanitizer" not in report and "runtime error" not in report,
          "no sanitizer report:\n" + report[-3000:])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
    if failures:
        print(f"accessibility: {len(failures)} failed")
        sys.exit(1)
    print("accessibility: every check passed")
