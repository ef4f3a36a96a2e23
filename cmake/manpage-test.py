#!/usr/bin/env python3
"""Checks cmake/manpage.py: a small page comes out as the roff below, text that roff would
misread is escaped, each malformed page is refused with its line, and every page under
docs/man converts (and, where groff is installed, formats without a warning)."""

import glob
import importlib.util
import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written beside the scripts
HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("manpage", os.path.join(HERE, "manpage.py"))
manpage = importlib.util.module_from_spec(spec)
spec.loader.exec_module(manpage)

PAGE = """# tool(1)

## NAME

tool — does one thing

## SYNOPSIS

```
tool [--out FILE] NAME
```

## DESCRIPTION

Reads NAME and
writes `tool-NAME.txt`.

- one *item*
  that goes on
- **two**

## OPTIONS

`--out FILE` — write FILE instead,
even when it exists.
`-q`, `--quiet` — say nothing.

## EXIT STATUS

0 on success.
"""

ROFF = r""".TH "TOOL" "1" "" "Lumora 1.0" "User Commands"
.SH "NAME"
tool \- does one thing
.SH "SYNOPSIS"
.RS 4
.nf
tool [\-\-out FILE] NAME
.fi
.RE
.SH "DESCRIPTION"
Reads NAME and writes \fBtool\-NAME.txt\fR.
.IP "\(bu" 2
one \fIitem\fR that goes on
.IP "\(bu" 2
\fBtwo\fR
.SH "OPTIONS"
.TP
\fB\-\-out\fR \fIFILE\fR
write FILE instead, even when it exists.
.TP
\fB\-q\fR, \fB\-\-quiet\fR
say nothing.
.SH "EXIT STATUS"
0 on success.
"""


def page(body):
    return "# tool(1)\n\n## NAME\n\ntool — x\n\n## DESCRIPTION\n\n" + body


class ManPageTest(unittest.TestCase):
    def test_a_page_of_every_construct_converts_to_its_roff(self):
        self.assertEqual(manpage.convert(PAGE, source="Lumora 1.0"), ROFF)

    def test_text_roff_would_misread_is_escaped(self):
        cases = [
            # (markdown line, what the roff line is)
            (".hidden request", "\\&.hidden request"),
            ("'quoted request", "\\&'quoted request"),
            ("a \\ backslash", "a \\e backslash"),
            ("a dash — and – another", "a dash \\(em and \\(en another"),
            ("`a\\b --c`", "\\fBa\\eb \\-\\-c\\fR"),
            ("snake_case_name and _stress_", "snake_case_name and \\fIstress\\fR"),
        ]
        for markdown, roff in cases:
            with self.subTest(markdown=markdown):
                self.assertEqual(manpage.convert(page(markdown + "\n")).splitlines()[-1], roff)

    def test_a_fenced_line_keeps_its_spaces_and_dashes(self):
        out = manpage.convert(page("```\n  a  --b\n.c\n```\n"))
        self.assertIn(".nf\n  a  \\-\\-b\n\\&.c\n.fi\n", out)

    def test_each_malformed_page_is_refused_with_its_line(self):
        cases = [
            # (page, what the error names)
            ("tool(1)\n## NAME\n", "page:1: the first line must be '# NAME(N)'"),
            ("# tool\n## NAME\n", "page:1: the first line must be '# NAME(N)'"),
            ("# tool(1)\nan orphan line\n## NAME\n", "page:2: text before the first '## ' section"),
            ("# tool(1)\n## DESCRIPTION\nx\n", "the page has no '## NAME' section"),
            (page("### Deeper\n"), "page:9: only '# NAME(N)'"),
            (page("| a | b |\n"), "page:9: tables are not supported"),
            (page("```\nnever closed\n"), "page:9: the fenced block is not closed"),
        ]
        for markdown, named in cases:
            with self.subTest(named=named):
                with self.assertRaises(manpage.PageError) as raised:
                    manpage.convert(markdown, name="page")
                self.assertIn(named, str(raised.exception))

    def test_the_command_line_writes_the_page_or_fails_on_a_bad_one(self):
        import tempfile

        with tempfile.TemporaryDirectory() as tmp:
            good, bad, out = (os.path.join(tmp, n) for n in ("tool.1.md", "bad.1.md", "tool.1"))
            with open(good, "w", encoding="utf-8") as f:
                f.write(PAGE)
            with open(bad, "w", encoding="utf-8") as f:
                f.write("no title\n")
            script = os.path.join(HERE, "manpage.py")
            run = subprocess.run([sys.executable, script, good, out, "--source", "Lumora 1.0"], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(out, encoding="utf-8") as f:
                self.assertEqual(f.read(), ROFF)
            run = subprocess.run([sys.executable, script, bad, out + "x"], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("bad.1.md:1:", run.stderr)
            self.assertFalse(os.path.exists(out + "x"))

    def test_every_page_of_the_tree_converts_and_formats_cleanly(self):
        pages = sorted(glob.glob(os.path.join(HERE, "..", "docs", "man", "*.[1-9].md")))
        self.assertTrue(pages, "no manual page under docs/man")
        groff = shutil.which("groff")
        for path in pages:
            with self.subTest(page=os.path.basename(path)):
                with open(path, encoding="utf-8") as f:
                    roff = manpage.convert(f.read(), name=path)
                if groff:
                    run = subprocess.run([groff, "-man", "-Tutf8", "-wall", "-Wbreak", "-z"], input=roff, capture_output=True, text=True)
                    # Every warning but a line it cannot adjust (a long command or address).
                    self.assertEqual(run.stderr, "")


if __name__ == "__main__":
    unittest.main()
