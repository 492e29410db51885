#!/usr/bin/env python3
"""korvrt --check: the diagnostics of a parse that runs nothing, as file:line:column."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
# No display and a video driver that does not exist: the check must not need the engine.
ENV = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
ENV.update(SDL_VIDEODRIVER="none-such", SDL_AUDIODRIVER="none-such")

CLEAN_INCLUDE = "sub greet(who)\n  print \"hello \"; who\nend sub\n"
BAD_INCLUDE = "sub helper(a, b)\n  total = a +* b\nend sub\n"

CASES = [
    # (what, main program, other files, expected stdout lines, status)
    ("a clean program runs nothing: no output, no file made, no endless loop",
     'include "lib.korvo"\nopen "made.txt" for output as #1\nprint "ran"\ngreet("x")\n'
     "while 1\nwend\nend\nprint \"after end\"\n",
     {"lib.korvo": CLEAN_INCLUDE}, [], 0),
    ("two syntax errors and an include with one, each named by its own file",
     'x = 1\nif x = then\n  print 2\nend if\ninclude "inc.korvo"\nz = 5 5\n',
     {"inc.korvo": BAD_INCLUDE},
     ["main.korvo:2:8: Parse error: expected an expression, but got then",
      "inc.korvo:2:14: Parse error: expected an expression, but got *",
      "main.korvo:6:7: Parse error: expected end-of-line, but got 5",
      "main.korvo:6:8: result of expression not assigned"], 1),
    ("an unclosed bracket ends its line; the include after it is still read",
     'y = (3 + 4\ninclude "inc.korvo"\nprint y[\n',
     {"inc.korvo": BAD_INCLUDE},
     ["main.korvo:1:11: Parse error: expected ')', but got end-of-line",
      "inc.korvo:2:14: Parse error: expected an expression, but got *",
      "main.korvo:3:8: Parse error: expected end-of-line, but got ["], 1),
    ("an include that cannot be opened is reported at its line",
     'print 1\ninclude "missing.korvo"\n', {},
     ["main.korvo:2:24: Unable to open file missing.korvo"], 1),
    ("a block left open at the end of the file",
     "sub s\n  print 1\n", {},
     ["main.korvo:2:1: expected End Sub, not end-of-file",
      "main.korvo:2:1: Parse error: expected end-of-line, but got end-of-file"], 1),
]


class Check(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-check-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def check(self, *args):
        proc = subprocess.run([KORVRT, "--check", *args], cwd=self.dir, env=ENV, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def test_table(self):
        for what, main, files, expected, status in CASES:
            with self.subTest(what):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                self.write("main.korvo", main)
                for name, text in files.items():
                    self.write(name, text)
                code, out, err = self.check("main.korvo")
                self.assertEqual(out.splitlines(), expected, err)
                self.assertEqual(code, status)
                self.assertEqual(err, "")
                # Nothing ran and nothing was reported the way a run reports.
                self.assertFalse(os.path.exists(os.path.join(self.dir, "made.txt")))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "Korvo.err")))

    def test_absolute_path_names_includes_by_the_programs_directory(self):
        self.write("main.korvo", 'include "inc.korvo"\n')
        self.write("inc.korvo", BAD_INCLUDE)
        elsewhere = tempfile.mkdtemp(prefix="korvo-check-cwd-")
        try:
            proc = subprocess.run([KORVRT, "--check", os.path.join(self.dir, "main.korvo")], cwd=elsewhere,
                                  env=ENV, capture_output=True, timeout=30)
        finally:
            shutil.rmtree(elsewhere, ignore_errors=True)
        self.assertEqual(proc.stdout.decode(), "%s/inc.korvo:2:14: Parse error: expected an expression, but got *\n"
                         % self.dir)
        self.assertEqual(proc.returncode, 1)

    def test_missing_program(self):
        code, out, err = self.check("nothing-here.korvo")
        self.assertEqual((code, out), (2, ""))
        self.assertEqual(err, "nothing-here.korvo: file not found ....\n")
        code, out, err = self.check()
        self.assertEqual((code, out), (2, ""))
        self.assertIn("--check program.korvo", err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
