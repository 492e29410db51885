#!/usr/bin/env python3
"""The editor files highlight real program text: the TextMate grammar is valid
JSON whose rules match keywords, builtins (with "$"), constants, numbers,
strings and the three comment forms; the Vim syntax file, loaded by Vim
itself, gives the same words their groups.

argv[1] = path of korvrt (unused), argv[2] = source directory.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SRC = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "."
GRAMMAR = os.path.join(SRC, "editors", "korvo.tmLanguage.json")
VIMFILE = os.path.join(SRC, "editors", "korvo.vim")

SAMPLE = 'Print Mid$("a\\tb", 2) \' note\nx = K_ESC + 0x1F - gp2x_a // more\ny = 5 -- last\n'


def python_regex(pattern):
    # The grammar's patterns use Oniguruma syntax; the parts used here mean
    # the same in Python's re, apart from \A (the same) and a leading (?i).
    return re.compile(pattern)


class TextMate(unittest.TestCase):
    def setUp(self):
        with open(GRAMMAR) as f:
            self.g = json.load(f)
        self.repo = self.g["repository"]

    def matches(self, rule, text):
        return [m.group(1) if m.groups() else m.group(0) for m in python_regex(rule["match"]).finditer(text)]

    def test_structure(self):
        self.assertEqual(self.g["scopeName"], "source.korvo")
        self.assertIn("korvo", self.g["fileTypes"])
        for p in self.g["patterns"]:
            self.assertIn(p["include"][1:], self.repo)

    def test_words(self):
        self.assertEqual(self.matches(self.repo["keyword"], "FOR i = 1 TO 3 STEP 2: NEXT"), ["FOR", "TO", "STEP", "NEXT"])
        self.assertEqual(self.matches(self.repo["builtin"], "x = mid$(a$, 2) + mid(b, 1) + sprite2 + len(q)"),
                         ["mid$", "mid", "len"])
        self.assertEqual(self.matches(self.repo["constant"], "if key(K_ESC) or k_escape2 then"), ["K_ESC"])

    def test_comments_strings_numbers(self):
        comments = [python_regex(r["match"]) for r in self.repo["comment"]["patterns"]]
        for line, start in (("x = 1 ' a", 6), ("x = 1 // a", 6), ("x = 5--3", 5)):
            found = [m.start() for c in comments for m in [c.search(line)] if m]
            self.assertIn(start, found, line)
        s = self.repo["string"]
        self.assertEqual(s["begin"], '"')
        escapes = python_regex(s["patterns"][0]["match"])
        self.assertEqual(escapes.findall(r'a\tb\"c\q'), [r"\t", r"\""])
        numbers = [python_regex(r["match"]) for r in self.repo["number"]["patterns"]]
        self.assertTrue(numbers[0].fullmatch("0x1F"))
        self.assertEqual(numbers[1].findall("a2 = 3.5 + .25 + x9"), ["3.5", ".25"])


@unittest.skipUnless(shutil.which("vim"), "vim is not installed")
class Vim(unittest.TestCase):
    def test_groups(self):
        work = tempfile.mkdtemp(prefix="korvo-vim-")
        try:
            sample = os.path.join(work, "s.korvo")
            out = os.path.join(work, "groups")
            with open(sample, "w") as f:
                f.write(SAMPLE)
            probes = [[1, 1], [1, 7], [1, 14], [1, 23], [2, 5], [2, 13], [2, 21], [2, 27], [3, 7]]
            script = ("for p in %s | call writefile([synIDattr(synID(p[0], p[1], 1), 'name')], '%s', 'a')"
                      " | endfor" % (probes, out))
            subprocess.run(["vim", "-u", "NONE", "-N", "-es", "-c", "syntax on", "-c", "source " + VIMFILE,
                            "-c", script, "-c", "qa!", sample], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            with open(out) as f:
                groups = f.read().split("\n")[:-1]
            self.assertEqual(groups, ["korvoKeyword", "korvoBuiltin", "korvoEscape", "korvoComment",
                                      "korvoConstant", "korvoNumber", "korvoConstant", "korvoComment",
                                      "korvoComment"])
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
