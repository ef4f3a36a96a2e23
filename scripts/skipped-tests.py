#!/usr/bin/env python3
"""Counts the tests a run skipped and says which.

A test program registered with CTest may skip as a whole (it exits with its skip code) or skip
some of its cases (GoogleTest's GTEST_SKIP, reported in the XML files of GTEST_OUTPUT). Both
are counted; with --strict (CI) any skip that the allowed list does not name fails the run,
since a skip for a tool the machine lacks means that road was never tried.

Usage: skipped-tests.py --ctest-output FILE --reports DIR [--allowed FILE] [--strict]
"""
import argparse
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

CTEST_SKIP = re.compile(r"^\s*\d+ - (\S+) \((Skipped|Not Run|Disabled)\)\s*$")


def ctest_skips(output: Path):
    skipped = {}
    if output.exists():
        for line in output.read_text(errors="replace").splitlines():
            match = CTEST_SKIP.match(line)
            if match:
                skipped[match.group(1)] = f"the whole test ({match.group(2).lower()})"
    return skipped


def gtest_skips(reports: Path):
    """The cases some report skipped and no report ran: a case that one registration skips
    (say, one that needs a session bus) may run in another that provides what it needs."""
    skipped, ran = {}, set()
    for report in sorted(reports.glob("*.xml")) if reports.is_dir() else []:
        try:
            root = ET.parse(report).getroot()
        except ET.ParseError as error:
            print(f"note: {report.name} is not a complete report ({error})")
            continue
        for case in root.iter("testcase"):
            name = f"{case.get('classname')}.{case.get('name')}"
            skip = case.find("skipped")
            if skip is None and case.get("result") != "skipped":
                # A listing of the cases (--gtest_list_tests) names them without a result.
                if case.get("result") == "completed" and case.get("status") == "run":
                    ran.add(name)
                continue
            message = (skip.get("message") if skip is not None else "") or ""
            skipped[name] = " ".join(message.split())[:200]
    return {name: why for name, why in skipped.items() if name not in ran}


def allowed_patterns(path):
    patterns = []
    if path and path.exists():
        for line in path.read_text().splitlines():
            line = line.split("#", 1)[0].strip()
            if line:
                patterns.append(re.compile(line))
    return patterns


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctest-output", type=Path, required=True)
    parser.add_argument("--reports", type=Path, required=True)
    parser.add_argument("--allowed", type=Path)
    parser.add_argument("--strict", action="store_true")
    args = parser.parse_args()
    skipped = {**ctest_skips(args.ctest_output), **gtest_skips(args.reports)}
    patterns = allowed_patterns(args.allowed)
    refused = []
    for name, why in sorted(skipped.items()):
        allowed = any(p.search(f"{name}: {why}") for p in patterns)
        print(f"skipped: {name}: {why}{'' if allowed else ' (not allowed)' if args.strict else ''}")
        if not allowed:
            refused.append(name)
    print(f"{len(skipped)} tests skipped")
    if args.strict and refused:
        print(f"FAIL: {len(refused)} skipped tests are not on the allowed list ({args.allowed}): "
              "install what they need (scripts/packages.txt) or mend what made them skip")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
