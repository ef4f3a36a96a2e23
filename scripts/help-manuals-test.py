#!/usr/bin/env python3
"""Checks every program a person runs against its --help and its manual.

For each host program (every lumora_program() under Hosts/) and for nimbrad and Corvane:
  - `PROGRAM --help` exits 0, writes to standard output only, and names its manual;
  - every option its sources compare an argument with (an exact string literal such as
    "--profile" or "-f") is on a line of the help's "Options:" list, and so is every command
    its sources compare the first argument with (`command == "add"`);
  - docs/man/PROGRAM.1.md keeps to the manual format and its OPTIONS section lists the same
    options as the help, and names every command.

Usage: help-manuals-test.py --source DIR --bin DIR
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# Programs a person runs that are built outside Hosts/: (CMakeLists.txt folder, program).
OTHER_PROGRAMS = [
    ("Outside/Nimbra", "nimbrad"),
    ("LumoraBookmarksSync", "Corvane"),
]
# Sources of a program's parser that are not among its lumora_program() sources.
PARSER_SOURCES = {
    "lumora-password-manager": ["Hosts/PasswordManager/PasswordManagerApp.cpp"],
    "lumora-passwords": ["Hosts/Passwords/main.cpp"],
}
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "SEE ALSO"]

OPTION_LITERAL = re.compile(r'"(--?[A-Za-z][A-Za-z0-9-]*)"')
COMMAND_LITERAL = re.compile(r'(?:\bcommand\s*[!=]=\s*|\bis\(|std::string\(argv\[1\]\)\s*==\s*)"([a-z][a-z0-9-]*)"')
HELP_OPTION_LINE = re.compile(r"^\s+(-[^\s,]+)(?:,\s+(-[^\s,]+))?")
MANUAL_OPTION_LINE = re.compile(r"^`(-[^\s`]+)[^`]*` — \S")


def programs(source: Path):
    """(name, [source files]) of every program checked."""
    found = []
    pattern = re.compile(r"lumora_program\(\s*([\w.-]+)\s+SOURCES\s+([^)]*?)(?:\s+DEPS\b[^)]*)?\)", re.S)
    folders = [(p.parent, None) for p in sorted((source / "Hosts").glob("*/CMakeLists.txt"))]
    folders += [(source / d, name) for d, name in OTHER_PROGRAMS]
    for folder, wanted in folders:
        for name, sources in pattern.findall((folder / "CMakeLists.txt").read_text()):
            if wanted is not None and name != wanted:
                continue
            # A program the install does not put on the path (one another program runs in its
            # place) is not one a person runs.
            if "NO_INSTALL" in sources.split():
                continue
            files = [folder / s for s in sources.split()]
            files += [source / s for s in PARSER_SOURCES.get(name, [])]
            found.append((name, files))
    names = [n for n, _ in found]
    for _, name in OTHER_PROGRAMS:
        if name not in names:
            raise SystemExit(f"FAIL: no lumora_program({name}) found")
    return found


def accepted(files):
    options, commands = set(), set()
    for f in files:
        text = f.read_text()
        options.update(OPTION_LITERAL.findall(text))
        commands.update(COMMAND_LITERAL.findall(text))
    return options, commands


def help_options(text):
    """The options on the lines of the help's "Options:" list."""
    options, inside = set(), False
    for line in text.splitlines():
        if line.strip() == "Options:":
            inside = True
            continue
        if inside and not line.strip():
            break
        if inside:
            m = HELP_OPTION_LINE.match(line)
            if m:
                options.update(o for o in m.groups() if o)
    return options


def manual_problems(name, path, options, commands):
    if not path.exists():
        return [f"{path} is missing"]
    lines = path.read_text().splitlines()
    problems = []
    if not lines or lines[0] != f"# {name}(1)":
        problems.append(f"{path}: the first line is not '# {name}(1)'")
    headings = [line[3:] for line in lines if line.startswith("## ")]
    if headings != SECTIONS:
        problems.append(f"{path}: sections {headings}, expected {SECTIONS}")
    listed, section = set(), None
    for line in lines:
        if line.startswith("## "):
            section = line[3:]
        elif section == "OPTIONS" and line.startswith("`"):
            m = MANUAL_OPTION_LINE.match(line)
            if not m:
                problems.append(f"{path}: option line not in the form '`--option ARG` — text': {line}")
            else:
                listed.add(m.group(1))
    if listed != options:
        if options - listed:
            problems.append(f"{path}: OPTIONS lacks {sorted(options - listed)} (in --help)")
        if listed - options:
            problems.append(f"{path}: OPTIONS has {sorted(listed - options)}, which --help does not list")
    body = "\n".join(lines)
    for c in sorted(commands):
        if f"`{c}" not in body:
            problems.append(f"{path}: command {c} is not described")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--bin", required=True, type=Path)
    args = parser.parse_args()
    failures = []
    checked = programs(args.source)
    with tempfile.TemporaryDirectory(prefix="help-test-") as home:
        env = dict(os.environ)
        env["HOME"] = home
        for d in ("CONFIG", "DATA", "CACHE", "STATE"):
            env[f"XDG_{d}_HOME"] = os.path.join(home, d.lower())
        env["XDG_RUNTIME_DIR"] = os.path.join(home, "runtime")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        for name, files in checked:
            program = args.bin / name
            try:
                run = subprocess.run([str(program), "--help"], capture_output=True, text=True, env=env, timeout=30,
                                     stdin=subprocess.DEVNULL)
            except (OSError, subprocess.TimeoutExpired) as e:
                failures.append(f"{name}: --help did not run: {e}")
                continue
            if run.returncode != 0:
                failures.append(f"{name}: --help exited {run.returncode}")
            if run.stderr.strip():
                failures.append(f"{name}: --help wrote to standard error: {run.stderr.strip()[:200]}")
            if f"man {name}" not in run.stdout:
                failures.append(f"{name}: --help does not name its manual (man {name})")
            shown = help_options(run.stdout)
            options, commands = accepted(files)
            if not options:
                failures.append(f"{name}: no option found in {', '.join(str(f) for f in files)}")
            for o in sorted(options - shown):
                failures.append(f"{name}: the parser accepts {o}, which the --help Options list lacks")
            for c in sorted(commands):
                if not re.search(rf"(?<![\w-]){re.escape(c)}(?![\w-])", run.stdout):
                    failures.append(f"{name}: the parser accepts the command {c}, which --help does not name")
            failures += manual_problems(name, args.source / "docs" / "man" / f"{name}.1.md", shown, commands)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(checked)} programs checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
