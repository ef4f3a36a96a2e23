#!/usr/bin/env python3
"""Runs scripts/check-layers.py on a tiny tree of its own: the tree as it is passes, and each
planted include that breaks a rule makes the check fail and name the file."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layers_check_support import load_check, run_check  # noqa: E402

check = load_check("check-layers.py", "check_layers")

# A tree that keeps the layers: Outside's areas include earlier ones, a test of a low area uses
# later test support, a deliverable includes Outside and its own private header.
TREE = {
    "Outside/CMakeLists.txt": "foreach(area Log Dispatch Base Testing IPC)\n",
    "Outside/Log/Log.h": "",
    "Outside/Dispatch/Queue.h": '#include "Outside/Log/Log.h"\n',
    "Outside/Base/Value.h": '#include "Outside/Dispatch/Queue.h"\n',
    "Outside/Base/_Coding.h": '#include "Outside/Base/Value.h"\n',
    "Outside/Base/Coding.cpp": '#include "Outside/Base/_Coding.h"\n',
    "Outside/Testing/TemporaryDirectory.h": '#include "Outside/Base/Value.h"\n',
    "Outside/Base/Tests/ValueTests.cpp": '#include "Outside/Testing/TemporaryDirectory.h"\n',
    "Outside/IPC/Connection.h": '#include "Outside/Base/Value.h"\n',
    "Keystile/_HZPrivate.h": "",
    "Keystile/Sharing/HZGroup.cpp": '#include "Keystile/_HZPrivate.h"\n#include "Outside/IPC/Connection.h"\n',
}


def run(tree):
    return run_check(check, tree)


class LayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_its_layers_passes(self):
        status, output = run(TREE)
        self.assertEqual(status, 0, output)

    def test_each_planted_include_that_breaks_a_rule_fails(self):
        cases = [
            # (file, added line, what the report names)
            ("Outside/IPC/Connection.h", '#include "Keystile/Sharing/HZGroup.cpp"', "Outside includes a deliverable"),
            ("Outside/Base/Tests/ValueTests.cpp", '#include "Keystile/_HZPrivate.h"', "Outside includes a deliverable"),
            ("Outside/Dispatch/Queue.h", '#include "Outside/Base/Value.h"', "Dispatch includes Base, which builds above it"),
            ("Outside/Log/Log.h", '#include "Outside/Dispatch/Queue.h"', "Outside/Log/Log.h:1"),
            ("Outside/Base/Value.h", '#include "Outside/Testing/TemporaryDirectory.h"', "Base includes Testing"),
            ("Outside/IPC/Connection.h", '#include "Outside/Base/_Coding.h"', "a private header of Outside/Base"),
            ("Lockwell/Model/VXItem.h", '#include "Keystile/_HZPrivate.h"', "a private header of Keystile"),
        ]
        for path, line, named in cases:
            with self.subTest(path=path, line=line):
                tree = dict(TREE)
                tree[path] = tree.get(path, "") + line + "\n"
                status, output = run(tree)
                self.assertEqual(status, 1, output)
                self.assertIn(named, output)


if __name__ == "__main__":
    unittest.main()
