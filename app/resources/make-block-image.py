#!/usr/bin/env python3
"""Writes images/block.png, the background stretched under every block: a pale, slightly warm
surface, lighter at the top, with a faint grain, so that block colours drawn over it read clearly."""
import os, random, struct, zlib

W = H = 128
rng = random.Random(7)  # the same grain on every run
rows = []
for y in range(H):
    t = y / (H - 1)  # 0 at the top, 1 at the bottom
    row = bytearray([0])  # filter: none
    for x in range(W):
        base = 0.975 - 0.075 * t
        # a soft sheen along the top edge and a faint shade along the bottom
        if y < 3:
            base += 0.02 * (3 - y) / 3
        if y > H - 4:
            base -= 0.02 * (y - (H - 4)) / 3
        grain = (rng.random() - 0.5) * 0.018
        v = max(0.0, min(1.0, base + grain))
        r, g, b = v, v * 0.99, v * 0.965
        row += bytes([round(r * 255), round(g * 255), round(b * 255), 255])
    rows.append(bytes(row))

def chunk(kind, data):
    c = struct.pack(">I", len(data)) + kind + data
    return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images", "block.png")
with open(out, "wb") as f:
    f.write(png)
