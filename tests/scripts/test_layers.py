#!/usr/bin/env python3
"""The include graph of src/ follows the floors of the house: each file's
#include lines name only the floors its own floor may know.

argv[1] = path of korvrt (unused), argv[2] = source directory.
"""
import os
import re
import sys
import unittest

SOURCE = sys.argv[2] if len(sys.argv) > 2 else "."
SRC = os.path.join(SOURCE, "src")
FLOORS = {"app", "runtime", "language", "builtins", "services", "engine", "unzip", "sqlite"}
# bison writes the parser's header into the build directory.
GENERATED = {"grammar.tab.h": "language"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)

# What each floor may include besides itself; app/ may include every floor.
MAY_KNOW = {
    "runtime": set(),
    # The table (builtins/registry.h) is the language's one way to builtins.
    "language": {"runtime", "services", "unzip", "builtins/registry.h"},
    # The array-bound builtins read the language's arrays, and the table is
    # checked against the keywords when it is compiled.
    "builtins": {"runtime", "services", "engine", "language", "unzip", "sqlite"},
    "services": {"runtime"},
    "engine": {"runtime", "unzip"},
    "unzip": {"runtime"},
    "sqlite": {"runtime"},
}
# Memory banks lie over pictures, screens and sounds, through the engine's own accessors.
EXCEPTIONS = {("services/membank.cpp", "engine"), ("services/membank.h", "engine")}


def sources():
    for root, _, files in os.walk(SRC):
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".c", ".y")):
                yield os.path.relpath(os.path.join(root, name), SRC)


def target_of(source, kind, included):
    """The floor and the src-relative path an include names; None for a
    system header."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), included))
    if kind == '"' and os.path.isfile(os.path.join(SRC, beside)):
        return beside.split(os.sep)[0], beside
    if included.split("/")[0] in FLOORS:
        return included.split("/")[0], included
    if kind == '"' and included in GENERATED:
        return GENERATED[included], included
    if kind == '"':
        raise AssertionError("%s includes %s, found nowhere in src/" % (source, included))
    return None


def edges():
    for source in sources():
        with open(os.path.join(SRC, source), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for kind, included in INCLUDE.findall(text):
            target = target_of(source, kind, included)
            if target:
                yield source, target[0], target[1]


def breaches(graph):
    found = []
    for source, floor, path in graph:
        own = source.split(os.sep)[0]
        if own == floor or own == "app":
            continue
        if floor == "app" or own not in MAY_KNOW:
            found.append("%s includes %s" % (source, path))
            continue
        allowed = MAY_KNOW[own]
        if floor in allowed or path in allowed or (source, floor) in EXCEPTIONS:
            continue
        found.append("%s includes %s" % (source, path))
    return sorted(found)


class Layers(unittest.TestCase):
    def test_every_floor_includes_only_what_it_may_know(self):
        graph = list(edges())
        self.assertEqual(breaches(graph), [])
        # The walk saw the floors it checks, so an empty result means something.
        seen = {(s.split(os.sep)[0], floor) for s, floor, _ in graph}
        for edge in (("app", "language"), ("builtins", "engine"), ("engine", "runtime"),
                     ("language", "runtime"), ("runtime", "runtime")):
            self.assertIn(edge, seen)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
