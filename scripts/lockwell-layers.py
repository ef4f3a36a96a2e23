#!/usr/bin/env python3
"""Lockwell's layers: lists the folder-to-folder include edges of Lockwell/ and fails when one
points upward, when a folder has no layer, or when the model includes the view layer.

    scripts/lockwell-layers.py [--root DIR] [--list]

--root is the checkout to read (default: the one this script sits in); --list prints every
edge with the number of includes behind it. Exit status 0: the layers hold; 1: they do not.
"""

# ---- Rules (data; read by the code below) ------------------------------------------------
# Layers from the bottom up. A folder may include its own layer and the layers below it;
# folders of one layer may include each other.
LAYERS = [
    ("model", ["Model"]),
    ("shared views", ["SharedComponents"]),
    ("features", [
        "AccountDetailViews", "AccountDetailsWindows", "AccountsList", "AddAccount", "AppState", "AutomaticPasswordChange",
        "BrowserExtensions", "BrowserPanels", "CombinedAccountDetails", "Diagnostics", "GroupManagement",
        "GroupSharing", "ImportExport", "Links", "Lock",
        "MultiSelection", "ProviderExtensions", "RecentlyDeleted", "SecurityRecommendations",
        "SettingsAndOnboarding", "SetupFlows", "Sidebar", "WiFiAndCodes", "ZadoDiroveroz",
    ]),
    ("assembly", ["AppShell"]),
]
# Folders whose sources (tests included) never include these prefixes.
FORBIDDEN_INCLUDES = {
    "Model": ["Outside/UI/"],
}
# Folders that hold no layer of the library: test support (above every layer, reachable from
# tests only) and resources.
OUTSIDE_LAYERS = ["Tests", "Resources"]
# A folder's Tests/ and Fuzz/ count as the folder itself.
OWN_SUBFOLDERS = ["Tests", "Fuzz"]
AREA = "Lockwell"
SOURCE_SUFFIXES = (".h", ".cpp")
# -------------------------------------------------------------------------------------------

import argparse
import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of():
    ranks = {}
    for rank, (_, folders) in enumerate(LAYERS):
        for folder in folders:
            ranks[folder] = rank
    return ranks


def sources(area_dir):
    for directory, subdirs, files in os.walk(area_dir):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(directory, name)
                yield os.path.relpath(path, area_dir).split(os.sep), path


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--list", action="store_true", help="print every folder-to-folder edge")
    args = parser.parse_args(argv)

    ranks = layer_of()
    area_dir = os.path.join(args.root, AREA)
    if not os.path.isdir(area_dir):
        print(f"no {AREA}/ under {args.root}", file=sys.stderr)
        return 1

    edges = collections.Counter()
    problems = []
    unplaced = set()
    for parts, path in sources(area_dir):
        if len(parts) < 2:
            continue
        folder = parts[0]
        if folder in OUTSIDE_LAYERS:
            continue
        if folder not in ranks:
            unplaced.add(folder)
            continue
        is_test = len(parts) > 2 and parts[1] == "Tests"
        with open(path, encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                where = f"{AREA}/{'/'.join(parts)}:{number}"
                for prefix in FORBIDDEN_INCLUDES.get(folder, []):
                    if target.startswith(prefix):
                        problems.append(f"{where}: {folder} never includes {prefix} ({target})")
                target_parts = target.split("/")
                if target_parts[0] != AREA or len(target_parts) < 3:
                    continue
                other = target_parts[1]
                if other == folder:
                    continue
                if other in OUTSIDE_LAYERS:
                    if other == "Tests" and not is_test:
                        problems.append(f"{where}: only tests include test support ({target})")
                    continue
                if other not in ranks:
                    unplaced.add(other)
                    continue
                edges[(folder, other)] += 1
                if ranks[other] > ranks[folder]:
                    problems.append(f"{where}: upward include, {folder} ({LAYERS[ranks[folder]][0]}) -> "
                                    f"{other} ({LAYERS[ranks[other]][0]}): {target}")

    for folder in sorted(unplaced):
        problems.append(f"{AREA}/{folder}: folder has no layer in the rule table")

    upward = sum(1 for (a, b) in edges if ranks[b] > ranks[a])
    if args.list:
        for (a, b), count in sorted(edges.items()):
            mark = "  UPWARD" if ranks[b] > ranks[a] else ""
            print(f"{a} -> {b} ({count}){mark}")
    print(f"{len(edges)} folder-to-folder edges, {upward} upward")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
