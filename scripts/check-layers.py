#!/usr/bin/env python3
"""The tree's layers: fails when an include crosses a layer the wrong way.

    scripts/check-layers.py [--root DIR]

Rules (the table below):
- `Outside/` holds stand-ins of outside things and libraries several areas use: nothing in it
  includes a deliverable (any other top-level area).
- The areas of `Outside/` build in the order `Outside/CMakeLists.txt` lists them, each on those
  before it: an area includes only itself and earlier areas (so the lowest, `Log` and
  `Dispatch`, include nothing above them). A test program sits above its library: sources under
  a `Tests/` folder may also include later `Outside/` areas (test support).
- A header whose name starts with `_` is private to its area: only that area includes it.
Lockwell's own layers are checked by scripts/lockwell-layers.py.

--root is the checkout to read (default: the one this script sits in). Exit status 0: the
layers hold; 1: they do not (each broken include is printed).
"""

# ---- Rules (data; read by the code below) ------------------------------------------------
OUTSIDE = "Outside"
# Where the order of Outside's areas is written, and the pattern that finds it.
OUTSIDE_ORDER_FILE = "Outside/CMakeLists.txt"
OUTSIDE_ORDER_PATTERN = r"foreach\(area ([^)]*)\)"
# Top-level folders that hold no sources of the system.
NOT_AREAS = {"build", "cmake", "scripts", ".git", ".ci"}
TEST_FOLDERS = {"Tests", "Fuzz"}
SOURCE_SUFFIXES = (".h", ".cpp")
# -------------------------------------------------------------------------------------------

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def area_of(path):
    """The area a repository-relative path belongs to: `Outside/<Name>` or the top folder."""
    parts = path.split("/")
    if parts[0] == OUTSIDE and len(parts) > 2:
        return OUTSIDE + "/" + parts[1]
    return parts[0]


def outside_order(root):
    with open(os.path.join(root, OUTSIDE_ORDER_FILE)) as f:
        match = re.search(OUTSIDE_ORDER_PATTERN, f.read())
    if not match:
        sys.exit(f"{OUTSIDE_ORDER_FILE}: the list of areas was not found")
    return {name: rank for rank, name in enumerate(match.group(1).split())}


def sources(root):
    for top in sorted(os.listdir(root)):
        if top in NOT_AREAS or top.startswith(".") or not os.path.isdir(os.path.join(root, top)):
            continue
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root)


def broken_includes(root):
    rank = outside_order(root)
    for path in sources(root):
        here = area_of(path)
        in_tests = any(part in TEST_FOLDERS for part in path.split("/")[:-1])
        with open(os.path.join(root, path), errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            target = match.group(1)
            if not os.path.exists(os.path.join(root, target)):
                continue  # a header beside the source, or a generated one
            there = area_of(target)
            where = f"{path}:{number}: {target}"
            if here.startswith(OUTSIDE + "/") and not there.startswith(OUTSIDE + "/"):
                yield f"{where}: Outside includes a deliverable"
            elif here.startswith(OUTSIDE + "/") and there != here and not in_tests:
                mine, theirs = here.split("/")[1], there.split("/")[1]
                if mine in rank and theirs in rank and rank[theirs] > rank[mine]:
                    yield f"{where}: {mine} includes {theirs}, which builds above it"
            if os.path.basename(target).startswith("_") and there != here:
                yield f"{where}: a private header of {there}"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args(argv)
    broken = list(broken_includes(args.root))
    for line in broken:
        print(line)
    if broken:
        print(f"{len(broken)} include(s) break the layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
