#!/usr/bin/env python3
"""Builds the built-in website names database from its text list.

make-website-names.py LIST OUTPUT

LIST holds one "domain<TAB>name" a line; blank lines and lines starting with "#" are skipped.
OUTPUT is written anew (through a temporary file beside it, then renamed) with the one table
websiteNames (domain TEXT, name TEXT). Every domain must be a made-up one under ".example";
a line that is not a domain and a name, or a domain listed twice, fails the build.
"""
import os
import sqlite3
import sys


def read_names(path):
    names = {}
    with open(path, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) != 2 or not parts[0] or not parts[1].strip():
                sys.exit(f"{path}:{number}: expected a domain and a name separated by one tab")
            domain, name = parts[0].strip().lower(), parts[1].strip()
            if not domain.endswith(".example"):
                sys.exit(f"{path}:{number}: {domain} is not a made-up domain under .example")
            if domain in names:
                sys.exit(f"{path}:{number}: {domain} is listed twice")
            names[domain] = name
    return names


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-website-names.py LIST OUTPUT")
    names = read_names(sys.argv[1])
    output = sys.argv[2]
    temporary = output + ".partial"
    if os.path.exists(temporary):
        os.remove(temporary)
    database = sqlite3.connect(temporary)
    with database:
        database.execute("CREATE TABLE websiteNames (domain TEXT, name TEXT)")
        database.executemany("INSERT INTO websiteNames VALUES (?, ?)", sorted(names.items()))
    database.close()
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
