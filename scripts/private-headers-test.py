#!/usr/bin/env python3
"""The compiler itself keeps an area's private headers private: with the include paths one
target compiles with, another area's `_` header and the headers of an area it does not link
are not found, while the public headers of what it links and its own private headers are.

    scripts/private-headers-test.py --compiler CXX --build BUILD_DIR

Each case preprocesses one planted include with the flags of the target's own sources
(read from BUILD_DIR/compile_commands.json); nothing is compiled or written.
"""

import argparse
import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The target whose flags are used, and what it may and may not reach.
TARGET = "Panemoor"
CASES = [
    # (included header, found?, why)
    ("Outside/WebEngine/ContentWorld.h", True, "a public header of a library it links"),
    ("Panemoor/WebViewHelpers/Interface/_Graphemes.h", True, "its own private header"),
    ("Outside/WebEngine/_PageScripts.h", False, "a private header of a library it links"),
    ("Lockwell/Model/VXAccount.h", False, "a header of an area it does not link"),
]
# Flags that decide where headers are found or what they mean; the rest (outputs, the
# precompiled header, warnings) do not matter to the preprocessor.
KEPT_PREFIXES = ("-I", "-isystem", "-iquote", "-D", "-std=", "-pthread")

options = None


def target_flags(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    marker = f"/CMakeFiles/{TARGET}.dir/"
    for entry in entries:
        if marker in entry["command"]:
            args = shlex.split(entry["command"])
            flags = []
            for i, arg in enumerate(args):
                if arg.startswith(KEPT_PREFIXES):
                    flags.append(arg)
                    if arg in ("-I", "-isystem", "-iquote", "-D"):
                        flags.append(args[i + 1])
            return flags
    sys.exit(f"no compile command of {TARGET} in {build}/compile_commands.json")


class PrivateHeadersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.flags = target_flags(options.build)

    def preprocess(self, header):
        # Run from an empty folder: a quoted include read from standard input is looked for in
        # the working folder first, and the checkout's root would answer every one.
        with tempfile.TemporaryDirectory() as empty:
            return subprocess.run([options.compiler, *self.flags, "-x", "c++", "-E", "-o", os.devnull, "-"],
                                  input=f'#include "{header}"\n', capture_output=True, text=True, cwd=empty)

    def test_each_include_is_found_only_where_the_target_may_reach_it(self):
        for header, found, why in CASES:
            with self.subTest(header=header, why=why):
                self.assertTrue(os.path.exists(os.path.join(ROOT, header)), f"{header} is gone: pick another")
                result = self.preprocess(header)
                if found:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertNotEqual(result.returncode, 0, f"{header} was reachable")
                    self.assertTrue("No such file" in result.stderr or "file not found" in result.stderr, result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--build", required=True)
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
