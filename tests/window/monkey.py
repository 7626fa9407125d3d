"""The monkey run: seeded random real input to the real program for a while, then Undo until
nothing is left. After every event, once the window has come to rest, it checks that the window
shows its models: every canvas and the user's toolbox show the blocks the document would save
(kinds, widths, halves, flips, values, loop counts, inner blocks), each block's controls show its
values, no drag placeholder and no hidden block is left anywhere, and the palettes still hold what
they started with. It passes when every check held, the program neither crashed nor hung nor
reported a sanitizer fault, and the project after undoing everything equals the one it started with.

    python3 monkey.py BINARY SHOTS_DIR SECONDS [SEED]

The events: drags between random points (on blocks, the canvases, the toolboxes, the result and
the trash; some with Ctrl or Shift held, some cancelled with Escape early or late, some quick ones
cancelled with Escape after five moves 20 ms apart), clicks (on blocks, backgrounds and buttons),
moves of the random blocks' sliders, Delete, Delete then Return, Return, Escape, Space, Ctrl+Z,
Ctrl+Shift+Z and Ctrl+Return, now and then two of them back to back.

    PT_MONKEY_MODE=rough    rough use instead: drags between random points of the window (3-10
                            moves 10 ms apart, a quarter resting 0.4 s before the release), clicks
                            anywhere (buttons included), Ctrl+Z, Ctrl+Shift+Z, Delete then Return,
                            quick drags cancelled with Escape, Ctrl+Return
    PT_MONKEY_REPLAY=FILE   plays the events of FILE (as a failed run writes them to
                            SHOTS_DIR/monkey-events.json) instead of random ones, checking as usual
    PT_MONKEY_CHECK=0       checks only at the end (the timing of events back to back, unchecked)

Under PT_WINDOW_PLATFORM=wayland no key is held through a drag (wtype cannot). Prints the seed
first, so that a failing run can be repeated, and the figures at the end; a failed check names the
event after which it failed and the file of the events up to it.
"""

import json
import os
import plistlib
import random
import sys
import time

import pointer
from pointer import App, Failure, center, expect

CONTAINERS = ("waveForm", "amplitude", "frequency", "sine", "line", "other", "user", "result")
TARGETS = ("waveForm", "amplitude", "frequency", "user", "result")


def all_blocks(blocks):
    for b in blocks:
        yield b
        yield from all_blocks(b.get("blocks", []))


def visible_blocks(s, name):
    """Blocks of the container whose centre is on screen inside the container's visible part."""
    vx, vy, vw, vh = s.container(name)["visible"]
    out = []
    for b in all_blocks(s.blocks(name)):
        x, y, w, h = b["rect"]
        cx, cy = x + w // 2, y + h // 2
        if w > 4 and vx <= cx < vx + vw and vy <= cy < vy + vh:
            out.append(b)
    return out


def point_in(rng, rect, margin=3):
    x, y, w, h = rect
    if w <= 2 * margin or h <= 2 * margin:
        return (x + w // 2, y + h // 2)
    return (rng.randint(x + margin, x + w - margin - 1), rng.randint(y + margin, y + h - margin - 1))


def random_point(rng, s, names=CONTAINERS, on_block=0.7):
    name = rng.choice(names)
    blocks = visible_blocks(s, name)
    if blocks and rng.random() < on_block:
        b = rng.choice(blocks)
        return point_in(rng, b["rect"], 2)
    return point_in(rng, s.container(name)["visible"])


def canonical(archive):
    """The project as nested values: references resolved, classes by name, numbers rounded."""
    objects = archive["$objects"]

    def value(o, depth=0):
        if depth > 64:
            return "..."
        if isinstance(o, plistlib.UID):
            return value(objects[o.data], depth + 1)
        if isinstance(o, dict):
            out = {}
            for k, v in o.items():
                if k == "$class":
                    out[k] = value(v, depth + 1).get("$classname") if isinstance(v, plistlib.UID) else v
                else:
                    out[k] = value(v, depth + 1)
            return out
        if isinstance(o, list):
            return [value(v, depth + 1) for v in o]
        if isinstance(o, float):
            return round(o, 3)
        if isinstance(o, (bytes, bytearray)):
            return ("bytes", len(o), hash(bytes(o)))
        return o

    return value(archive["$top"])


def first_difference(a, b, path="project"):
    if type(a) is not type(b):
        return f"{path}: {a!r} became {b!r}"
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                return f"{path}.{k}: present only {'after' if k in b else 'before'}"
            d = first_difference(a[k], b[k], f"{path}.{k}")
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{path}: {len(a)} items became {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{path}[{i}]")
            if d:
                return d
        return None
    return None if a == b else f"{path}: {a!r} became {b!r}"


def project(app):
    return canonical(plistlib.loads(bytes.fromhex(app.request("project")["project"])))


PALETTES = ("sine", "line", "other")
MODELLED = {"waveForm": "waveFormBlocks", "amplitude": "amplitudeBlocks", "frequency": "frequencyBlocks",
            "user": "toolboxBlocks"}


def items(archived):
    """The items of an archived list (an array object, or nothing)."""
    if isinstance(archived, dict):
        return archived.get("NS.objects") or []
    return archived if isinstance(archived, list) else []


def shown_differences(views, models, path):
    """Where a container's block views differ from the models the document would save; None when
    they agree."""
    models = items(models)
    if len(views) != len(models):
        return f"{path}: {len(views)} blocks shown, {len(models)} in the model"
    for i, (v, m) in enumerate(zip(views, models)):
        where = f"{path}[{i}] {v['kind']}"
        if v["kind"] != m.get("$class"):
            return f"{where}: the model is a {m.get('$class')}"
        if abs(v["width"] - m.get("width", v["width"])) > 0.01:
            return f"{where}: {v['width']} wide, the model {m.get('width')}"
        for key in ("position", "flipped"):
            if key in m and v[key] != m[key]:
                return f"{where}: {key} {v[key]!r}, the model {m[key]!r}"
        if "values" in v and "leftValue" in m:
            if [round(x, 3) for x in v["values"]] != [round(m["leftValue"], 3), round(m["rightValue"], 3)]:
                return f"{where}: values {v['values']}, the model {m['leftValue']}, {m['rightValue']}"
        if "loopCount" in v:
            if v["loopCount"] != m.get("loopCount", v["loopCount"]):
                return f"{where}: loop count {v['loopCount']}, the model {m.get('loopCount')}"
        if "sliderValue" in v and abs(v["sliderValue"] - v["randomness"]) > 0.0011:
            return f"{where}: the slider shows {v['sliderValue']}, the randomness is {v['randomness']}"
        if "randomness" in v and abs(v["randomness"] - m.get("randomness", v["randomness"])) > 0.001:
            return f"{where}: randomness {v['randomness']}, the model {m.get('randomness')}"
        if "blocks" in v:
            d = shown_differences(v["blocks"], m.get("blocks"), where)
            if d:
                return d
    return None


def geometry_differences(blocks, ratio, path):
    """A block whose widget is not the size of its frame (its height follows its half)."""
    for i, b in enumerate(blocks):
        x, y, w, h = b["rect"]
        height = (100 if b["position"] == 1 else 50) * ratio
        if abs(w - b["width"] * ratio) > 1.01 + ratio or (b["kind"] != "PTSoundBlock" and abs(h - height) > 1.01 + ratio):
            return f"{path}[{i}] {b['kind']}: its widget is {w}x{h}, its frame {b['width']:.1f} wide in position {b['position']}"
        if "blocks" in b:
            d = geometry_differences(b["blocks"], ratio, f"{path}[{i}]")
            if d:
                return d
    return None


def palette_kinds(blocks):
    """What a palette offers: the kinds of its blocks and of theirs (a click may flip one, which
    is no loss)."""
    return tuple((b["kind"], palette_kinds(b.get("blocks", []))) for b in blocks)


def check_window(s, project_values, palettes):
    """The first way in which the resting window does not show its models, or None."""
    for name in CONTAINERS:
        c = s.container(name)
        if c.get("placeholders"):
            return f"{name}: {c['placeholders']} drag placeholder(s) left at rest"
        if c.get("hiddenBlocks"):
            return f"{name}: hidden blocks left at rest: {c['hiddenBlocks']}"
    for name in PALETTES:
        if palette_kinds(s.blocks(name)) != palettes[name]:
            return f"the {name} palette changed: {palette_kinds(s.blocks(name))}, was {palettes[name]}"
    for name, key in MODELLED.items():
        d = shown_differences(s.blocks(name), project_values.get(key), name)
        if d:
            return d
    ratio = s.data.get("devicePixelRatio") or 1
    for name in MODELLED:
        d = geometry_differences(s.blocks(name), ratio, name)
        if d:
            return d
    editing = s.data.get("focusClass") == "QLineEdit"
    for name in MODELLED:
        for b in all_blocks(s.blocks(name)):
            if "loopCount" in b and not editing and b.get("loopCountText") != str(b["loopCount"]):
                return f"{name}: a loop block counts {b['loopCount']} but its field shows {b.get('loopCountText')!r}"
    return None


class Monkey:
    """Makes events (plain dicts, so that a run can be written out and played again) and performs them."""

    def __init__(self, app, rng, mode="mixed"):
        self.app = app
        self.rng = rng
        self.mode = mode
        self.events = 0
        self.counts = {}
        self.state = app.settled(timeout=30)

    def note(self, kind):
        self.events += 1
        self.counts[kind] = self.counts.get(kind, 0) + 1

    # --- Making events ---------------------------------------------------------------------------
    def drag_event(self):
        rng, s = self.rng, self.state
        start = random_point(rng, s, CONTAINERS, on_block=0.85)
        end = center(s["trash"]) if rng.random() < 0.1 else random_point(rng, s, TARGETS, on_block=0.5)
        modifier = None if pointer.WAYLAND else rng.choice([None] * 8 + ["ctrl", "shift"])
        return {"do": "drag", "start": start, "end": end, "steps": rng.choice([4, 8, 12]),
                "step_delay": rng.choice([0.005, 0.02]), "rest": rng.choice([0, 0, 0.1, 0.3, 0.6]),
                "modifier": modifier, "escape": rng.choice([None, None, None, "early", "late"])}

    def quick_escape_event(self):
        """Five moves 20 ms apart, Escape, then the release: a drag given up at once."""
        rng, s = self.rng, self.state
        return {"do": "raw-drag", "start": random_point(rng, s, CONTAINERS, on_block=0.9),
                "end": random_point(rng, s, TARGETS, on_block=0.5), "moves": 5, "delay": 0.02,
                "rest": 0, "escape": True}

    def rough_drag_event(self):
        """Between any two points of the window, 3-10 moves 10 ms apart, a quarter resting 0.4 s."""
        rng, s = self.rng, self.state
        wx, wy, ww, wh = s["window"]
        def anywhere():
            return random_point(rng, s, CONTAINERS, 0.7) if rng.random() < 0.6 else point_in(rng, [wx, wy, ww, wh], 5)
        return {"do": "raw-drag", "start": anywhere(), "end": anywhere(), "moves": rng.randint(3, 10),
                "delay": 0.01, "rest": 0.4 if rng.random() < 0.25 else 0, "escape": False}

    def click_event(self, anywhere=False):
        rng, s = self.rng, self.state
        if rng.random() < 0.15:
            buttons = [s[k] for k in ("createButton", "helpButton") if s.data.get(k)]
            buttons += [b[k] for name in TARGETS for b in visible_blocks(s, name)
                        for k in ("playButton", "loopCountField") if b.get(k)]
            if buttons:
                return {"do": "click", "at": center(rng.choice(buttons))}
        if anywhere and rng.random() < 0.4:
            return {"do": "click", "at": point_in(rng, s["window"], 5)}
        return {"do": "click", "at": random_point(rng, s, CONTAINERS, on_block=0.6)}

    def slider_event(self):
        randoms = [b for name in TARGETS for b in visible_blocks(self.state, name) if b["kind"] == "PTRandomBlock"]
        if not randoms:
            # Random drags seldom pick the palette's random block; bring one to a canvas instead, so
            # that later slider moves find one.
            palette = [b for b in visible_blocks(self.state, "other") if b["kind"] == "PTRandomBlock"]
            if not palette:
                return self.click_event()
            start = center(self.rng.choice(palette)["rect"])
            end = random_point(self.rng, self.state, ("waveForm", "amplitude", "frequency"), on_block=0.5)
            return {"do": "drag", "start": start, "end": end, "steps": 8, "step_delay": 0.02, "rest": 0.3}
        x, y, w, h = self.rng.choice(randoms)["rect"]
        # The slider stands at the block's left edge, over its height.
        return {"do": "drag", "kind": "slider", "start": (x + 9, y + h // 2),
                "end": (x + 9, y + self.rng.randint(4, max(5, h - 4))), "steps": 4}

    def key_event(self, keys, kind=None):
        return {"do": "key", "keys": keys, "kind": kind or keys}

    def one_event(self):
        r = self.rng.random()
        if self.mode == "rough":
            if r < 0.45:
                return self.rough_drag_event()
            if r < 0.62:
                return self.click_event(anywhere=True)
            if r < 0.72:
                return self.key_event("ctrl+z", "Ctrl+Z")
            if r < 0.78:
                return self.key_event("ctrl+shift+z", "Ctrl+Shift+Z")
            if r < 0.86:
                return {"do": "delete-return"}
            if r < 0.96:
                return self.quick_escape_event()
            return self.key_event("ctrl+Return", "Ctrl+Return")
        if r < 0.30:
            return self.drag_event()
        if r < 0.35:
            return self.quick_escape_event()
        if r < 0.47:
            return self.click_event()
        if r < 0.52:
            return self.slider_event()
        if r < 0.57:
            return self.key_event("Delete")
        if r < 0.61:
            return {"do": "delete-return"}
        if r < 0.64:
            return self.key_event("Return")
        if r < 0.70:
            return self.key_event("Escape")
        if r < 0.74:
            return self.key_event("space", "Space")
        if r < 0.85:
            return self.key_event("ctrl+z", "Ctrl+Z")
        if r < 0.91:
            return self.key_event("ctrl+shift+z", "Ctrl+Shift+Z")
        if r < 0.95:
            return self.key_event("ctrl+Return", "Ctrl+Return")
        # Two at once, the second while the first's animations still run.
        return {"do": "burst", "events": [self.drag_event() if self.rng.random() < 0.5 else self.quick_escape_event(),
                                          self.key_event(self.rng.choice(["ctrl+z", "ctrl+shift+z", "Delete"]))]}

    def next_event(self):
        ev = self.one_event()
        ev["pause"] = 0.0 if self.mode == "rough" else self.rng.choice([0.0, 0.02, 0.1])
        return ev

    # --- Performing them ---------------------------------------------------------------------------
    def perform(self, ev):
        app = self.app
        do = ev["do"]
        if do == "drag":
            app.drag(tuple(ev["start"]), tuple(ev["end"]), steps=ev.get("steps", 12),
                     step_delay=ev.get("step_delay", 0.02), rest=ev.get("rest", 0),
                     modifier=ev.get("modifier"), escape=ev.get("escape"))
            self.note(ev.get("kind", "drag"))
        elif do == "raw-drag":
            raw_drag(app, ev)
            self.note("escaped drag" if ev.get("escape") else "rough drag")
        elif do == "click":
            app.click(tuple(ev["at"]))
            self.note("click")
        elif do == "key":
            if pointer.WAYLAND:
                app.xdo("key", ev["keys"])  # a sheet or the help may have the keyboard
            else:
                app.key(ev["keys"])
            self.note(ev.get("kind", ev["keys"]))
        elif do == "delete-return":
            app.xdo("key", "Delete")
            time.sleep(0.3)
            app.xdo("key", "Return")
            self.note("Delete, Return")
        elif do == "dialog-key":
            focus_dialogs_and_press(app, ev["keys"])
            self.note("dialog key")
        elif do == "burst":
            for inner in ev["events"]:
                self.perform(inner)
            self.note("burst")
        time.sleep(ev.get("pause", 0))

    def dialog_event(self):
        """An event that closes what opened (a sheet, the help, a save panel), or None."""
        s = self.state
        if s["activeModal"] is not None or len(s["windows"]) > 1:
            return {"do": "dialog-key", "keys": self.rng.choice(["Escape", "Escape", "Return"])}
        return None


def raw_drag(app, ev):
    """Presses at start, moves to end in ev["moves"] moves ev["delay"] s apart, rests ev["rest"] s,
    presses Escape when ev["escape"], and releases: what a hand does, with no nudge to begin with."""
    (sx, sy), (ex, ey), n = ev["start"], ev["end"], ev["moves"]
    app.xdo("mousemove", "--sync", sx, sy)
    time.sleep(0.02)
    app.xdo("mousedown", 1)
    for i in range(1, n + 1):
        app.move((sx + (ex - sx) * i // n, sy + (ey - sy) * i // n))
        time.sleep(ev["delay"])
    if ev.get("rest"):
        time.sleep(ev["rest"])
    if ev.get("escape"):
        app.xdo("key", "Escape")
        time.sleep(0.02)
    app.xdo("mouseup", 1)


def focus_dialogs_and_press(app, keys):
    """Gives the keyboard to each of the program's windows other than the document window (with no
    window manager nothing else does) and presses keys there. Under Wayland the compositor has
    given the newest window the keyboard already."""
    import subprocess
    if pointer.WAYLAND:
        app.xdo("key", keys)
        time.sleep(0.2)
        return
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                         capture_output=True, text=True, timeout=30).stdout.split()
    for wid in ids:
        if wid == app.window_id:
            continue
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], timeout=10, stderr=subprocess.DEVNULL)
        app.xdo("key", keys)
        time.sleep(0.2)
    app._focus()


def undo_to_the_start(app):
    """Closes what the run left open, then Ctrl+Z until no step is left. Answers the step count."""
    app.xdo("mouseup", 1)
    for _ in range(5):
        s = app.settled(timeout=60)
        if s["activeModal"] is None and len(s["windows"]) <= 1:
            break
        focus_dialogs_and_press(app, "Escape")
    s = app.settled(timeout=60)
    # The keyboard back to the window, on a container's background (a loop count field that has
    # the keyboard would take Ctrl+Z for its own text).
    app._focus()
    x, y, w, h = s.container("result")["rect"]
    app.click((x + 3, y + 3))
    s = app.settled(timeout=30)
    expect(s["activeModal"] is None, f"a dialog stays open: {s['activeModal']}")
    steps = 0
    while s.undo_names():
        left = len(s.undo_names())
        s = app.undo()
        steps += 1
        expect(len(s.undo_names()) < left, f"Ctrl+Z undid nothing with {left} steps left: {s.undo_names()[-3:]}")
        expect(steps < 20000, "no end of undo steps")
    return steps


def main(binary, shots, seconds, seed):
    mode = os.environ.get("PT_MONKEY_MODE", "mixed")
    replay = os.environ.get("PT_MONKEY_REPLAY")
    checking = os.environ.get("PT_MONKEY_CHECK", "1") != "0"
    print(f"monkey: seed {seed}, {seconds:.0f} s, {mode}, {pointer.PLATFORM}"
          f"{', replaying ' + replay if replay else ''}", flush=True)
    rng = random.Random(seed)
    started = time.time()
    app = App(binary, shots, "monkey", shots)
    message = None
    figures = {}
    done = []  # the events performed, for playing the run again
    events_file = os.path.join(shots, "monkey-events.json")
    try:
        app.sock.settimeout(90)  # a probe that does not answer for this long: the program hangs
        monkey = Monkey(app, rng, mode)
        start = project(app)
        palettes = {name: palette_kinds(monkey.state.blocks(name)) for name in PALETTES}
        app.shot("start")
        queued = None
        if replay:
            with open(replay) as f:
                queued = json.load(f)
        deadline = time.time() + seconds
        while (queued if queued is not None else time.time() < deadline):
            if queued is not None:
                ev = queued.pop(0)
            else:
                ev = monkey.dialog_event() if monkey.events % 5 == 0 else None
                ev = ev or monkey.next_event()
            done.append(ev)
            monkey.perform(ev)
            figures["events"] = len(done)
            expect(app.proc.poll() is None, "the program ended")
            if checking:
                # A probe that does not answer, or a window that never comes to rest, is a hang.
                monkey.state = app.settled(timeout=30)
                problem = check_window(monkey.state, project(app), palettes)
                expect(problem is None, f"after event {len(done)} ({ev['do']}): {problem}")
            elif len(done) % 10 == 0:
                # Unchecked, events follow each other as fast as a hand gives them; the places to aim
                # at are refreshed now and then.
                monkey.state = app.state()
        app.shot("end-of-input")
        steps = undo_to_the_start(app)
        figures["undo steps"] = steps
        app.shot("undone")
        end = project(app)
        difference = first_difference(start, end)
        expect(difference is None, f"after undoing everything the project differs: {difference}")
        problem = check_window(app.settled(timeout=30), end, palettes)
        expect(problem is None, f"after undoing everything: {problem}")
        print("monkey: events " + ", ".join(f"{k} {v}" for k, v in sorted(monkey.counts.items())), flush=True)
    except Failure as e:
        message = str(e)
    except Exception as e:
        message = f"{type(e).__name__}: {e}"
    if message:
        app.shot("failed")
        with open(events_file, "w") as f:
            json.dump(done, f, indent=0)
        print(f"monkey: the {len(done)} events are in {events_file}; PT_MONKEY_REPLAY={events_file} plays them again",
              flush=True)
        try:  # what keeps the window from coming to rest, when that is the failure
            s = app.state()
            moving = [name for name, c in s["containers"].items() if c.get("busy")]
            print(f"monkey: at the failure, animations run in {moving or 'no container'}; "
                  f"a drag is {'under way' if s['busy'] and not moving else 'not under way'}", flush=True)
        except Exception:
            pass
    alive, err = app.close()
    if not alive and not message:
        message = f"the program ended during the run ({app.proc.returncode})"
    for marker in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
        if marker in err and not message:
            message = f"sanitizer report: {marker}"
    if message and err.strip():
        sys.stdout.write("   program output:\n" + "".join("     " + l + "\n" for l in err.splitlines()[-40:]))
    result = "ok" if not message else "FAILED: " + message
    print(f"monkey: seed {seed}, events {figures.get('events', '?')}, undo steps {figures.get('undo steps', '?')}, "
          f"{time.time() - started:.0f} s, result {result}", flush=True)
    return 0 if not message else 1


if __name__ == "__main__":
    binary, shots, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    seed = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] else int(time.time() * 1000) % 1000000007
    sys.exit(main(binary, shots, seconds, seed))
