#!/usr/bin/env python3
"""Writes sounds/trash.wav, the short sound played when blocks are dropped on the trash: a soft
paper crumple (bursts of filtered noise) over a falling swish, 0.35 s, mono, 16-bit, 44100 Hz.
The same file on every run (its own random generator with a fixed start)."""
import math, os, random, struct

RATE = 44100
LENGTH = int(0.35 * RATE)
rng = random.Random(11)

samples = []
low = 0.0
# crinkles: short bursts at irregular moments, louder early on
bursts = sorted(rng.uniform(0.0, 0.28) for _ in range(14))
phase = 0.0
for n in range(LENGTH):
    t = n / RATE
    noise = rng.uniform(-1.0, 1.0)
    # the noise softened by a low-pass, so it sounds like paper, not hiss
    low += 0.35 * (noise - low)
    crinkle = 0.0
    for b in bursts:
        if b <= t < b + 0.02:
            crinkle += math.exp(-(t - b) / 0.004) * (1.0 - b / 0.4)
    swish_env = math.sin(math.pi * min(1.0, t / 0.35)) ** 2
    freq = 900.0 * (1.0 - 0.7 * t / 0.35)
    phase += 2 * math.pi * freq / RATE
    swish = 0.12 * swish_env * math.sin(phase) * (0.6 + 0.4 * noise)
    fade = min(1.0, (0.35 - t) / 0.05)  # no click at the end
    s = (0.55 * crinkle * low + swish + 0.05 * swish_env * noise) * fade
    samples.append(max(-1.0, min(1.0, s)))

peak = max(abs(s) for s in samples) or 1.0
data = b"".join(struct.pack("<h", int(round(s / peak * 0.7 * 32767))) for s in samples)
here = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.path.join(here, "sounds"), exist_ok=True)
with open(os.path.join(here, "sounds", "trash.wav"), "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16))
    f.write(b"data" + struct.pack("<I", len(data)) + data)
