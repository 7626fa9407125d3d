"""Every screen and colour scheme: the same window at scale 1, 1.5 and 2 (QT_SCALE_FACTOR) and with
a dark palette (PEBBLETONE_COLOR_SCHEME=dark), photographed after a sound is made and kept in My
blocks and while a rubber band selects blocks. The screenshots themselves are judged too: blocks
that stand side by side meet without a seam of canvas between them, the kept sound shows its right
edge, and the canvas follows the colour scheme. The scaled windows go on the display's large second
screen (the private desktop's screen 1), since at scale 2 the window is larger than screen 0.

Screenshots: screens-<variant>-kept.png and screens-<variant>-band.png beside the suite's others;
scripts/test.d/window-xvfb.sh puts them side by side in screens-montage.png and screens-detail.png.
Each scenario first widens a block by its tab, so that at 1.5 the blocks' edges fall between
pixels."""

import os
import subprocess

from pointer import expect, scenario, wait_for
from scenarios_variations import create_sound


def large_screen():
    display = os.environ.get("DISPLAY", ":0")
    return display.split(".")[0] + ".1"


class Picture:
    """A screenshot's pixels (read through ImageMagick as a PPM)."""

    def __init__(self, path):
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                              timeout=60).stdout
        fields = []
        at = 0
        while len(fields) < 4:  # P6, width, height, maximum, each after white space
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:]

    def rgb(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


def lightness(c):
    return (max(c) + min(c)) / 2


def seams(picture, s, canvas, face):
    """Places between neighbouring blocks of a canvas (same position, touching) where the canvas's
    face shows through: the pixel columns around each join, at a quarter and at three quarters of
    the blocks' height."""
    found = []
    blocks = s.blocks(canvas)
    for a, b in zip(blocks, blocks[1:]):
        if a["position"] != b["position"]:
            continue
        ax, ay, aw, ah = a["rect"]
        bx, by, bw, bh = b["rect"]
        if abs(ax + aw - bx) > 1 or ah != bh:
            continue
        for fy in (0.25, 0.75):
            y = int(by + bh * fy)
            for x in range(bx - 2, bx + 2):
                if picture.rgb(x, y) == face:
                    found.append((x, y))
    return found


def screens(app, variant, dark=False):
    # The wave's first block made wider by its tab, by a pointer move of an odd number of pixels: at
    # a fractional scale its width, and the place of every block after it, falls between pixels.
    s = app.settled()
    x, y, w, h = s.block_rect("waveForm", 0)
    before = s.blocks("waveForm")[0]["width"]
    grip = (x + w - max(2, int(3 * s.data.get("devicePixelRatio", 1))), y + h // 2)
    app.drag(grip, (grip[0] + 7, grip[1]), steps=7, rest=0.2)
    s = app.settled()
    expect(s.blocks("waveForm")[0]["width"] > before, f"the tab widened the block ({before} -> "
                                                      f"{s.blocks('waveForm')[0]['width']})")
    s = create_sound(app, line=5)  # a rising loudness: the sound's picture climbs to its right edge
    cx, cy, cw, ch = s.container("user")["visible"]
    app.drag(s.block("result", 0), (cx + cw // 2, cy + ch // 2), rest=0.5)
    wait_for(app, lambda st: len(st.blocks("user")) == 1 and not st["busy"], 10, "the sound is kept in My blocks")
    s = app.settled()
    picture = Picture(app.shot("kept"))
    ratio = s.data.get("devicePixelRatio", 1)

    # The canvas's face, just inside its top left corner, below the rounded edge.
    wx, wy, ww, wh = s.container("waveForm")["visible"]
    face = picture.rgb(wx + int(12 * ratio), wy + int(3 * ratio))
    expect((lightness(face) < 80) == dark,
           f"the canvas face {face} is {'dark' if dark else 'light'} as the colour scheme")
    for canvas in ("waveForm", "amplitude", "frequency"):
        found = seams(picture, s, canvas, face)
        expect(not found, f"the canvas shows between blocks of {canvas} at {found[:6]} (scale {ratio})")

    # The kept sound lies within My blocks, and its right outline shows in its last pixel columns.
    x, y, w, h = s.block_rect("user", 0)
    expect(x >= cx and x + w <= cx + cw, f"the kept sound {(x, y, w, h)} lies within My blocks {(cx, cy, cw, ch)}")
    column = [lightness(picture.rgb(x + w - 1 - d, y + h // 2)) for d in range(int(ratio + 0.5))]
    expect(min(column) < 60, f"the kept sound's right edge shows (lightness {column} at x {x + w - 1})")

    # A rubber band from the empty part of the loudness canvas back over its block, photographed
    # while it is drawn; the block it touches is selected when it ends.
    bx, by, bw, bh = s.block_rect("amplitude", 0)
    ax, ay, aw, ah = s.container("amplitude")["visible"]
    start = (min(bx + bw + int(40 * ratio), ax + aw - 10), ay + int(4 * ratio))
    end = (bx + bw // 2, by + bh // 2)
    app.drag(start, end, release=False)
    app.shot("band")
    app.xdo("mouseup", 1)
    s = app.settled()
    expect(s.blocks("amplitude")[0].get("selected"), "the rubber band selected the block it touched")


@scenario("screens-scale-1")
def _(app):
    screens(app, "scale-1")


@scenario("screens-scale-1.5", env={"QT_SCALE_FACTOR": "1.5", "DISPLAY": large_screen()})
def _(app):
    screens(app, "scale-1.5")


@scenario("screens-scale-2", env={"QT_SCALE_FACTOR": "2", "DISPLAY": large_screen()})
def _(app):
    screens(app, "scale-2")


@scenario("screens-dark", env={"PEBBLETONE_COLOR_SCHEME": "dark"})
def _(app):
    screens(app, "dark", dark=True)


@scenario("screens-dark-scale-2",
          env={"PEBBLETONE_COLOR_SCHEME": "dark", "QT_SCALE_FACTOR": "2", "DISPLAY": large_screen()})
def _(app):
    screens(app, "dark-scale-2", dark=True)
