#!/usr/bin/env python3
"""Start-up: switches, usage, the three ways of finding the program."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
NODEBUG = "debugger disabled\n"


def tag_for(offset, first="'"):
    # The tag is also the program's last line: a comment the lexer skips.
    tag = "%s#%15d\n" % (first, offset)
    assert len(tag) == 18
    return tag.encode()


class StartUp(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-startup-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_korvrt(self, args, exe=KORVRT, cwd=None, name=None):
        argv0 = name or exe
        proc = subprocess.run([argv0] + args, executable=exe, cwd=cwd or self.dir, env=ENV,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def write(self, name, text, mode="w"):
        path = os.path.join(self.dir, name)
        with open(path, mode) as f:
            f.write(text)
        return path

    def copy_runtime(self, name):
        path = os.path.join(self.dir, name)
        shutil.copy(KORVRT, path)
        return path

    def test_usage_without_program_any_case(self):
        for name in ("korvrt", "KORVRT", "/usr/local/bin/KorvRt"):
            code, out, err = self.run_korvrt([], name=name)
            self.assertEqual(code, 0)
            self.assertEqual(out, "Korvo runtime (korvRt) syntax: korvRt program.korvo\n")
        code, out, _ = self.run_korvrt(["-x", "--nosound"])
        self.assertEqual((code, out), (0, "Korvo runtime (korvRt) syntax: korvRt program.korvo\n"))

    def test_version_and_help_anywhere(self):
        prog = self.write("p.korvo", 'print "ran"\n')
        code, out, _ = self.run_korvrt([prog, "--VERSION", "a"])
        self.assertEqual((code, out), (0, "Korvo runtime(korvRt) release  2013\n"))
        code, out, _ = self.run_korvrt(["--help"])
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith("Korvo runtime(korvRt) release  2013\n syntax: korvRt [option] foo.korvo \n"))
        self.assertIn(" --debug    : start the program step by step\n", out)
        self.assertTrue(out.endswith(" --help     : this help\n"))

    def test_missing_program(self):
        code, out, err = self.run_korvrt(["--nodebug", "nothere.korvo"])
        self.assertEqual(code, 2)
        self.assertIn("Initialization error\nnothere.korvo: file not found ....\n", err)
        with open(os.path.join(self.dir, "Korvo.err")) as f:
            self.assertIn("nothere.korvo: file not found ....", f.read())

    def test_switches_are_dropped_and_arguments_kept(self):
        prog = self.write("args.korvo", 'print argc()\nfor i = 0 to argc() - 1\nprint argv(i)\nnext\n')
        code, out, err = self.run_korvrt(["--nodebug", "args.korvo", "--nosound", "-x", "a", "b"])
        self.assertEqual(code, 0, err)
        self.assertEqual(out, NODEBUG + "4\n%s\nargs.korvo\na\nb\n" % KORVRT)

    def test_program_named_after_the_executable(self):
        exe = self.copy_runtime("game")
        self.write("game.korvo", 'print argv(0)\nprint argv(1)\nprint argv(2)\n')
        code, out, err = self.run_korvrt(["--nodebug", "extra"], exe=exe)
        self.assertEqual(code, 0, err)
        self.assertEqual(out, NODEBUG + "korvRt\n%s\nextra\n" % exe)

    def test_bound_program_behind_a_tag(self):
        exe = self.copy_runtime("bound")
        offset = os.path.getsize(exe)
        with open(exe, "ab") as f:
            f.write(b'print "bound program"\nprint argv(2)\n')
            f.write(tag_for(offset))
        code, out, err = self.run_korvrt(["--nodebug", "hello"], exe=exe)
        self.assertEqual(code, 0, err)
        self.assertEqual(out, NODEBUG + "bound program\nhello\n")

    def test_tag_starting_with_b_i_n_d_is_no_tag(self):
        for first in "bind":
            exe = self.copy_runtime("tagged" + first)
            with open(exe, "ab") as f:
                f.write(tag_for(5, first))
            self.write("tagged%s.korvo" % first, 'print "beside"\n')
            code, out, err = self.run_korvrt(["--nodebug"], exe=exe)
            self.assertEqual((code, out), (0, NODEBUG + "beside\n"), err)

    def test_corrupt_tag(self):
        exe = self.copy_runtime("broken")
        with open(exe, "ab") as f:
            f.write(b"'#           zero\n")
        code, out, err = self.run_korvrt(["--nodebug"], exe=exe)
        self.assertEqual(code, 2)
        self.assertEqual(out, NODEBUG)
        self.assertIn("Tag in %s is corrupt" % exe, err)

    def test_tag_that_lies(self):
        # An offset beyond the end of the file reads an empty program.
        exe = self.copy_runtime("liar")
        with open(exe, "ab") as f:
            f.write(tag_for(10 ** 12))
        code, out, err = self.run_korvrt(["--nodebug"], exe=exe)
        self.assertEqual(code, 0, err)
        self.assertEqual(out, NODEBUG)

    def test_executable_without_program_beside_it(self):
        exe = self.copy_runtime("lonely")
        code, out, err = self.run_korvrt(["--nodebug"], exe=exe)
        self.assertEqual(code, 255)
        self.assertIn("Unable to open file %s.korvo" % exe, err)
        self.assertIn("File not found\n", err)

    def test_absolute_path_enters_the_program_directory(self):
        sub = os.path.join(self.dir, "games")
        os.mkdir(sub)
        prog = os.path.join(sub, "prog.korvo")
        with open(prog, "w") as f:
            f.write("x = = 1\n")
        code, _, err = self.run_korvrt(["--nodebug", prog])
        self.assertEqual(code, 0, err)
        self.assertTrue(os.path.exists(os.path.join(sub, "Korvo.err")))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "Korvo.err")))
        # A relative path leaves the working directory alone.
        code, _, _ = self.run_korvrt(["--nodebug", "games/prog.korvo"])
        self.assertTrue(os.path.exists(os.path.join(self.dir, "Korvo.err")))

    def test_unreadable_and_directory_programs(self):
        os.mkdir(os.path.join(self.dir, "adir.korvo"))
        code, _, err = self.run_korvrt(["--nodebug", "adir.korvo"])
        self.assertEqual(code, 255)
        self.assertIn("Unable to open file adir.korvo", err)
        self.assertIn("File not found", err)

    def test_binary_and_huge_programs_end_cleanly(self):
        self.write("garbage.korvo", bytes(range(256)) * 64, "wb")
        self.write("long.korvo", "x = 1" + " + 1" * 5000 + "\nprint x\n")
        code, out, err = self.run_korvrt(["--nodebug", "garbage.korvo"])
        self.assertIn(code, (0, 2), err)
        code, out, err = self.run_korvrt(["--nodebug", "long.korvo"])
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
