#!/usr/bin/env python3
"""Checks that each man page documents exactly the options its program's --help names.

    python3 packaging/check_man_pages.py PROGRAM MAN_PAGE [PROGRAM MAN_PAGE ...]

MAN_PAGE is a roff source, plain or gzipped. The options of the man page are those named in the
item headings (.TP) of its OPTIONS section. Prints what is missing on either side and exits
with 1 when a page and its program disagree.
"""

import gzip
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_options(program):
    out = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    return set(OPTION.findall(out))


def plain(roff_line):
    line = re.sub(r"\\f[BIRP]", "", roff_line).replace("\\-", "-")
    return re.sub(r"^\.(B|I|BR|IR|RB|RI)\s+", "", line).replace('"', "")


def man_options(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        lines = f.read().splitlines()
    options, in_options, heading_next = set(), False, False
    for line in lines:
        if line.startswith(".SH"):
            in_options = line.split(None, 1)[1:] == ["OPTIONS"]
            continue
        if not in_options:
            continue
        if line.startswith(".TP"):
            heading_next = True
        elif heading_next:
            options |= set(OPTION.findall(plain(line)))
            heading_next = False
    return options


def main():
    args = sys.argv[1:]
    if not args or len(args) % 2:
        sys.exit(__doc__)
    failed = False
    for program, page in zip(args[::2], args[1::2]):
        in_help, in_page = help_options(program), man_options(page)
        if not in_page:
            print(f"{page}: no options found in an OPTIONS section")
            failed = True
        for option in sorted(in_help - in_page):
            print(f"{page}: does not document {option} (named by {program} --help)")
            failed = True
        for option in sorted(in_page - in_help):
            print(f"{page}: documents {option}, which {program} --help does not name")
            failed = True
        if not failed:
            print(f"{page}: matches {program} --help ({' '.join(sorted(in_help))})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
