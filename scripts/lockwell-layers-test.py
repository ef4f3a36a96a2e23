#!/usr/bin/env python3
"""Runs scripts/lockwell-layers.py on a tiny tree of its own: the tree as it is passes, and
each planted include that breaks a rule makes the check fail and name the file."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layers_check_support import load_check, run_check  # noqa: E402

check = load_check("lockwell-layers.py", "lockwell_layers")

# A tree that keeps the layers: a feature includes the shared views and the model, the shell
# includes a feature, a test includes test support.
TREE = {
    "Lockwell/Model/VXItem.h": '#include "Outside/Base/Value.h"\n',
    "Lockwell/SharedComponents/VXXButton.h": '#include "Lockwell/Model/VXItem.h"\n#include "Outside/UI/UI.h"\n',
    "Lockwell/Sidebar/VXAppSourceList.h": '#include "Lockwell/SharedComponents/VXXButton.h"\n',
    "Lockwell/AccountsList/VXAccountRow.h": '#include "Lockwell/Sidebar/VXAppSourceList.h"\n',
    "Lockwell/AppShell/VXAppRootView.h": '#include "Lockwell/AccountsList/VXAccountRow.h"\n',
    "Lockwell/Model/Tests/VXItemTests.cpp": '#include "Lockwell/Tests/Support/Mocks.h"\n',
    "Lockwell/Tests/Support/Mocks.h": '#include "Lockwell/AppShell/VXAppRootView.h"\n',
}


def run(tree):
    return run_check(check, tree)


class LockwellLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_its_layers_passes(self):
        status, output = run(TREE)
        self.assertEqual(status, 0, output)
        self.assertIn("0 upward", output)

    def test_each_planted_include_that_breaks_a_rule_fails(self):
        cases = [
            # (file, added line, what the report names)
            ("Lockwell/Model/VXItem.h", '#include "Lockwell/Sidebar/VXAppSourceList.h"', "Lockwell/Model/VXItem.h:2"),
            ("Lockwell/Model/VXItem.h", '#include "Lockwell/AppShell/VXAppRootView.h"', "upward include, Model"),
            ("Lockwell/Model/VXItem.h", '#include "Outside/UI/UI.h"', "Model never includes Outside/UI/"),
            ("Lockwell/Model/Tests/VXItemTests.cpp", '#include "Outside/UI/Inspector.h"', "Model never includes"),
            ("Lockwell/SharedComponents/VXXButton.h", '#include "Lockwell/AccountsList/VXAccountRow.h"',
             "SharedComponents (shared views) -> AccountsList (features)"),
            ("Lockwell/Sidebar/VXAppSourceList.h", '#include "Lockwell/AppShell/VXAppRootView.h"',
             "Sidebar (features) -> AppShell (assembly)"),
            ("Lockwell/Sidebar/VXAppSourceList.h", '#include "Lockwell/Tests/Support/Mocks.h"', "only tests include test support"),
            ("Lockwell/Sidebar/VXAppSourceList.h", '#include "Lockwell/Elsewhere/VXThing.h"', "Lockwell/Elsewhere: folder has no layer"),
            ("Lockwell/Elsewhere/VXThing.h", "", "Lockwell/Elsewhere: folder has no layer"),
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
