"""Driving the real program with a real pointer: the harness of the window suite.

Each scenario starts a fresh pebbletone-probed (a new untitled window) on the X display in $DISPLAY,
moves the pointer and presses keys with xdotool, and judges the outcome from the program's state,
which the probe inside the program answers over a local socket (see app/tools/TestProbe.cpp).
Screenshots go to $PT_WINDOW_SHOTS/<scenario>-<label>.png.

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
    def __init__(self, binary, shots, name, log_dir):
        self.binary = binary
        self.shots = shots
        self.name = name
        self.socket_path = os.path.join(tempfile.mkdtemp(prefix="ptprobe"), "probe")
        env = dict(os.environ)
        env["PT_PROBE_SOCKET"] = self.socket_path
        env["QT_QPA_PLATFORM"] = "xcb"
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
        return State(self.request("state"))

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
        out = subprocess.run([XDOTOOL, "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid)],
                             capture_output=True, text=True, timeout=30).stdout.split()
        if out:
            self.window_id = out[-1]
            subprocess.run([XDOTOOL, "windowfocus", "--sync", self.window_id], timeout=10,
                           stderr=subprocess.DEVNULL)

    def xdo(self, *args):
        subprocess.run([XDOTOOL, *map(str, args)], check=True, timeout=30)

    def move(self, p):
        self.xdo("mousemove", p[0], p[1])

    def key(self, keys):
        self.xdo("key", "--clearmodifiers", keys)

    def click(self, p):
        self.xdo("mousemove", "--sync", p[0], p[1])
        time.sleep(0.05)
        self.xdo("click", 1)

    def drag(self, start, end, steps=12, step_delay=0.02, rest=0.0, modifier=None, escape=None,
             via=None, release=True):
        """Presses at start, moves in steps (step_delay seconds apart) to end (through via, when
        given), rests there for rest seconds and releases. modifier ("ctrl", "shift") is held from
        before the press to after the release. escape: None, "early" (Escape after the first few
        moves, the pointer still travelling) or "late" (Escape at end, after the rest), then the
        release."""
        self.xdo("mousemove", "--sync", start[0], start[1])
        time.sleep(0.15)
        if modifier:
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
            time.sleep(0.02)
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
        subprocess.run(["import", "-window", "root", path], check=False, timeout=30,
                       stderr=subprocess.DEVNULL)
        return path

    def close(self):
        """Stops the program; answers its error output."""
        alive = self.proc.poll() is None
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


SCENARIOS = []


def scenario(name):
    def register(function):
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
            app = App(binary, shots, name, shots)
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
