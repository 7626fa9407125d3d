"""Driving the real program with a real pointer: the harness of the window suite.

Each scenario starts a fresh pebbletone-probed (a new untitled window) on the X display in $DISPLAY,
moves the pointer and presses keys with xdotool, and judges the outcome from the program's state,
which the probe inside the program answers over a local socket (see app/tools/TestProbe.cpp).
Screenshots go to $PT_WINDOW_SHOTS/<scenario>-<label>.png.

With PT_WINDOW_PLATFORM=wayland the program runs on Qt's Wayland platform under the headless sway
that scripts/test.d/window-wayland.sh starts: the pointer is a virtual one on sway's seat
(tests/support/wayland/pt-wl-pointer.c, one process per window, $PT_WL_POINTER), keys come from a
virtual keyboard with a PC keyboard's keymap (the same program, one for the whole run: letters,
digits, minus, equals and the modifiers, by evdev code, so the program sees the scan codes a real
keyboard gives) and from wtype (the other keys), screenshots from grim. The program knows only
window-relative places there, so the harness adds the window's place on the output (from swaymsg)
to every rectangle the probe reports. Drags with a key held are not tried there (no modifier drags)
and sway sends no key to anyone while a drag is under way (no Escape during a drag): scenarios
needing either are X11's alone.

Writing a scenario (tests/window/scenarios.py):

    @scenario("short-name")
    def _(app):
        s = app.state()                       # State: the program's state as the probe tells it
        app.drag(s.block("sine", 0), s.end_of("waveForm"), rest=1.0)
        s2 = app.settled()                    # waits until no drag or animation is under way
        expect(len(s2.blocks("waveForm")) == len(s.blocks("waveForm")) + 1, "one more block")
        app.shot("dropped")
        app.undo()                            # Ctrl+Z, then settles; app.redo() is Ctrl+Shift+Z

A scenario fails by raising (expect() raises Failure with its message). The program must still be
running at the end and its error output must hold no sanitizer report; the harness checks both.
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time

XDOTOOL = "xdotool"
PLATFORM = os.environ.get("PT_WINDOW_PLATFORM", "x11")
WAYLAND = PLATFORM == "wayland"
# The rectangles in the probe's answers (window-relative under Wayland).
RECT_KEYS = ("rect", "visible", "window", "trash", "playButton", "createButton", "helpButton", "switch")


# Keys the Wayland keyboard sends by place: xdotool's names to evdev codes (linux/input-event-codes.h).
EVDEV = {
    **{c: code for c, code in zip("qwertyuiop", range(16, 26))},
    **{c: code for c, code in zip("asdfghjkl", range(30, 39))},
    **{c: code for c, code in zip("zxcvbnm", range(44, 51))},
    **{str(d % 10): d + 1 for d in range(1, 11)},
    "minus": 12, "equal": 13, "ctrl": 29, "shift": 42, "alt": 56, "super": 125,
}


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def expect_same(a, b, what):
    expect(a == b, f"{what}:\n  expected {a}\n  got      {b}")


def wait_for(app, condition, timeout, what):
    """The program's state once condition holds for it; fails after timeout seconds."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        s = app.state()
        if condition(s):
            return s
        time.sleep(0.03)
    raise Failure(f"{what} (waited {timeout:.0f} s)")


class Keyboard:
    """The run's virtual keyboard on sway's seat (pt-wl-pointer --keyboard), started with the first
    window; it ends with the run, when its input closes."""

    process = None
    held = []

    @classmethod
    def send(cls, keys, down):
        """Presses (down) or releases the keys named, in order, and waits until sway has passed them on."""
        unknown = [k for k in keys if k not in EVDEV]
        if unknown:
            raise Failure(f"no key code for {', '.join(unknown)} on the Wayland keyboard")
        if cls.process is None or cls.process.poll() is not None:
            cls.process = subprocess.Popen([os.environ["PT_WL_POINTER"], "--keyboard"], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, text=True, bufsize=1)
        try:
            for k in keys:
                cls.process.stdin.write(f"key {EVDEV[k]} {'down' if down else 'up'}\n")
            cls.process.stdin.write("sync\n")
            cls.process.stdin.flush()
            expect(cls.process.stdout.readline() == "ok\n", "the virtual keyboard did not answer")
        except BrokenPipeError:
            raise Failure(f"the virtual keyboard ended ({cls.process.wait()})")
        cls.held = [k for k in cls.held if k not in keys] + (list(keys) if down else [])

    @classmethod
    def let_go(cls):
        """Releases what a failed scenario left held, so that the next one starts with no key down."""
        held, cls.held = cls.held, []
        if held and cls.process.poll() is None:
            cls.send(held[::-1], False)


def center(rect):
    x, y, w, h = rect
    return (x + w // 2, y + h // 2)


def signature(blocks):
    """What a list of blocks is, for comparing layouts before and after: kinds, widths, values,
    positions and inner blocks, with no screen places or selection."""
    out = []
    for b in blocks:
        item = [b["kind"], round(b["width"], 2), b["position"], b.get("flipped")]
        if "values" in b:
            item.append(tuple(round(v, 4) for v in b["values"]))
        if "loopCount" in b:
            item.append(b["loopCount"])
        if "blocks" in b:
            item.append(signature(b["blocks"]))
        out.append(tuple(item))
    return tuple(out)


def layout(blocks):
    """Where the blocks stand: frame x and width of each, inner blocks included."""
    out = []
    for b in blocks:
        item = (round(b["x"], 2), round(b["width"], 2))
        if "blocks" in b:
            item = item + (layout(b["blocks"]),)
        out.append(item)
    return tuple(out)


class State:
    CANVASES = ("waveForm", "amplitude", "frequency")

    def __init__(self, data):
        self.data = data

    def __getitem__(self, key):
        return self.data[key]

    def container(self, name):
        return self.data["containers"][name]

    def blocks(self, name):
        return self.container(name)["blocks"]

    def block(self, name, index, inner=None):
        """The screen centre of block index of container name; with inner, of that inner block."""
        b = self.blocks(name)[index]
        if inner is not None:
            b = b["blocks"][inner]
        return center(b["rect"])

    def block_rect(self, name, index):
        return self.blocks(name)[index]["rect"]

    def at(self, name, index, fx, fy=0.5):
        """A point inside block index at fractions fx, fy of its width and height."""
        x, y, w, h = self.block_rect(name, index)
        return (int(x + w * fx), int(y + h * fy))

    def end_of(self, name):
        """A point in the empty part of a canvas after its last block (upper half)."""
        cx, cy, cw, ch = self.container(name)["visible"]
        blocks = self.blocks(name)
        if blocks:
            x, y, w, h = blocks[-1]["rect"]
            px = x + w + 30
        else:
            px = cx + 30
        return (min(px, cx + cw - 40), cy + ch // 4)

    def canvases(self):
        """Signature of the three canvases and the user toolbox."""
        return tuple(signature(self.blocks(n)) for n in self.CANVASES + ("user",))

    def layouts(self):
        return tuple(layout(self.blocks(n)) for n in self.CANVASES + ("user",))

    def undo_names(self):
        return list(self.data["undo"])

    def redo_names(self):
        return list(self.data["redo"])


class App:
    def __init__(self, binary, shots, name, log_dir, env=None):
        self.binary = binary
        self.shots = shots
        self.name = name
        self.socket_path = os.path.join(tempfile.mkdtemp(prefix="ptprobe"), "probe")
        # The scenario's own environment (a screen scale, a colour scheme, another X screen) reaches
        # the program and the tools that drive and photograph it alike.
        self.env = dict(os.environ)
        self.env.update(env or {})
        env = dict(self.env)
        env["PT_PROBE_SOCKET"] = self.socket_path
        env["QT_QPA_PLATFORM"] = "wayland" if WAYLAND else "xcb"
        self.origin = (0, 0)
        self.pointer = None
        self.err_path = os.path.join(log_dir, f"{name}.err")
        self.err = open(self.err_path, "w")
        self.proc = subprocess.Popen([binary], env=env, stdout=self.err, stderr=self.err,
                                     stdin=subprocess.DEVNULL)
        self.sock = None
        self.buffer = b""
        self._connect()
        self.window_id = None
        self._focus()

    # --- Talking to the probe -------------------------------------------------------------------
    def _connect(self):
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise Failure(f"the program exited at start ({self.proc.returncode})")
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.socket_path)
                self.sock = s
                break
            except OSError:
                time.sleep(0.1)
        expect(self.sock is not None, "the program's probe did not answer within 60 s")
        # Wait until the window is on screen and laid out.
        deadline = time.time() + 60
        while time.time() < deadline:
            st = self.state()
            if st.data.get("containers") and st["window"] and st["window"][2] > 0 and not st["busy"]:
                return
            time.sleep(0.1)
        raise Failure("the window did not come up")

    def request(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise Failure("the program closed the probe (crashed?)")
            self.buffer += chunk
        answer, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(answer)

    def state(self):
        data = self.request("state")
        # The probe speaks in Qt's points; the pointer and the screenshots in the screen's pixels.
        ratio = data.get("devicePixelRatio") or float(self.env.get("QT_SCALE_FACTOR") or 1)
        if ratio != 1:
            scale_rects(data, ratio)
        if self.origin != (0, 0):
            shift_rects(data, self.origin)
        return State(data)

    def project_sha1(self):
        return self.request("project")["sha1"]

    def settled(self, timeout=10.0):
        """The state once no drag and no animation has been under way for a moment."""
        deadline = time.time() + timeout
        quiet = 0
        while time.time() < deadline:
            st = self.state()
            quiet = quiet + 1 if not st["busy"] else 0
            if quiet >= 3:
                return st
            time.sleep(0.05)
        raise Failure("the window did not come to rest within %.0f s" % timeout)

    # --- Input ----------------------------------------------------------------------------------
    def _focus(self):
        if WAYLAND:
            return self._focus_wayland()
        out = subprocess.run([XDOTOOL, "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid)],
                             capture_output=True, text=True, timeout=30, env=self.env).stdout.split()
        if out:
            self.window_id = out[-1]
            subprocess.run([XDOTOOL, "windowfocus", "--sync", self.window_id], timeout=10,
                           stderr=subprocess.DEVNULL, env=self.env)

    def _focus_wayland(self):
        """Finds the window in sway's tree by the program's pid: its content's place on the output
        becomes the origin of the probe's rectangles. Starts the virtual pointer."""
        deadline = time.time() + 30
        node = None
        while node is None and time.time() < deadline:
            tree = json.loads(subprocess.run(["swaymsg", "-r", "-t", "get_tree"], capture_output=True,
                                             text=True, timeout=10, check=True).stdout)
            node = find_node(tree, self.proc.pid)
            if node is None:
                time.sleep(0.1)
        expect(node is not None, "the window did not appear in sway's tree")
        subprocess.run(["swaymsg", f"[pid={self.proc.pid}]", "focus"], capture_output=True, timeout=10)
        self.origin = (node["rect"]["x"] + node["window_rect"]["x"], node["rect"]["y"] + node["window_rect"]["y"])
        if self.pointer:
            return
        w, h = os.environ.get("PT_WL_OUTPUT", "1280x1024").split("x")
        self.pointer = subprocess.Popen([os.environ["PT_WL_POINTER"], w, h], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self._pointer("sync", wait=True)

    def _pointer(self, command, wait=False):
        """One command to the virtual pointer; with wait, returns once the compositor has handled
        everything sent so far (as xdotool's --sync)."""
        try:
            self.pointer.stdin.write(command + "\n")
            if wait:
                self.pointer.stdin.write("sync\n")
            self.pointer.stdin.flush()
            if wait:
                expect(self.pointer.stdout.readline() == "ok\n", "the virtual pointer did not answer")
        except BrokenPipeError:
            raise Failure(f"the virtual pointer ended ({self.pointer.wait()})")

    def xdo(self, *args):
        """An xdotool command; under Wayland the ones the scenarios use are done by the virtual
        pointer, the virtual keyboard (the keys in EVDEV, also held: keydown, keyup) and wtype."""
        if not WAYLAND:
            args = list(map(str, args))
            # xdotool moves the pointer on the screen it is on unless told; the program may be on another.
            screen = self.env.get("DISPLAY", "").rpartition(".")[2] if "." in self.env.get("DISPLAY", "") else ""
            if args[0] == "mousemove" and screen:
                args[1:1] = ["--screen", screen]
            subprocess.run([XDOTOOL, *args], check=True, timeout=30, env=self.env)
            return
        args = list(map(str, args))
        command = args.pop(0)
        sync = "--sync" in args
        args = [a for a in args if not a.startswith("--")]
        if command == "mousemove":
            self._pointer(f"move {args[0]} {args[1]}", wait=sync)
        elif command in ("mousedown", "mouseup") and args == ["1"]:
            self._pointer("down" if command == "mousedown" else "up", wait=True)
        elif command == "click" and args == ["1"]:
            self._pointer("down")
            self._pointer("up", wait=True)
        elif command in ("keydown", "keyup"):
            Keyboard.send(args, command == "keydown")
        elif command == "key":
            for combo in args:
                *mods, key = combo.split("+")
                if not mods and key in ("shift", "ctrl", "alt", "super"):
                    mods, key = [key], None
                if all(k in EVDEV for k in mods + [key] if k):
                    pressed = mods + ([key] if key else [])
                    Keyboard.send(pressed, True)
                    Keyboard.send(pressed[::-1], False)
                    continue
                line = ["wtype"]
                for m in mods:
                    line += ["-M", m]
                if key:
                    line += ["-k", key]
                for m in reversed(mods):
                    line += ["-m", m]
                subprocess.run(line, check=True, timeout=30)
        elif command == "type":
            subprocess.run(["wtype", "--", " ".join(args)], check=True, timeout=30)
        else:
            raise Failure(f"xdotool {command} {' '.join(args)} has no Wayland counterpart here")

    def move(self, p):
        self.xdo("mousemove", p[0], p[1])

    def key(self, keys):
        if WAYLAND:
            # A key for a window without the keyboard focus reaches no one (a sheet has it, when up).
            wait_for(self, lambda st: st.data.get("active") or st["activeModal"] is not None, 5,
                     f"the window has no keyboard focus for {keys}")
        self.xdo("key", "--clearmodifiers", keys)

    def click(self, p):
        self.xdo("mousemove", "--sync", p[0], p[1])
        time.sleep(0.05)
        self.xdo("click", 1)

    def drag(self, start, end, steps=12, step_delay=0.02, rest=0.0, modifier=None, escape=None,
             via=None, release=True, release_delay=0.02):
        """Presses at start, moves in steps (step_delay seconds apart) to end (through via, when
        given), rests there for rest seconds and releases. modifier ("ctrl", "shift") is held from
        before the press to after the release. escape: None, "early" (Escape after the first few
        moves, the pointer still travelling) or "late" (Escape at end, after the rest), then the
        release."""
        self.xdo("mousemove", "--sync", start[0], start[1])
        time.sleep(0.15)
        if modifier:
            expect(not WAYLAND, "a key held through a drag needs X11")
            self.xdo("keydown", modifier)
        self.xdo("mousedown", 1)
        time.sleep(0.05)
        points = [start] + ([via] if via else []) + [end]
        path = []
        for a, b in zip(points, points[1:]):
            for i in range(1, steps + 1):
                path.append((a[0] + (b[0] - a[0]) * i // steps, a[1] + (b[1] - a[1]) * i // steps))
        # A few pixels first, so that the press becomes a drag where it started.
        path = [(start[0] + 3, start[1]), (start[0] + 6, start[1]), (start[0] + 10, start[1])] + path
        for n, p in enumerate(path):
            self.move(p)
            time.sleep(step_delay)
            if escape == "early" and n == len(path) // 2:
                self.xdo("key", "Escape")
                break
        if rest:
            time.sleep(rest)
        if escape == "late":
            self.xdo("key", "Escape")
        if release:
            time.sleep(release_delay)
            self.xdo("mouseup", 1)
        if modifier:
            self.xdo("keyup", modifier)

    def undo(self):
        self.key("ctrl+z")
        return self.settled()

    def redo(self):
        self.key("ctrl+shift+z")
        return self.settled()

    # --- Records --------------------------------------------------------------------------------
    def shot(self, label):
        path = os.path.join(self.shots, f"{self.name}-{label}.png")
        command = ["grim", path] if WAYLAND else ["import", "-window", "root", path]
        subprocess.run(command, check=False, timeout=30, stderr=subprocess.DEVNULL, env=self.env)
        return path

    def close(self):
        """Stops the program; answers its error output."""
        alive = self.proc.poll() is None
        if WAYLAND:
            Keyboard.let_go()
        if self.pointer:
            self.pointer.stdin.close()
            self.pointer.wait(timeout=10)
        if self.sock:
            self.sock.close()
        if alive:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.err.close()
        with open(self.err_path, errors="replace") as f:
            text = f.read()
        return alive, text


def shift_rects(o, origin):
    """Moves every rectangle in a probe answer by origin."""
    if isinstance(o, dict):
        for k, v in o.items():
            if k in RECT_KEYS and isinstance(v, list) and len(v) == 4:
                o[k] = [v[0] + origin[0], v[1] + origin[1], v[2], v[3]]
            else:
                shift_rects(v, origin)
    elif isinstance(o, list):
        for v in o:
            shift_rects(v, origin)


def scale_rects(o, ratio):
    """Turns every rectangle in a probe answer from points into pixels."""
    if isinstance(o, dict):
        for k, v in o.items():
            if k in RECT_KEYS and isinstance(v, list) and len(v) == 4:
                o[k] = [int(round(c * ratio)) for c in v]
            else:
                scale_rects(v, ratio)
    elif isinstance(o, list):
        for v in o:
            scale_rects(v, ratio)


def find_node(node, pid):
    """The window of process pid in sway's tree."""
    if node.get("pid") == pid:
        return node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = find_node(child, pid)
        if found:
            return found
    return None


SCENARIOS = []


def scenario(name, env=None):
    """Registers a scenario; env: variables added to the program's environment (and the tools')."""
    def register(function):
        function.env = env or {}
        SCENARIOS.append((name, function))
        return function
    return register


def run(binary, shots, only=None):
    """Runs the chosen scenarios once each. A scenario that fails only sometimes shows a fault (a
    race, a timing assumption): it is found, never run again until it passes."""
    os.makedirs(shots, exist_ok=True)
    chosen = [(n, f) for n, f in SCENARIOS if not only or any(o in n for o in only)]
    failed = run_scenarios(binary, shots, chosen)
    if failed:
        print(f"failed: {', '.join(failed)}", flush=True)
    print(f"{len(chosen) - len(failed)} of {len(chosen)} scenarios passed", flush=True)
    return 1 if failed else 0


def run_scenarios(binary, shots, chosen):
    failed = []
    for name, function in chosen:
        started = time.time()
        app = None
        message = None
        try:
            app = App(binary, shots, name, shots, getattr(function, "env", None))
            function(app)
        except Failure as e:
            message = str(e)
        except Exception as e:  # a harness fault fails the scenario, not the whole run
            message = f"{type(e).__name__}: {e}"
        if app is not None:
            if message:
                app.shot("failed")
            alive, err = app.close()
            if not alive and not message:
                message = f"the program ended during the scenario ({app.proc.returncode})"
            for marker in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
                if marker in err and not message:
                    message = f"sanitizer report: {marker}"
            lines = [l for l in err.splitlines() if "XDG_RUNTIME_DIR" not in l]
            if message and lines:
                sys.stdout.write("   program output:\n" + "".join("     " + l + "\n" for l in lines[-30:]))
        status = "ok" if not message else "FAILED: " + message
        print(f"{name}: {status} ({time.time() - started:.1f} s)", flush=True)
        if message:
            failed.append(name)
    return failed
