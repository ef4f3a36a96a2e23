#!/usr/bin/env python3
"""Turns a manual page written in markdown (docs/man/NAME.N.md) into roff for man(7).

The markdown is a small fixed subset:
  # NAME(N)                        the first line: the page's name and section
  ## HEADING                       a section (NAME, SYNOPSIS, DESCRIPTION, OPTIONS, FILES, ...)
  plain lines                      a paragraph, up to the next blank line
  - item                           a list item (the lines below continue it)
  ```                              a fenced block, shown as it is
  `--option ARG` — text            in OPTIONS: an option and what it does (lines below continue it)
and, inside text, `code`, **bold** and *italic* (or _italic_).

Anything else that looks like markdown (a deeper heading, a table, an unclosed fence) is an
error naming the file and line, so the page is fixed rather than shown wrongly.

Usage: manpage.py INPUT.md OUTPUT [--source TEXT]
"""

import argparse
import re
import sys

TITLE = re.compile(r"^# ([A-Za-z0-9][A-Za-z0-9._-]*)\(([1-9])\)\s*$")
OPTION = re.compile(r"^(`[^`]+`(?:,? *`[^`]+`)*)\s+—\s+(.*)$")
INLINE = re.compile(r"`([^`]+)`|\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|(?<![A-Za-z0-9])_([^_\s][^_]*)_(?![A-Za-z0-9])")


class PageError(Exception):
    pass


def escape(text, literal=False):
    """Text with roff's special characters made plain. `literal` also keeps hyphens as
    minus signs, which is what a command line needs when it is copied from the page."""
    text = text.replace("\\", "\\e")
    if literal:
        text = text.replace("-", "\\-")
    text = text.replace("—", "\\(em").replace("–", "\\(en")
    # Any other character beyond ASCII by its code point, which every roff reads.
    return "".join(c if ord(c) < 128 else f"\\[u{ord(c):04X}]" for c in text)


def inline(text):
    """Text with its code spans in bold, strong text in bold and emphasis in italics."""
    out = []
    at = 0
    for m in INLINE.finditer(text):
        out.append(escape(text[at:m.start()]))
        code, strong, em, em2 = m.groups()
        if code is not None:
            out.append("\\fB" + escape(code, literal=True) + "\\fR")
        elif strong is not None:
            out.append("\\fB" + escape(strong) + "\\fR")
        else:
            out.append("\\fI" + escape(em if em is not None else em2) + "\\fR")
        at = m.end()
    out.append(escape(text[at:]))
    return "".join(out)


def line_of(text):
    """A line of running text: one starting with a dot or a quote would be read as a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def option_term(term):
    """`--store DIR`, `-h` → \\fB\\-\\-store\\fR \\fIDIR\\fR, \\fB\\-h\\fR: the option in bold,
    its arguments in italics."""
    parts = []
    for span in re.findall(r"`([^`]+)`", term):
        words = span.split(" ")
        rendered = ["\\fB" + escape(words[0], literal=True) + "\\fR"]
        rendered += ["\\fI" + escape(w, literal=True) + "\\fR" for w in words[1:] if w]
        parts.append(" ".join(rendered))
    return ", ".join(parts)


def convert(markdown, name="page", source=""):
    lines = markdown.split("\n")
    if lines and lines[-1] == "":
        lines.pop()

    def fail(number, why):
        raise PageError(f"{name}:{number}: {why}")

    if not lines or not TITLE.match(lines[0]):
        fail(1, "the first line must be '# NAME(N)'")
    title, section = TITLE.match(lines[0]).groups()
    out = [f'.TH "{escape(title.upper())}" "{section}" "" "{escape(source)}" "User Commands"']

    heading = None
    seen = set()
    paragraph = []  # lines of the open paragraph, item or option text
    opened = None  # what `paragraph` belongs to: "text", "item" or "option"
    number = 1

    def flush():
        nonlocal paragraph, opened
        if paragraph:
            text = " ".join(paragraph)
            if heading == "NAME" and opened == "text":
                # whatis(1) reads "name \- what it is".
                text = re.sub(r"\s+[—-]\s+", " \\\\- ", escape(text).replace("\\(em", "—"), count=1)
                out.append(line_of(text))
            else:
                out.append(line_of(inline(text)))
        paragraph = []
        opened = None

    index = 1
    while index < len(lines):
        raw = lines[index]
        number = index + 1
        index += 1
        stripped = raw.strip()
        if raw.startswith("```"):
            flush()
            if heading is None:
                fail(number, "text before the first '## ' section")
            block = []
            while index < len(lines) and not lines[index].startswith("```"):
                block.append(lines[index])
                index += 1
            if index == len(lines):
                fail(number, "the fenced block is not closed")
            index += 1
            out += [".PP", ".RS 4", ".nf"]
            out += [line_of(escape(b, literal=True)) for b in block]
            out += [".fi", ".RE"]
            continue
        if raw.startswith("## "):
            flush()
            heading = raw[3:].strip().upper()
            if not heading:
                fail(number, "a section without a heading")
            seen.add(heading)
            out.append(f'.SH "{escape(heading)}"')
            continue
        if raw.startswith("#"):
            fail(number, "only '# NAME(N)' on the first line and '## ' sections are headings here")
        if re.match(r"^\s*\|", raw):
            fail(number, "tables are not supported in manual pages")
        if not stripped:
            flush()
            continue
        if heading is None:
            fail(number, "text before the first '## ' section")
        option = OPTION.match(raw) if heading == "OPTIONS" else None
        if option:
            flush()
            out += [".TP", option_term(option.group(1))]
            paragraph, opened = [option.group(2).strip()], "option"
            continue
        if raw.startswith("- "):
            flush()
            out.append('.IP "\\(bu" 2')
            paragraph, opened = [raw[2:].strip()], "item"
            continue
        if opened is None:
            # A paragraph (after a list or an option, too) starts at the left margin; a line
            # under an item or an option continues it.
            out.append(".PP")
            opened = "text"
        paragraph.append(stripped)
    flush()
    if "NAME" not in seen:
        fail(number, "the page has no '## NAME' section")
    # A paragraph break right after a heading is implied by it.
    cleaned = []
    for line in out:
        if line == ".PP" and cleaned and cleaned[-1].startswith((".SH", ".TH")):
            continue
        cleaned.append(line)
    return "\n".join(cleaned) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description="Markdown manual page to roff")
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--source", default="", help="the footer's source, e.g. 'Lumora 0.1.0'")
    args = parser.parse_args(argv)
    try:
        with open(args.input, encoding="utf-8") as f:
            roff = convert(f.read(), name=args.input, source=args.source)
    except (OSError, UnicodeDecodeError, PageError) as error:
        print(f"manpage.py: {error}", file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(roff)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
