"""The monkey run: seeded random real input to the real program for a while, then Undo until
nothing is left. It passes when the program neither crashed nor hung nor reported a sanitizer
fault, and the project then equals the project it started with.

    python3 monkey.py BINARY SHOTS_DIR SECONDS [SEED]

The events: drags between random points (on blocks, the canvases, the toolboxes, the result and
the trash; some with Ctrl or Shift held, some cancelled with Escape early or late), clicks, moves of
the random blocks' sliders, Delete, Return, Escape, Space, Ctrl+Z, Ctrl+Shift+Z and Ctrl+Return.
Prints the seed first, so that a failing run can be repeated, and the figures at the end.
"""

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


class Monkey:
    def __init__(self, app, rng):
        self.app = app
        self.rng = rng
        self.events = 0
        self.counts = {}
        self.state = app.settled(timeout=30)

    def note(self, kind):
        self.events += 1
        self.counts[kind] = self.counts.get(kind, 0) + 1

    def refresh(self):
        # A probe that does not answer within its timeout is a hang.
        self.state = self.app.state()
        expect(self.app.proc.poll() is None, "the program ended")
        # A dialog (the deletion sheet, the help, a save panel) has the keyboard only when given it.
        if self.state["activeModal"] is not None or len(self.state["windows"]) > 1:
            focus_dialogs_and_press(self.app, self.rng.choice(["Escape", "Escape", "Return"]))
            self.note("dialog key")
            self.state = self.app.state()

    def drag(self):
        rng, s = self.rng, self.state
        start = random_point(rng, s, CONTAINERS, on_block=0.85)
        end = center(s["trash"]) if rng.random() < 0.1 else random_point(rng, s, TARGETS, on_block=0.5)
        escape = rng.choice([None, None, None, "early", "late"])
        modifier = rng.choice([None] * 8 + ["ctrl", "shift"])
        rest = rng.choice([0, 0, 0.1, 0.3, 0.6])
        steps = rng.choice([4, 8, 12])
        self.app.drag(start, end, steps=steps, step_delay=rng.choice([0.005, 0.02]), rest=rest,
                      modifier=modifier, escape=escape)
        self.note("drag")

    def click(self):
        self.app.click(random_point(self.rng, self.state, CONTAINERS, on_block=0.6))
        self.note("click")

    def slider(self):
        randoms = [b for name in TARGETS for b in visible_blocks(self.state, name) if b["kind"] == "PTRandomBlock"]
        if not randoms:
            # Random drags seldom pick the palette's random block; bring one to a canvas instead, so
            # that later slider moves find one.
            palette = [b for b in visible_blocks(self.state, "other") if b["kind"] == "PTRandomBlock"]
            if not palette:
                return self.click()
            start = center(self.rng.choice(palette)["rect"])
            end = random_point(self.rng, self.state, ("waveForm", "amplitude", "frequency"), on_block=0.5)
            self.app.drag(start, end, steps=8, step_delay=0.02, rest=0.3)
            return self.note("drag")
        x, y, w, h = self.rng.choice(randoms)["rect"]
        # The slider stands at the block's left edge, over its height.
        self.app.drag((x + 9, y + h // 2), (x + 9, y + self.rng.randint(4, max(5, h - 4))), steps=4)
        self.note("slider")

    def key(self, keys, kind):
        self.app.key(keys)
        self.note(kind)

    def step(self):
        r = self.rng.random()
        if r < 0.36:
            self.drag()
        elif r < 0.50:
            self.click()
        elif r < 0.56:
            self.slider()
        elif r < 0.63:
            self.key("Delete", "Delete")
        elif r < 0.67:
            self.key("Return", "Return")
        elif r < 0.74:
            self.key("Escape", "Escape")
        elif r < 0.79:
            self.key("space", "Space")
        elif r < 0.90:
            self.key("ctrl+z", "Ctrl+Z")
        elif r < 0.96:
            self.key("ctrl+shift+z", "Ctrl+Shift+Z")
        else:
            self.key("ctrl+Return", "Ctrl+Return")
        time.sleep(self.rng.choice([0.0, 0.02, 0.1]))


def focus_dialogs_and_press(app, keys):
    """Gives the keyboard to each of the program's windows other than the document window (with no
    window manager nothing else does) and presses keys there."""
    import subprocess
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
    print(f"monkey: seed {seed}, {seconds:.0f} s", flush=True)
    rng = random.Random(seed)
    started = time.time()
    app = App(binary, shots, "monkey", shots)
    message = None
    figures = {}
    try:
        app.sock.settimeout(90)  # a probe that does not answer for this long: the program hangs
        monkey = Monkey(app, rng)
        start = project(app)
        app.shot("start")
        deadline = time.time() + seconds
        while time.time() < deadline:
            if monkey.events % 5 == 0:
                monkey.refresh()
            monkey.step()
            figures["events"] = monkey.events
        app.shot("end-of-input")
        steps = undo_to_the_start(app)
        figures["undo steps"] = steps
        app.shot("undone")
        end = project(app)
        difference = first_difference(start, end)
        expect(difference is None, f"after undoing everything the project differs: {difference}")
        print("monkey: events " + ", ".join(f"{k} {v}" for k, v in sorted(monkey.counts.items())), flush=True)
    except Failure as e:
        message = str(e)
    except Exception as e:
        message = f"{type(e).__name__}: {e}"
    if message:
        app.shot("failed")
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
