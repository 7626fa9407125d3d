#!/usr/bin/env python3
"""Helpers of the real-host stage (scripts/test.d/plugin-host.sh).

  state DIR            writes a sine project (320 Hz, 2 s) into DIR/sine.pebbletone and a saved
                       plugin state for jalv (-l DIR/state) that carries the project's bytes and path
  pitches WAV KEY...   checks that the recording holds one tone for each key (in any order, as the
                       sequencer's loop may start anywhere), each within 1 cent of its pitch at
                       A4 = 440 Hz; prints what it measured
"""
import array
import base64
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "data"))
from keyed_archive_interop import BLOCK, UID, Archive  # noqa: E402

PLUGIN = "https://pebbletone.org/lv2/pebbletone"
UPPER, LOWER = 2, 3


def sine_project():
    a = Archive()

    def block(kind, left, right, position, width):
        return a.obj((kind, "PTCurveBlock") + BLOCK, width=width, minWidth=20.0, flipped=False,
                     resizable=True, position=position, leftValue=left, rightValue=right)

    wave = [block("PTSineBlock", 0.0, 1.0, UPPER, 25.0), block("PTSineBlock", 1.0, 0.0, UPPER, 25.0),
            block("PTSineBlock", 0.0, 1.0, LOWER, 25.0), block("PTSineBlock", 1.0, 0.0, LOWER, 25.0)]
    loudness = [block("PTLineBlock", 0.8, 0.8, UPPER, 100.0)]
    return a.finish({"waveFormBlocks": a.array(wave), "amplitudeBlocks": a.array(loudness),
                     "duration": 2.0, "frequency": 2.0, "resultBlock": UID(0),
                     "toolboxBlocks": a.array([])})


def write_state(folder):
    project = sine_project()
    path = os.path.join(folder, "sine.pebbletone")
    with open(path, "wb") as f:
        f.write(project)
    state = os.path.join(folder, "state")
    os.makedirs(state, exist_ok=True)
    with open(os.path.join(state, "manifest.ttl"), "w") as f:
        f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                "<state.ttl> a pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\trdfs:seeAlso <state.ttl> .\n"
                % PLUGIN)
    data = base64.b64encode(project).decode()
    with open(os.path.join(state, "state.ttl"), "w") as f:
        f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n"
                "<> a pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\tstate:state [\n"
                "\t\t<%s#project> <file://%s> ;\n"
                "\t\t<%s#projectData> \"%s\"^^xsd:base64Binary\n\t] .\n"
                % (PLUGIN, PLUGIN, path, PLUGIN, data))


def read_wav(path):
    import wave
    with wave.open(path, "rb") as w:
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        raw = w.readframes(w.getnframes())
    kinds = {2: "h", 4: "i"}
    if width not in kinds:
        raise SystemExit("%s: %d-byte samples" % (path, width))
    samples = array.array(kinds[width], raw)
    if sys.byteorder != "little":
        samples.byteswap()
    scale = float(2 ** (8 * width - 1))
    return rate, [v / scale for v in samples[::channels]]


def tones(signal, rate):
    """The stretches where something sounds, as (start, end) sample indices."""
    hop = rate // 100
    found, start = [], None
    for i in range(0, len(signal) - hop + 1, hop):
        on = max(abs(v) for v in signal[i:i + hop]) > 0.05
        if on and start is None:
            start = i
        elif not on and start is not None:
            found.append((start, i))
            start = None
    return found


def frequency(s, rate):
    """From the rising zero crossings, each placed between its two samples; intervals broken by a
    lost JACK cycle (far from the usual period) are left out rather than smeared into the mean."""
    t = [i + s[i] / (s[i] - s[i + 1]) for i in range(len(s) - 1) if s[i] < 0 <= s[i + 1]]
    intervals = [b - a for a, b in zip(t, t[1:])]
    if len(intervals) < 10:
        return 0.0
    median = statistics.median(intervals)
    kept = [d for d in intervals if abs(d - median) < 0.01 * median]
    return rate * len(kept) / sum(kept)


def check_pitches(path, keys):
    rate, signal = read_wav(path)
    # Whole tones only: one cut by the recording's start or end is not measured.
    found = [(a, b) for a, b in tones(signal, rate) if a > 0 and b - a >= rate // 5]
    margin = rate // 20  # leaves out the note's start and its release
    measured = [frequency(signal[a + margin:b - margin], rate) for a, b in found]
    targets = [440.0 * 2 ** ((k - 69) / 12) for k in keys]
    print("measured: %s Hz; expected: %s Hz" % (", ".join("%.3f" % f for f in measured),
                                                 ", ".join("%.3f" % f for f in targets)))
    ok = True
    for target in targets:
        if not any(f > 0 and abs(1200 * math.log2(f / target)) < 1.0 for f in measured):
            print("no tone within 1 cent of %.3f Hz" % target)
            ok = False
    return ok


def main():
    mode = sys.argv[1]
    if mode == "state":
        write_state(sys.argv[2])
    elif mode == "pitches":
        sys.exit(0 if check_pitches(sys.argv[2], [int(k) for k in sys.argv[3:]]) else 1)
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
