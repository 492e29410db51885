#!/usr/bin/env python3
"""Code written for one processor stays in the few files that keep a plain C++
twin beside it under their own guard: the number code in runtime/number.h and
the engine's vector blits in engine/blit.cpp. Anywhere else it would build on
x86-64 only, and the portable build on this machine would not notice.

argv[1] = path of korvrt (unused), argv[2] = source directory.
"""
import os
import re
import sys
import unittest

SOURCE = sys.argv[2] if len(sys.argv) > 2 else "."
SRC = os.path.join(SOURCE, "src")
GUARDED = {os.path.join("runtime", "number.h"), os.path.join("engine", "blit.cpp")}
MARKERS = re.compile(
    r"\b(__asm__|asm\s*\(|asm\s+volatile|__builtin_ia32_\w+|_mm\d*_\w+|__x86_64__|__i386__|__amd64__)"
    r"|#\s*include\s*<\w*intrin\.h>")


def sources():
    for root, _, files in os.walk(SRC):
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".c", ".y")):
                yield os.path.relpath(os.path.join(root, name), SRC)


def findings():
    for source in sources():
        with open(os.path.join(SRC, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                code = line.split("//", 1)[0]
                for match in MARKERS.finditer(code):
                    yield source, number, match.group(0)


class MachineCode(unittest.TestCase):
    def test_only_the_guarded_files_hold_machine_code(self):
        found = list(findings())
        outside = ["%s:%d: %s" % f for f in found if f[0] not in GUARDED]
        self.assertEqual(outside, [])
        # The scan recognises what the guarded files hold, so an empty result means something.
        seen = {f[0] for f in found}
        self.assertEqual(seen, GUARDED)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
