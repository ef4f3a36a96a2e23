"""What the tests of the include checks share: loading a check script as a module, and running
it on a tiny tree of files written into a temporary folder."""

import contextlib
import importlib.util
import io
import os
import tempfile


def load_check(file_name, module_name):
    """The check script `file_name` beside this file, loaded as a module."""
    spec = importlib.util.spec_from_file_location(
        module_name, os.path.join(os.path.dirname(os.path.abspath(__file__)), file_name))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_check(check, tree):
    """Runs `check` over `tree` (path -> text); its exit status and everything it printed."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        output = io.StringIO()
        with contextlib.redirect_stdout(output), contextlib.redirect_stderr(output):
            status = check.main(["--root", root])
        return status, output.getvalue()
