#!/usr/bin/env python3
"""Checks that the program's layers include only downwards.

app/CMakeLists.txt builds the program as layers, each a target with its sources listed, and its
opening comment lists them in dependency order. Every layer has app/ as its include path, so an
include of a header from a layer above, or from a layer beside that it does not link, still
compiles whenever the header needs no code of its own. This check reads the targets, their sources
and the pt* targets they link from app/CMakeLists.txt and fails when:

  - a layer links a layer that the opening list puts after it (the list and the links disagree);
  - a file of app/ includes a header of app/ that belongs to a layer its own layer does not link,
    directly or through others.

A header belongs to the target that lists its .cpp; a header without one belongs to the target
that lists most of its folder's sources. Includes of other libraries (Qt, Sonarith) are not looked
at. Prints each wrong include as FILE:LINE: and exits 1; prints one line and exits 0 when all is well.

    python3 scripts/check-layers.py [APP-FOLDER]
"""
import collections
import os
import re
import sys

app = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "app"))
cmake = open(os.path.join(app, "CMakeLists.txt"), encoding="utf-8").read()
# Comments out, except the opening list, which is read first.
order = []
for line in cmake.splitlines():
    m = re.match(r"#\s{2,}(pt[a-z]+)\s+\S", line)
    if m and m.group(1) not in order:
        order.append(m.group(1))
code = re.sub(r"#[^\n]*", "", cmake)

sources = {}  # target -> list of sources (paths relative to app/)
libraries = set()
for kind, name, body in re.findall(r"add_(library|executable)\(\s*([\w-]+)([^)]*)\)", code):
    sources[name] = [w for w in body.split() if re.search(r"\.(cpp|h)$", w)]
    if kind == "library":
        libraries.add(name)
links = collections.defaultdict(set)
for name, body in re.findall(r"target_link_libraries\(\s*([\w-]+)([^)]*)\)", code):
    links[name] |= {w for w in body.split() if w in sources}

problems = []
for target in order:
    for dep in links[target]:
        if dep in order and order.index(dep) > order.index(target):
            problems.append(f"app/CMakeLists.txt: {target} links {dep}, which the list of layers puts after it")


def reach(target):
    seen, todo = {target}, [target]
    while todo:
        for dep in links[todo.pop()]:
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


owner = {}  # file relative to app/ -> target
shared = collections.defaultdict(set)  # a file listed by several targets (main.cpp) -> all of them
by_folder = collections.defaultdict(collections.Counter)
for target, files in sources.items():
    for f in files:
        owner.setdefault(f, target)
        shared[f].add(target)
        if f.endswith(".cpp"):
            owner.setdefault(f[:-4] + ".h", target)
        if "/" in f and target in libraries:
            by_folder[os.path.dirname(f)][target] += 1


def target_of(path):
    if path in owner:
        return owner[path]
    folder = by_folder.get(os.path.dirname(path))
    return folder.most_common(1)[0][0] if folder else None


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
checked = 0
for folder, _, files in os.walk(app):
    for name in sorted(files):
        if not name.endswith((".cpp", ".h")):
            continue
        path = os.path.relpath(os.path.join(folder, name), app)
        mine = target_of(path)
        if mine is None:
            continue
        allowed = set().union(*(reach(t) for t in shared.get(path) or {mine}))
        for number, line in enumerate(open(os.path.join(app, path), encoding="utf-8"), 1):
            m = include.match(line)
            if not m:
                continue
            header = os.path.normpath(os.path.join(os.path.dirname(path), m.group(1)))
            if not os.path.exists(os.path.join(app, header)):
                header = os.path.normpath(m.group(1))
            if not os.path.exists(os.path.join(app, header)):
                continue
            theirs = target_of(header)
            checked += 1
            if theirs is not None and theirs not in allowed:
                problems.append(f"app/{path}:{number}: includes {header} of {theirs}, which {mine} does not link")

if problems:
    print("\n".join(problems))
    print(f"layers: {len(problems)} include(s) or link(s) against the order of app/CMakeLists.txt")
    sys.exit(1)
print(f"layers: {checked} includes of {len(order)} layers all point downwards")
