#!/usr/bin/env python3
"""An independent reader and writer of keyed archives, built on Python's plistlib only.

  describe FILE    reads a keyed archive and prints its top level as JSON, with every object
                   reference resolved: objects become {"$class": [names...], key: value...},
                   arrays become lists, data becomes {"$data": hex}.
  write FILE       writes a keyed archive in the platform's own form (see make_platform_archive).
  bad DIR          writes one damaged or hostile archive per case into DIR, named CASE.bin.
  project FILE     writes a Pebbletone project in the platform's form (see make_project).
"""
import json
import math
import plistlib
import sys
from plistlib import UID


def resolve(objects, value, seen=()):
    if isinstance(value, UID):
        index = value.data
        if index == 0:
            return None
        if index in seen:
            raise ValueError("cycle at object %d" % index)
        obj = objects[index]
        if isinstance(obj, dict):
            record = objects[obj["$class"].data]
            names = record["$classes"]
            assert record["$classname"] == names[0]
            if "NS.objects" in obj:
                return [resolve(objects, item, seen + (index,)) for item in obj["NS.objects"]]
            out = {"$class": names}
            for key, item in obj.items():
                if key != "$class":
                    out[key] = resolve(objects, item, seen + (index,))
            return out
        return resolve(objects, obj, seen)
    if isinstance(value, bytes):
        return {"$data": value.hex()}
    if isinstance(value, float) and not math.isfinite(value):
        return repr(value)
    return value


def describe(path):
    with open(path, "rb") as f:
        head = f.read(8)
        f.seek(0)
        archive = plistlib.load(f, fmt=plistlib.FMT_BINARY)
    assert head == b"bplist00", head
    assert archive["$archiver"] == "NSKeyedArchiver"
    assert archive["$version"] == 100000
    objects = archive["$objects"]
    assert objects[0] == "$null"
    top = {key: resolve(objects, value) for key, value in archive["$top"].items()}
    json.dump(top, sys.stdout, sort_keys=True)


class Archive:
    """Builds "$objects" the way the platform does: strings shared by value, classes by name."""

    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}
        self.strings = {}

    def add(self, obj):
        self.objects.append(obj)
        return UID(len(self.objects) - 1)

    def string(self, text):
        if text not in self.strings:
            self.strings[text] = self.add(text)
        return self.strings[text]

    def cls(self, *names):
        if names[0] not in self.classes:
            self.classes[names[0]] = self.add({"$classname": names[0], "$classes": list(names)})
        return self.classes[names[0]]

    def obj(self, classes, **keys):
        uid = self.add(None)
        keys["$class"] = self.cls(*classes)
        self.objects[uid.data] = keys
        return uid

    def array(self, items, mutable=False):
        names = ("NSMutableArray", "NSArray", "NSObject") if mutable else ("NSArray", "NSObject")
        return self.obj(names, **{"NS.objects": list(items)})

    def color(self, space, text):
        return self.obj(("NSColor", "NSObject"), NSColorSpace=space, NSRGB=text)

    def finish(self, top):
        return plistlib.dumps({"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": top,
                               "$objects": self.objects}, fmt=plistlib.FMT_BINARY)


SHAPE = ("TestShape", "NSView", "NSResponder", "NSObject")
CURVE = ("TestCurve",) + SHAPE
BOX = ("TestBox",) + SHAPE
SAMPLE = ("TestSample", "NSObject")


def make_platform_archive():
    """A small document as the platform's archiver lays it out: a box (stored under an older class
    name) holding two curves that share one colour object, a sample whose bytes are a mutable data
    object, numbers of every kind, a string and a grey colour."""
    a = Archive()
    shared_red = a.color(1, b"1 0 0\x00")   # three components: alpha reads as 1
    first = a.obj(CURVE, width=60.0, flipped=True, position=3, color=shared_red,
                  leftValue=0.3, rightValue=0.8)
    second = a.obj(CURVE, width=42.5, flipped=False, position=1, color=shared_red,
                   leftValue=-1.0, rightValue=1)
    nodes = a.array([a.add(0.25), a.add(-0.5), a.add(1)], mutable=True)
    samples = b"".join(x.to_bytes(8, "little") for x in (0x3FF0000000000000, 0xBFE0000000000000))
    data = a.obj(("NSMutableData", "NSData", "NSObject"), **{"NS.data": samples})
    sample = a.obj(SAMPLE, samplingRate=44100.0, data=data)
    grey = a.obj(("NSColor", "NSObject"), NSColorSpace=3, NSWhite=b"0.5 0.25")
    box = a.obj(("OldBox",) + SHAPE, width=10.0, color=grey, blocks=a.array([first, second]),
                nodes=nodes, clip=sample, name=a.string("loop"))
    return a.finish({"items": a.array([box]), "duration": 4.0, "frequency": 2.5, "count": -7,
                     "title": a.string("loop"), "nothing": UID(0),
                     "zero": a.string("\u00e9\x00b")})


BLOCK = ("PTBlock", "NSView", "NSResponder", "NSObject")


def make_project():
    """A project as the platform's archiver lays it out: a flipped sine block hanging below the line
    with its stored values, a random block across the line with five nodes, a line block; no
    frequency blocks (the key is absent), no result, one block in the user's toolbox."""
    a = Archive()
    red = a.color(1, b"1 0 0 1\x00")
    sine = a.obj(("PTSineBlock", "PTCurveBlock") + BLOCK, width=60.0, minWidth=20.0, flipped=True,
                 resizable=True, position=3, color=red, leftValue=0.3, rightValue=0.8)
    nodes = a.array([a.add(v) for v in (0.5, -0.25, 1.0, -1.0, 0.125)], mutable=True)
    noise = a.obj(("PTRandomBlock",) + BLOCK, width=120.5, minWidth=55.0, flipped=False,
                  resizable=True, position=1, color=red, nodes=nodes, randomness=0.5)
    line = a.obj(("PTLineBlock", "PTCurveBlock") + BLOCK, width=50.0, minWidth=20.0, flipped=False,
                 resizable=True, position=2, color=red, leftValue=0.0, rightValue=1.0)
    kept = a.obj(("PTLineBlock", "PTCurveBlock") + BLOCK, width=50.0, minWidth=20.0, flipped=False,
                 resizable=True, position=2, leftValue=0.75, rightValue=0.25)
    return a.finish({"waveFormBlocks": a.array([sine, noise]), "amplitudeBlocks": a.array([line]),
                     "duration": 2.0, "frequency": 1.5, "resultBlock": UID(0),
                     "toolboxBlocks": a.array([kept])})


def make_bad_archives():
    """Each case differs from a sound archive in one way."""

    def archive_with(build):
        a = Archive()
        return a.finish(build(a))

    def curve(a, **keys):
        base = dict(width=50.0, flipped=False, position=2, leftValue=0.0, rightValue=1.0)
        base.update(keys)
        return a.obj(CURVE, **base)

    def nested(a, depth):
        inner = a.array([])
        for _ in range(depth):
            inner = a.array([a.obj(BOX, blocks=inner)])
        return {"items": inner}

    def cycle(a):
        box = a.add(None)
        a.objects[box.data] = {"$class": a.cls(*BOX), "blocks": a.array([box])}
        return {"items": a.array([box])}

    def shared(a):
        c = curve(a)
        return {"items": a.array([c]), "more": a.array([c])}

    def repeated(a):
        twice = []
        for _ in range(40):
            twice = [twice, twice]  # one list object, so plistlib stores each level once
        return {"items": twice}

    def deep(a):
        inner = []
        for _ in range(300):
            inner = [inner]
        return {"items": inner}

    cases = {
        "repeated_lists": archive_with(repeated),
        "deep_lists": archive_with(deep),
        "not_plist": b"this is plain text, not an archive\n",
        "truncated": archive_with(lambda a: {"items": a.array([curve(a)])})[:-20],
        "xml_plist": plistlib.dumps({"$archiver": "NSKeyedArchiver"}),
        "wrong_archiver": plistlib.dumps({"$archiver": "Other", "$version": 100000, "$top": {},
                                          "$objects": ["$null"]}, fmt=plistlib.FMT_BINARY),
        "no_objects": plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {}},
                                     fmt=plistlib.FMT_BINARY),
        "not_a_dictionary": plistlib.dumps([1, 2, 3], fmt=plistlib.FMT_BINARY),
        "foreign_class": archive_with(lambda a: {"items": a.array([a.obj(("NSURL", "NSObject"),
                                                                          **{"NS.relative": a.string("file:///etc/passwd")})])}),
        "wrong_type": archive_with(lambda a: {"items": a.array([curve(a, width=a.string("wide"))])}),
        "string_for_number": archive_with(lambda a: {"duration": "long"}),
        "out_of_range": archive_with(lambda a: {"items": UID(99)}),
        "element_out_of_range": archive_with(lambda a: {"items": a.array([UID(1234)])}),
        "cycle": archive_with(cycle),
        "shared": archive_with(shared),
        "too_deep": archive_with(lambda a: nested(a, 100)),
        "int_too_large": archive_with(lambda a: {"items": a.array([curve(a, position=2**40)])}),
        "not_finite": archive_with(lambda a: {"duration": float("nan")}),
        "class_not_named": archive_with(lambda a: {"items": a.array([a.add({"$class": a.add({"x": 1})})])}),
        "value_for_object": archive_with(lambda a: {"items": 12}),
        "colour_space": archive_with(lambda a: {"items": a.array([curve(a, color=a.color(6, b"x"))])}),
        "colour_text": archive_with(lambda a: {"items": a.array([curve(a, color=a.color(1, b"red"))])}),
    }
    return cases


def main():
    mode, target = sys.argv[1], sys.argv[2]
    if mode == "describe":
        describe(target)
    elif mode == "write":
        with open(target, "wb") as f:
            f.write(make_platform_archive())
    elif mode == "project":
        with open(target, "wb") as f:
            f.write(make_project())
    elif mode == "bad":
        for name, data in make_bad_archives().items():
            with open("%s/%s.bin" % (target, name), "wb") as f:
                f.write(data)
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
