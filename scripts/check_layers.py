#!/usr/bin/python3
"""Layer check: every #include must point down the layer order, and no folders may include
each other in a circle.

    scripts/check_layers.py [--self-test] [FOLDER ...]

Reads the includes of every C++ file in the folders of LAYERS (or only in the FOLDERs given)
and prints one line per offence: an include of a unit that the including unit may not use, an
include the table forbids outright, a file that no unit of the table holds, and every circle of
units that include each other. Exit status 1 when there is an offence, 0 otherwise.
Standard library only.
"""

import os
import re
import sys
import tempfile

# The layer table, bottom to top. A unit is a file or folder path in the source tree; library
# paths are written without include/vorlanelasers/ or src/ and without extension (the header
# and the source of one unit sit at the same path), "*" stands for any one folder (each match
# is a unit of its own). A file belongs to the unit with the longest matching path. A unit may
# include itself and the units it lists; an include of any other unit of the tree is an offence.
LIBRARY_LINK = [
    "vorlanelasers/comm", "vorlanelasers/serial_io", "vorlanelasers/constants",
    "vorlanelasers/exceptions", "vorlanelasers/format", "vorlanelasers/log",
    "vorlanelasers/signals", "vorlanelasers/version", "vorlanelasers/laser_mode",
]
LIBRARY = LIBRARY_LINK + [
    "vorlanelasers/calibration", "vorlanelasers/laser_context", "vorlanelasers/laser_components",
    "vorlanelasers/modes", "vorlanelasers/laser",
]
APP_LOWER = ["app/support", "app/settings", "app/loggers_handlers", "app/widget_kit"]

LAYERS = [
    # link: the serial link and its port seam, constants, errors, formats, log, signals, version
    (LIBRARY_LINK, LIBRARY_LINK),
    # calibration sits beside context, components and modes and builds on the link alone
    (["vorlanelasers/calibration"], LIBRARY_LINK),
    # context: what components and modes need of their laser
    (["vorlanelasers/laser_context"], LIBRARY_LINK),
    (["vorlanelasers/laser_components"],
     LIBRARY_LINK + ["vorlanelasers/laser_context", "vorlanelasers/calibration"]),
    (["vorlanelasers/modes"],
     LIBRARY_LINK + ["vorlanelasers/laser_context", "vorlanelasers/calibration",
                     "vorlanelasers/laser_components"]),
    (["vorlanelasers/laser"], LIBRARY),
    # beside each other above the library
    (["simulator"], LIBRARY),
    (["remote"], LIBRARY),
    (["python"], LIBRARY),
    # the scripting front end; its `serve` command runs the remote server
    (["cli"], LIBRARY + ["remote"]),
    # the application, bottom to top
    (["app/support"], LIBRARY),
    (["app/settings"], LIBRARY + ["app/support"]),
    (["app/loggers_handlers"], LIBRARY + ["app/support", "app/settings"]),
    (["app/widget_kit"], []),  # Qt Widgets only: never the library, the laser handle or settings
    # the tabs and the frame; the Software Settings tab runs the remote server on the GUI's laser
    (["app/side_bar", "app/tabs/*"], LIBRARY + ["remote"] + APP_LOWER + ["app/side_bar", "app/tabs/*"]),
    (["app"], LIBRARY + ["remote"] + APP_LOWER + ["app/side_bar", "app/tabs/*"]),
]

# Includes refused even where the order would allow them: (including unit, included unit, why).
FORBIDDEN = [
    ("simulator", "vorlanelasers/constants", "the virtual board states its own protocol constants"),
    ("simulator", "vorlanelasers/format", "the virtual board states its own number formats"),
]

# Top folders scanned, and the folders include paths are resolved against (besides the
# including file's own folder).
FOLDERS = ["vorlanelasers", "simulator", "cli", "remote", "python", "app"]
INCLUDE_ROOTS = ["vorlanelasers/include", "vorlanelasers/src", "simulator/include", "simulator/src",
                 "simulator/testing/include", "cli", "app", "remote", "remote/include",
                 "python", "python/src"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def unit_path(path):
    """Path of a file in the table's terms: library files without include/vorlanelasers/ or
    src/ and without extension."""
    for prefix in ("vorlanelasers/include/vorlanelasers/", "vorlanelasers/src/"):
        if path.startswith(prefix):
            return "vorlanelasers/" + os.path.splitext(path[len(prefix):])[0]
    return path


def pattern_matches(pattern, path):
    """The unit the pattern gives for the path (pattern with "*" filled in), or None."""
    parts = pattern.split("/")
    path_parts = path.split("/")
    if len(path_parts) < len(parts):
        return None
    for want, have in zip(parts, path_parts):
        if want != "*" and want != have:
            return None
    return "/".join(path_parts[:len(parts)])


def unit_of(path):
    """(unit, allowed patterns) of the file, or (None, None) when no unit of the table holds it."""
    best = None
    for patterns, allowed in LAYERS:
        for pattern in patterns:
            unit = pattern_matches(pattern, unit_path(path))
            if unit and (best is None or len(pattern.split("/")) > best[2]):
                best = (unit, allowed, len(pattern.split("/")))
    return (best[0], best[1]) if best else (None, None)


def allowed(unit, target_unit, patterns):
    return target_unit == unit or any(pattern_matches(p, target_unit) == target_unit for p in patterns)


def source_files(root, folders):
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and not d.startswith("build"))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def resolve(root, including, included, quoted):
    """The tree path of an included file, or None for a file outside the scanned folders."""
    bases = ([os.path.dirname(including)] if quoted else []) + INCLUDE_ROOTS
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, included))
        if os.path.isfile(os.path.join(root, candidate)):
            if candidate.split(os.sep)[0] in FOLDERS:
                return candidate.replace(os.sep, "/")
    return None


def find_cycles(edges):
    """Circles in the unit graph (one per strongly connected group of two or more units)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return groups


def check(root, folders):
    offences = []
    edges = {}      # unit -> units it includes
    witness = {}    # (unit, unit) -> first "file:line" that includes
    for path in source_files(root, folders):
        unit, patterns = unit_of(path)
        if unit is None:
            offences.append(f"{path}: not in the layer table of scripts/check_layers.py")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as handle:
            for number, line in enumerate(handle, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(2), match.group(1) == '"')
                if target is None:
                    continue
                target_unit, _ = unit_of(target)
                if target_unit is None or target_unit == unit:
                    continue
                where = f"{path}:{number}"
                edges.setdefault(unit, set()).add(target_unit)
                witness.setdefault((unit, target_unit), where)
                for source, banned, why in FORBIDDEN:
                    if pattern_matches(source, unit) and pattern_matches(banned, target_unit):
                        offences.append(f"{where}: {unit} includes {target} ({why})")
                if not allowed(unit, target_unit, patterns):
                    offences.append(f"{where}: {unit} includes {target} of {target_unit}, "
                                    "which is not below it in the layer order")
    for group in find_cycles(edges):
        circle = shortest_circle(edges, group)
        steps = [f"{a} -> {b} ({witness[(a, b)]})" for a, b in zip(circle, circle[1:])]
        offences.append("cycle between folders: " + "; ".join(steps))
    return offences


def shortest_circle(edges, group):
    """The shortest circle through the group's first unit, as a list of units that starts and
    ends with it."""
    start = group[0]
    members = set(group)
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for nxt in sorted(edges.get(node, ())):
            if nxt == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return [start] + path[::-1][1:] + [start] if path[-1] == start else [start]
            if nxt in members and nxt not in previous:
                previous[nxt] = node
                queue.append(nxt)
    return [start]


def self_test():
    """The check on small trees with a known answer; returns the failures."""
    cases = [
        ("clean tree", {
            "vorlanelasers/include/vorlanelasers/log.h": "",
            "vorlanelasers/include/vorlanelasers/laser.h": '#include "vorlanelasers/log.h"\n',
            "app/tabs/tune/tune_widget.cpp": '#include "tabs/settings_dialog/dialog.h"\n',
            "app/tabs/settings_dialog/dialog.h": "#include <QDialog>\n",
        }, 0),
        ("upward include", {
            "vorlanelasers/include/vorlanelasers/laser.h": "",
            "vorlanelasers/src/modes/mode.cpp": '#include "vorlanelasers/laser.h"\n',
        }, 1),
        ("widget kit reaching into the library", {
            "vorlanelasers/include/vorlanelasers/log.h": "",
            "app/widget_kit/gauge.cpp": "#include <vorlanelasers/log.h>\n",
        }, 1),
        ("cycle between two tabs", {
            "app/tabs/tune/a.h": '#include "tabs/sweep/b.h"\n',
            "app/tabs/sweep/b.h": '#include "tabs/tune/a.h"\n',
        }, 1),
        ("board borrowing the library's formats", {
            "vorlanelasers/include/vorlanelasers/format.h": "",
            "simulator/src/board.cpp": '#include "vorlanelasers/format.h"\n',
        }, 1),
        ("file outside the table", {
            "vorlanelasers/include/vorlanelasers/stray.h": "",
        }, 1),
    ]
    failures = []
    for name, files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
                    handle.write(text)
            found = check(root, FOLDERS)
            if len(found) != expected:
                failures.append(f"self-test '{name}': expected {expected} offence(s), got {found}")
    return failures


def main(argv):
    if argv[:1] == ["--self-test"]:
        failures = self_test()
        for failure in failures:
            print(failure)
        return 1 if failures else 0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders = [f.rstrip("/") for f in argv] or FOLDERS
    offences = check(root, folders)
    for offence in offences:
        print(offence)
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
