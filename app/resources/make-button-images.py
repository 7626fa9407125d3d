#!/usr/bin/env python3
"""Writes images/play.png, images/stop.png and images/save.png, the sound block's button images: a
dark play triangle, the square the play button shows while the sound plays, and a dark arrow
pointing down into a tray. 32 x 32 pixels (shown at 14 points, so they
stay sharp on HiDPI screens), drawn from polygons with 8 x 8 supersampling for smooth edges."""
import os, struct, zlib

N = 32
SS = 8
INK = (0x2b, 0x2f, 0x36)


def inside(poly, x, y):
    """Even-odd rule."""
    c = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            c = not c
        j = i
    return c


def render(polys):
    rows = []
    for py in range(N):
        row = bytearray([0])
        for px in range(N):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    if any(inside(p, x, y) for p in polys):
                        hits += 1
            a = round(255 * hits / (SS * SS))
            row += bytes([*INK, a])
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
    return out + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")


play = [[(9, 5), (27, 16), (9, 27)]]
stop = [[(8, 8), (24, 8), (24, 24), (8, 24)]]
save = [
    # the arrow: shaft and head
    [(13, 3), (19, 3), (19, 13), (24, 13), (16, 21), (8, 13), (13, 13)],
    # the tray: a U shape
    [(3, 17), (7, 17), (7, 25), (25, 25), (25, 17), (29, 17), (29, 29), (3, 29)],
]

here = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.path.join(here, "images"), exist_ok=True)
for name, polys in (("play", play), ("stop", stop), ("save", save)):
    with open(os.path.join(here, "images", name + ".png"), "wb") as f:
        f.write(png(render(polys)))
