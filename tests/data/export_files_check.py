#!/usr/bin/python3
"""Checks files written by pebbletone-render with export options, using readers and measurements
other than the program's own: soxi and sox, mediainfo, Python's wave and aifc modules, soundfile
(libsndfile's strict reader), the WAV header read byte by byte, an ITU-R BS.1770-4 loudness meter
written here, and sox's oversampling for the true peak.

usage: export_files_check.py RENDER PROJECT_DIR OUT_DIR
PROJECT_DIR holds tone, quiet, loud, short, faint, hit and rich .pebbletone projects (see the
calling test): tone is a 452 Hz sine of 1 s at amplitude 0.5, quiet the same at 0.05, loud at 1.0,
short 0.2 s, faint at 0.0002 (below the loudness gate), hit a 350.9 ms sound that dies away, rich a
harsh mix of every kind of block. Prints one line per failure; exit status 1 if any.
"""
import json
import math
import os
import struct
import subprocess
import sys
import warnings
import wave

import numpy as np
import soundfile

RENDER, PROJECTS, OUT = sys.argv[1:4]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, flush=True)


def project(name):
    return os.path.join(PROJECTS, name + ".pebbletone")


def render(name, proj, options):
    path = os.path.join(OUT, name)
    run = subprocess.run([RENDER, project(proj), path] + options, capture_output=True, text=True)
    if run.returncode != 0:
        fail("%s: pebbletone-render %s exited %d: %s" % (name, " ".join(options), run.returncode, run.stderr))
        return None
    return path


def soxi(path, flag):
    return subprocess.run(["soxi", flag, path], capture_output=True, text=True, check=True).stdout.strip()


def read(path):
    data, rate = soundfile.read(path, dtype="float64", always_2d=True)
    return data, rate


# ---- header fields --------------------------------------------------------------------------------

def check_wav_header(name, path, channels, rate, bits, frames, is_float):
    raw = open(path, "rb").read()
    if raw[0:4] != b"RIFF" or raw[8:12] != b"WAVE":
        return fail(name + ": not a RIFF WAVE file")
    if struct.unpack("<I", raw[4:8])[0] != len(raw) - 8:
        fail(name + ": RIFF size %d, file holds %d" % (struct.unpack("<I", raw[4:8])[0], len(raw) - 8))
    pos, fmt, data_size, fmt_at, fmt_size, has_fact = 12, None, None, 0, 0, False
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        if cid == b"fact":
            has_fact = True
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", raw[pos + 8:pos + 24])
            fmt_at, fmt_size = pos, size
        elif cid == b"data":
            data_size = size
        pos += 8 + size + (size & 1)
    if fmt is None or data_size is None:
        return fail(name + ": no fmt or data chunk")
    tag, ch, sr, byte_rate, align, bps = fmt
    if is_float:
        # Non-PCM data: the fmt chunk carries the size of its extension (cbSize), and a fact chunk.
        if fmt_size < 18 or struct.unpack("<H", raw[fmt_at + 24:fmt_at + 26])[0] != fmt_size - 18:
            fail(name + ": fmt chunk of %d bytes without a matching extension size" % fmt_size)
        if not has_fact:
            fail(name + ": no fact chunk")
        warned = subprocess.run(["soxi", path], capture_output=True, text=True).stderr
        if warned.strip():
            fail(name + ": soxi warns: " + warned.strip())
    want_tag = 3 if is_float else 1
    if tag not in (want_tag, 0xFFFE):
        fail(name + ": format tag %d, want %d" % (tag, want_tag))
    if (ch, sr, bps) != (channels, rate, bits):
        fail(name + ": fmt says %d ch, %d Hz, %d bits; want %d, %d, %d" % (ch, sr, bps, channels, rate, bits))
    if align != ch * bits // 8 or byte_rate != sr * align:
        fail(name + ": block align %d / byte rate %d do not follow from the format" % (align, byte_rate))
    if data_size != frames * align:
        fail(name + ": data chunk of %d bytes, want %d" % (data_size, frames * align))
    if not is_float:
        # Python's wave module reads integer PCM only, and strictly.
        with wave.open(path, "rb") as w:
            got = (w.getnchannels(), w.getsampwidth() * 8, w.getframerate(), w.getnframes())
            if got != (channels, bits, rate, frames):
                fail(name + ": wave module reads %s, want %s" % (got, (channels, bits, rate, frames)))


def check_aiff_header(name, path, channels, rate, bits, frames):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import aifc
        with aifc.open(path, "rb") as a:
            got = (a.getnchannels(), a.getsampwidth() * 8, a.getframerate(), a.getnframes())
    if got != (channels, bits, rate, frames):
        fail(name + ": aifc module reads %s, want %s" % (got, (channels, bits, rate, frames)))


# (file, project, options, rate, channels, soundfile subtype or None for lossy, bits shown by soxi)
FORMAT_CASES = [
    ("default.wav", "tone", [], 44100, 1, "PCM_32", 32),
    ("stereo16.wav", "tone", ["--rate", "48000", "--channels", "2", "--bits", "16"], 48000, 2, "PCM_16", 16),
    ("u8.wav", "tone", ["--rate", "22050", "--bits", "8"], 22050, 1, "PCM_U8", 8),
    ("float96.wav", "tone", ["--rate", "96000", "--float"], 96000, 1, "FLOAT", 32),
    ("double8k.wav", "tone", ["--rate", "8000", "--bits", "64", "--channels", "stereo"], 8000, 2, "DOUBLE", 64),
    ("int24.aiff", "tone", ["--rate", "32000", "--channels", "2", "--bits", "24"], 32000, 2, "PCM_24", 24),
    ("int16.aiff", "tone", ["--rate", "88200", "--bits", "16"], 88200, 1, "PCM_16", 16),
    ("hi.flac", "tone", ["--rate", "192000", "--bits", "16", "--channels", "2"], 192000, 2, "PCM_16", 16),
    ("lo.flac", "tone", ["--rate", "11025"], 11025, 1, "PCM_24", 24),
    ("stereo.mp3", "tone", ["--rate", "48000", "--channels", "2"], 48000, 2, None, None),
    ("low.opus", "tone", ["--rate", "24000"], 24000, 1, None, None),
    ("high.ogg", "tone", ["--rate", "96000", "--channels", "2"], 96000, 2, None, None),
]


def check_formats():
    for name, proj, options, rate, channels, subtype, bits in FORMAT_CASES:
        path = render(name, proj, options)
        if not path:
            continue
        frames = rate  # one second
        if subtype is None:
            # Lossy codecs: rate and channels (sox here reads MP3 and Vorbis, not Opus); the length
            # within a codec frame of padding.
            info = soundfile.info(path)
            if (info.samplerate, info.channels) != (rate, channels) or abs(info.frames - frames) > rate // 20:
                fail("%s: soundfile reads %s" % (name, (info.samplerate, info.channels, info.frames)))
            if not name.endswith(".opus") and (int(soxi(path, "-r")), int(soxi(path, "-c"))) != (rate, channels):
                fail("%s: soxi says %s Hz, %s channels" % (name, soxi(path, "-r"), soxi(path, "-c")))
            continue
        if int(soxi(path, "-r")) != rate or int(soxi(path, "-c")) != channels:
            fail("%s: soxi says %s Hz, %s channels" % (name, soxi(path, "-r"), soxi(path, "-c")))
        if int(soxi(path, "-b")) != bits or int(soxi(path, "-s")) != frames:
            fail("%s: soxi says %s bits, %s samples" % (name, soxi(path, "-b"), soxi(path, "-s")))
        info = soundfile.info(path)
        if (info.samplerate, info.channels, info.subtype, info.frames) != (rate, channels, subtype, frames):
            fail("%s: soundfile reads %s" % (name, (info.samplerate, info.channels, info.subtype, info.frames)))
        if name.endswith(".wav"):
            check_wav_header(name, path, channels, rate, bits, frames, subtype in ("FLOAT", "DOUBLE"))
        elif name.endswith(".aiff"):
            check_aiff_header(name, path, channels, rate, bits, frames)
        data, _ = read(path)
        if channels == 2 and not np.array_equal(data[:, 0], data[:, 1]):
            fail(name + ": the two channels differ")
        # The sound is there at its level (amplitude 0.5), whatever the depth.
        peak = np.max(np.abs(data))
        if abs(peak - 0.5) > (0.02 if bits == 8 else 0.01):
            fail("%s: peak %.4f, want 0.5" % (name, peak))


# ---- pitch --------------------------------------------------------------------------------------

def frequency(path):
    """Frequency from the first and last rising zero crossings, interpolated between samples."""
    data, rate = read(path)
    x = data[:, 0]
    rising = np.nonzero((x[:-1] < 0) & (x[1:] >= 0))[0]
    def at(i):
        return i + x[i] / (x[i] - x[i + 1])
    first, last = at(rising[0]), at(rising[-1])
    return (len(rising) - 1) * rate / (last - first)


def cents(a, b):
    return 1200 * math.log2(a / b)


def check_pitch():
    base = render("pitch44.wav", "tone", ["--bits", "64"])
    if not base:
        return
    f0 = frequency(base)
    if abs(f0 - 452.0) > 0.01:
        fail("44100 Hz tone at %.4f Hz, want 452" % f0)
    for rate in (48000, 96000, 22050, 8000):
        path = render("pitch%d.wav" % rate, "tone", ["--bits", "64", "--rate", str(rate)])
        if path and abs(cents(frequency(path), f0)) > 0.1:
            fail("%d Hz tone %.4f cents from the 44100 Hz one" % (rate, cents(frequency(path), f0)))


# ---- true peak and loudness ------------------------------------------------------------------------

def true_peak_db(path):
    rate = int(soxi(path, "-r"))
    out = subprocess.run(["sox", path, "-n", "rate", "-v", str(4 * rate), "stats"], capture_output=True,
                         text=True, check=True).stderr
    for line in out.splitlines():
        if line.startswith("Pk lev dB"):
            return float(line.split()[3])
    raise RuntimeError("sox stats gave no peak for " + path)


def biquad(x, b, a):
    y = np.empty_like(x)
    x1 = x2 = y1 = y2 = 0.0
    b0, b1, b2 = b
    a1, a2 = a
    for i, v in enumerate(x.tolist()):
        out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, v, y1, out
        y[i] = out
    return y


def k_weighted(x, rate):
    # The pre-filter (high shelf) and RLB high-pass of ITU-R BS.1770-4, for any rate.
    f0, gain, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10 ** (gain / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    stage1 = ((vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0)
    x = biquad(x, stage1, (2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0))
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    return biquad(x, (1.0, -2.0, 1.0), (2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0))


def loudness(path):
    """Integrated loudness (gated 400 ms blocks, 75 % overlap); under 400 ms, the whole sound as one block."""
    data, rate = read(path)
    z = sum(k_weighted(data[:, c].copy(), rate) ** 2 for c in range(data.shape[1]))
    block, step = int(round(0.4 * rate)), int(round(0.1 * rate))
    if len(z) < block:
        return -0.691 + 10 * math.log10(np.mean(z))
    powers = np.array([np.mean(z[s:s + block]) for s in range(0, len(z) - block + 1, step)])
    powers = powers[-0.691 + 10 * np.log10(powers) > -70]
    if len(powers) == 0:
        return -math.inf  # nothing above the gate
    relative = -0.691 + 10 * math.log10(np.mean(powers)) - 10
    powers = powers[-0.691 + 10 * np.log10(powers) > relative]
    return -0.691 + 10 * math.log10(np.mean(powers))


def check_levels():
    # (file, project, options, true-peak ceiling or None, loudness target or None)
    cases = [
        ("peak1.wav", "rich", ["--peak", "-1", "--bits", "24"], -1.0, None),
        ("peak3.flac", "tone", ["--peak", "-3", "--rate", "48000", "--channels", "2"], -3.0, None),
        ("peak12.aiff", "quiet", ["--peak", "-12", "--rate", "32000"], -12.0, None),
        ("lufs16.wav", "rich", ["--lufs", "-16", "--rate", "48000", "--bits", "24"], None, -16.0),
        ("lufs23.wav", "tone", ["--lufs", "-23", "--channels", "2", "--float"], None, -23.0),
        ("lufs20short.flac", "short", ["--lufs", "-20"], None, -20.0),
        ("lufs14quiet.wav", "quiet", ["--lufs", "-14", "--rate", "22050", "--float"], None, -14.0),
    ]
    for name, proj, options, ceiling, target in cases:
        path = render(name, proj, options)
        if not path:
            continue
        peak = true_peak_db(path)
        if ceiling is not None and abs(peak - ceiling) > 0.1:
            fail("%s: true peak %.3f dBFS, want %.1f" % (name, peak, ceiling))
        if target is not None:
            measured = loudness(path)
            if abs(measured - target) > 0.1:
                fail("%s: loudness %.3f LUFS, want %.1f" % (name, measured, target))
            if peak > -1.0 + 0.1:
                fail("%s: true peak %.3f above the default ceiling" % (name, peak))
    # The ceiling wins over a target it cannot reach.
    path = render("ceiling.wav", "rich", ["--lufs", "-5", "--peak", "-6", "--bits", "24"])
    if path:
        peak, measured = true_peak_db(path), loudness(path)
        if abs(peak + 6) > 0.1 or measured > -5.5:
            fail("ceiling.wav: true peak %.3f, loudness %.3f; the ceiling of -6 must hold it" % (peak, measured))


def check_short_loudness():
    # Under 400 ms the whole sound is one block: every sample of it, the attack included.
    for name, proj, target in (("lufs30click.wav", "click", -30.0), ("lufs20hit.wav", "hit", -20.0)):
        path = render(name, proj, ["--lufs", str(target), "--bits", "64"])
        if path:
            measured = loudness(path)
            if abs(measured - target) > 0.01:
                fail("%s: loudness %.3f LUFS, want %.1f" % (name, measured, target))


def check_gate():
    # A sound with no block above -70 LUFS cannot be levelled: written at its own level, a warning
    # naming the file, exit status 3 (0 with --allow-unlevelled).
    plain = render("faint-plain.wav", "faint", ["--float"])
    for options, status in ((["--lufs", "-16", "--float"], 3), (["--lufs", "-16", "--float", "--allow-unlevelled"], 0)):
        path = os.path.join(OUT, "faint.wav")
        run = subprocess.run([RENDER, project("faint"), path] + options, capture_output=True, text=True)
        if run.returncode != status or "faint.wav" not in run.stderr or "warning" not in run.stderr:
            fail("faint %s: exit %d (want %d), %r" % (" ".join(options), run.returncode, status, run.stderr))
        if not os.path.exists(path) or not plain:
            fail("faint: no file written")
            continue
        if loudness(path) > -70 or not np.array_equal(read(path)[0], read(plain)[0]):
            fail("faint: the level changed (%.2f LUFS)" % loudness(path))
    # In a batch the others are levelled and the run ends with 3.
    folder = os.path.join(OUT, "gate")
    os.makedirs(folder, exist_ok=True)
    run = subprocess.run([RENDER, "--lufs", "-16", "--out-dir", folder, project("faint"), project("tone")],
                         capture_output=True, text=True)
    if run.returncode != 3 or abs(loudness(os.path.join(folder, "tone.wav")) + 16) > 0.1:
        fail("gate batch: exit %d, %r" % (run.returncode, run.stderr))


def decoded_true_peak_db(path):
    """The true peak of a lossy file as a reader decodes it (soundfile), oversampled by sox."""
    data, rate = read(path)
    wav = path + ".decoded.wav"
    soundfile.write(wav, data, rate, subtype="DOUBLE")
    return true_peak_db(wav)


def check_lossy_ceiling():
    for name, options in (("ceiling.mp3", ["--peak", "-1"]), ("ceiling.opus", ["--peak", "-1"]),
                          ("ceiling.ogg", ["--peak", "-1"]), ("loud.opus", ["--lufs", "-9"])):
        path = render(name, "rich", options)
        if path:
            peak = decoded_true_peak_db(path)
            if peak > -1.0 + 0.002:
                fail("%s %s: decoded true peak %.3f dBFS, above the ceiling of -1" % (name, " ".join(options), peak))


def check_batch():
    folder = os.path.join(OUT, "batch")
    os.makedirs(folder, exist_ok=True)
    names = ["quiet", "tone", "loud", "rich"]
    run = subprocess.run([RENDER, "--lufs", "-16", "--out-dir", folder] + [project(n) for n in names],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return fail("batch: exited %d: %s" % (run.returncode, run.stderr))
    for n in names:
        measured = loudness(os.path.join(folder, n + ".wav"))
        if abs(measured + 16) > 0.1:
            fail("batch: %s at %.3f LUFS, want -16" % (n, measured))


# ---- dither and fades -----------------------------------------------------------------------------

def check_dither():
    exact = render("exact.wav", "quiet", ["--bits", "64"])
    plain = render("plain16.wav", "quiet", ["--bits", "16", "--no-dither"])
    dithered = render("dither16.wav", "quiet", ["--bits", "16"])
    if not (exact and plain and dithered):
        return
    x = read(exact)[0][:, 0] * 32768
    p = read(plain)[0][:, 0] * 32768
    d = read(dithered)[0][:, 0] * 32768
    if not np.array_equal(p, np.clip(np.rint(x), -32768, 32767)):
        fail("16 bits without dither are not the rounded samples")
    diff = d - p
    rms, mean, worst = math.sqrt(np.mean(diff ** 2)), np.mean(diff), np.max(np.abs(diff))
    # Triangular dither of one step: the error to the exact sound has a variance of 1/4 step²;
    # against the rounded file 1/4 + 1/12 = 1/3 (RMS 0.577 step), no offset, never beyond 2 steps.
    if not 0.52 < rms < 0.64 or abs(mean) > 0.02 or worst > 2:
        fail("dither: difference RMS %.3f, mean %.4f, largest %.0f steps" % (rms, mean, worst))
    err = d - x
    if not 0.47 < math.sqrt(np.mean(err ** 2)) < 0.53:
        fail("dither: error RMS %.3f steps, want 0.5" % math.sqrt(np.mean(err ** 2)))
    # 24 bits get no dither: the rounded samples.
    deep = render("deep24.wav", "quiet", ["--bits", "24"])
    if deep and not np.array_equal(read(deep)[0][:, 0] * 8388608, np.rint(read(exact)[0][:, 0] * 8388608)):
        fail("24 bits are not the rounded samples")


def check_fades():
    path = render("fade.wav", "tone", ["--fade", "10", "--float"])
    whole = render("nofade.wav", "tone", ["--float"])
    if not (path and whole):
        return
    x, y = read(path)[0][:, 0], read(whole)[0][:, 0]
    n = 441  # 10 ms
    ramp = np.sin(0.5 * np.pi * (np.arange(n) + 0.5) / n) ** 2
    if np.max(np.abs(x[:n] - y[:n] * ramp)) > 1e-6 or np.max(np.abs(x[-n:] - y[-n:] * ramp[::-1])) > 1e-6:
        fail("fades: the ends are not the sound under 10 ms ramps")
    if np.max(np.abs(x[n:-n] - y[n:-n])) > 1e-7:
        fail("fades: the middle changed")


# ---- encoder settings and tags ------------------------------------------------------------------

def kbits(path):
    """Average bit rate from the file's size and its length (sox's; soundfile's for Opus, which this
    sox does not read)."""
    seconds = soundfile.info(path).duration if path.endswith(".opus") else float(soxi(path, "-D"))
    return os.path.getsize(path) * 8 / seconds / 1000


def check_quality():
    # The rich sound is the hard case for an encoder. The default is the best VBR setting (MP3 V0),
    # far above the thin rates of a middle setting (about 40 kbit/s before).
    sizes = {}
    for ext in ("mp3", "ogg", "opus"):
        for q in (None, 0, 1, 5, 10):
            name = "q%s.%s" % ("default" if q is None else q, ext)
            path = render(name, "rich", [] if q is None else ["--quality", str(q)])
            if path:
                sizes[ext, q] = os.path.getsize(path)
                print("info: %s %d bytes, %.0f kbit/s" % (name, sizes[ext, q], kbits(path)), flush=True)
        if all((ext, q) in sizes for q in (0, 1, 5, 10)) and not sizes[ext, 0] < sizes[ext, 1] < sizes[ext, 5] < sizes[ext, 10]:
            fail("%s: sizes at quality 0, 1, 5, 10 are %s, want increasing" % (ext, [sizes[ext, q] for q in (0, 1, 5, 10)]))
    # MP3: quality Q is LAME's V(9 - 0.9 Q), each Q its own setting, as LAME's header tells mediainfo.
    for q in (0, 1, 5, 10):
        path = os.path.join(OUT, "q%d.mp3" % q)
        if not os.path.exists(path):
            continue
        out = subprocess.run(["mediainfo", "--Output=JSON", path], capture_output=True, text=True, check=True).stdout
        settings = [t.get("Encoded_Library_Settings", "") for t in json.loads(out)["media"]["track"]
                    if t.get("@type") == "Audio"]
        want = "-V %d " % int(9 - 0.9 * q + 1e-9)
        if not settings or want not in settings[0]:
            fail("q%d.mp3: LAME settings %r, want %r" % (q, settings, want.strip()))
    if os.path.exists(os.path.join(OUT, "qdefault.mp3")):
        rate = kbits(os.path.join(OUT, "qdefault.mp3"))
        if rate < 160 or os.path.getsize(os.path.join(OUT, "qdefault.mp3")) != sizes.get(("mp3", 10)):
            fail("default MP3 at %.0f kbit/s, want quality 10 (V0), 160 or more for this sound" % rate)


def check_flac_levels():
    reference = render("level-ref.wav", "tone", ["--bits", "24"])
    sizes = []
    for level in (0, 4, 8):
        path = render("level%d.flac" % level, "tone", ["--flac-level", str(level)])
        if not (path and reference):
            return
        sizes.append(os.path.getsize(path))
        print("info: FLAC level %d: %d bytes" % (level, sizes[-1]), flush=True)
        if not np.array_equal(read(path)[0], read(reference)[0]):
            fail("FLAC level %d changed the samples" % level)
    if not sizes[0] >= sizes[1] >= sizes[2] or not sizes[0] > sizes[2]:
        fail("FLAC sizes at levels 0, 4, 8 are %s, want decreasing" % sizes)
    # The default is level 4: the same file.
    default = render("level-default.flac", "tone", [])
    if default and open(default, "rb").read() != open(os.path.join(OUT, "level4.flac"), "rb").read():
        fail("FLAC without --flac-level differs from level 4")


def mediainfo_tags(path):
    """The general track of mediainfo's report: its tag fields by mediainfo's names."""
    out = subprocess.run(["mediainfo", "--Output=JSON", path], capture_output=True, text=True, check=True).stdout
    for track in json.loads(out)["media"]["track"]:
        if track.get("@type") == "General":
            fields = dict(track)
            fields.update(track.get("extra", {}))
            return fields
    return {}


def software_of(fields):
    return " ".join(str(fields.get(k, "")) for k in ("Encoded_Application", "Encoded_Library", "Encoded_Library_Name",
                                                     "Writing_application", "ENCODER"))


TITLE = "Lava Lamp \u00e9\u00fc \u6f22\u5b57"
COMMENT = "for level 3 \u2013 \u00e5"
VERSION = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "VERSION")).read().strip()


def check_tags():
    # The same three fields in every tagged type, read back by mediainfo, in UTF-8.
    for name in ("named.flac", "named.ogg", "named.opus", "named.mp3"):
        path = render(name, "tone", ["--title", TITLE, "--comment", COMMENT])
        if not path:
            continue
        fields = mediainfo_tags(path)
        if fields.get("Title", fields.get("Track")) != TITLE:
            fail("%s: mediainfo reads the title %r" % (name, fields.get("Title", fields.get("Track"))))
        if fields.get("Comment") != COMMENT:
            fail("%s: mediainfo reads the comment %r" % (name, fields.get("Comment")))
        # mediainfo shows LAME's own header in place of an MP3's software frame: that one is read below.
        if not name.endswith(".mp3") and "Pebbletone " + VERSION not in software_of(fields):
            fail("%s: mediainfo reads no software Pebbletone %s in %r" % (name, VERSION, fields))
    mp3 = os.path.join(OUT, "named.mp3")
    if os.path.exists(mp3):
        raw = open(mp3, "rb").read()
        if raw[:4] != b"ID3\x04" or raw[-128:-125] == b"TAG":
            fail("named.mp3: want an ID3v2.4 tag and no ID3v1 tag; starts %r, ends %r" % (raw[:4], raw[-128:-125]))
        # The software frame: TSSE, 4-byte size, 2 flag bytes, encoding 3 (UTF-8), the text.
        text = ("Pebbletone " + VERSION).encode()
        if b"TSSE" + struct.pack(">I", len(text) + 1) + b"\0\0\x03" + text not in raw[:2048]:
            fail("named.mp3: no UTF-8 TSSE frame naming Pebbletone " + VERSION)
    # The default title is the project's name; --no-tags writes none; WAV gets none unless asked.
    fields = mediainfo_tags(render("tone.flac", "tone", []) or mp3)
    if fields.get("Title", fields.get("Track")) != "tone":
        fail("tone.flac: title %r, want the project's name" % fields.get("Title", fields.get("Track")))
    for name in ("plain.flac", "plain.wav"):
        path = render(name, "tone", (["--no-tags"] if name.endswith(".flac") else []) + ["--title", "Coin"])
        if path and ("Coin" in json.dumps(mediainfo_tags(path)) or "Pebbletone" in json.dumps(mediainfo_tags(path))):
            fail("%s: holds tags: %r" % (name, mediainfo_tags(path)))
    # Variations tag WAV files too (LIST INFO), the seed in the comment.
    folder = os.path.join(OUT, "variations")
    os.makedirs(folder, exist_ok=True)
    run = subprocess.run([RENDER, "--variations", "1", "--seed", "42", "--out-dir", folder, "--title", TITLE,
                          project("tone")], capture_output=True, text=True)
    wavs = [f for f in os.listdir(folder) if f.endswith(".wav")] if run.returncode == 0 else []
    if len(wavs) != 1:
        fail("variation: exit %d, %r, files %r" % (run.returncode, run.stderr, os.listdir(folder)))
    else:
        fields = mediainfo_tags(os.path.join(folder, wavs[0]))
        # An INFO chunk declares no encoding: the text is written in UTF-8, which mediainfo shows
        # byte by byte as Latin-1.
        title = fields.get("Title", fields.get("Track", ""))
        try:
            title = title.encode("latin-1").decode("utf-8")
        except (UnicodeEncodeError, UnicodeDecodeError):
            pass
        if title != TITLE or "42" not in str(fields.get("Comment")) or \
                "Pebbletone " + VERSION not in software_of(fields):
            fail("variation WAV: mediainfo reads %r" % fields)
    # Tags change no sample.
    a, b = render("untagged.flac", "tone", ["--no-tags"]), os.path.join(OUT, "tone.flac")
    if a and os.path.exists(b) and not np.array_equal(read(a)[0], read(b)[0]):
        fail("tags changed the samples of a FLAC file")


# (options) each refused with exit status 2, writing nothing
REFUSED_CASES = [
    ["--quality", "11"], ["--quality", "-1"], ["--quality", "4.5"], ["--quality", "x"],
    ["--flac-level", "9"], ["--flac-level", "-1"], ["--title"],
]


def check_refused():
    # W64 readers know no loop: refused rather than written without one.
    path = os.path.join(OUT, "refused.w64")
    run = subprocess.run([RENDER, project("tone"), path, "--loop"], capture_output=True, text=True)
    if run.returncode != 2 or os.path.exists(path) or "loop" not in run.stderr:
        fail("--loop to W64: exit %d, file %s, %r" % (run.returncode, os.path.exists(path), run.stderr))
    for options in REFUSED_CASES:
        path = os.path.join(OUT, "refused.flac")
        run = subprocess.run([RENDER, project("tone"), path] + options, capture_output=True, text=True)
        if run.returncode != 2 or os.path.exists(path) or "pebbletone-render:" not in run.stderr:
            fail("%s: exit %d, file %s, %r" % (" ".join(options), run.returncode, os.path.exists(path), run.stderr))


for check in (check_formats, check_pitch, check_levels, check_short_loudness, check_gate, check_lossy_ceiling,
              check_batch, check_dither, check_fades, check_quality, check_flac_levels, check_tags, check_refused):
    try:
        check()
    except Exception as e:  # one broken check must not hide the others
        fail("%s: %r" % (check.__name__, e))

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
