#!/usr/bin/env python3
"""The binder: a program bound to a copy of the runtime runs by itself, with
its own arguments and with its included files put into it.

argv[1] = path of korvrt (korvbind is built beside it), argv[2] = source dir.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
KORVBIND = os.path.join(os.path.dirname(KORVRT), "korvbind")
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")

ARGS_PROGRAM = """\
' Shows what a bound program sees of its command line.
print "argc "; argc()
for i = 0 to argc()
    print i; "="; argv(i)
next
"""


class Binder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-binder-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, text):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def bind(self, *args, cwd=None):
        return subprocess.run([KORVBIND] + list(args), cwd=cwd or self.dir, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=30)

    def run_exe(self, exe, args=(), cwd=None):
        proc = subprocess.run([exe] + list(args), cwd=cwd or self.dir, env=ENV, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=30)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def test_bound_program_sees_its_own_arguments(self):
        self.write("show.korvo", ARGS_PROGRAM)
        done = self.bind("show.korvo", "show")
        self.assertEqual(done.returncode, 0, done.stderr)
        exe = self.path("show")
        size = os.path.getsize(KORVRT)
        with open(exe, "rb") as f:
            data = f.read()
        with open(KORVRT, "rb") as f:
            self.assertEqual(data[:size], f.read(), "the runtime is copied unchanged")
        self.assertEqual(data[-18:], b"'#%15d\n" % size)
        os.remove(self.path("show.korvo"))  # the program travels inside the executable
        code, out, err = self.run_exe(exe, ["--nodebug", "one", "two words"])
        self.assertEqual(code, 0, err)
        # argc() keeps the count of the command line as given (the executable
        # and its two arguments) while the entries move up by one place to
        # make room for the runtime's name, so the last one is argv(argc()).
        # Nothing but the program's own output (and the switch's notice).
        self.assertEqual(out, "debugger disabled\nargc 3\n0=korvRt\n1=%s\n2=one\n3=two words\n" % exe)

    def test_output_takes_the_mode_of_the_runtime(self):
        runtime = self.path("rt", "korvrt")
        os.makedirs(os.path.dirname(runtime))
        shutil.copy(KORVRT, runtime)
        os.chmod(runtime, 0o750)
        self.write("p.korvo", 'print "ok"\n')
        done = self.bind("--runtime", runtime, "p.korvo", "p")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("p")).st_mode), 0o750)
        code, out, _ = self.run_exe("./p")
        self.assertEqual((code, out), (0, "ok\n"))

    def test_includes_are_put_into_the_program(self):
        self.write("lib/greet.korvo", "#!/usr/bin/korvrt\nsub greet(who$)\n    print \"hello \"; who$\nend sub\n"
                                      "include \"lib/more.korvo\"\n")
        self.write("lib/more.korvo", 'print "more read"\n')
        with zipfile.ZipFile(self.path("pack.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("src/tail.korvo", 'print "from the archive"\n')
        self.write("game.korvo", 'include "lib/greet.korvo"\n'
                                 'greet("you")\n'
                                 'zipinclude "pack.zip", "tail.korvo" : print "same line first"\n'
                                 'print "end"\n')
        out_dir = self.path("elsewhere")
        os.makedirs(out_dir)
        done = self.bind(self.path("game.korvo"), os.path.join(out_dir, "game"), cwd=out_dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Run where none of the included files exist.
        for name in ("lib", "pack.zip", "game.korvo"):
            p = self.path(name)
            shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
        code, out, err = self.run_exe(os.path.join(out_dir, "game"), cwd=out_dir)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), ["more read", "hello you", "same line first", "from the archive",
                                                "end"])
        self.assertNotIn("error", err.lower())

    def test_bound_program_started_through_path(self):
        # Started by its bare name the executable is not in the working
        # directory; a file there of the same name must not be taken for it.
        self.write("greet.korvo", 'print "hello from greet"\nprint argv(1)\n')
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        done = self.bind("greet.korvo", os.path.join(bin_dir, "greet"))
        self.assertEqual(done.returncode, 0, done.stderr)
        work = self.path("work")
        os.makedirs(work)
        self.write("work/greet", "not the executable\n")
        env = dict(ENV, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        proc = subprocess.run(["greet"], cwd=work, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=30)
        err = proc.stderr.decode("latin-1")
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(proc.stdout.decode("latin-1"), "hello from greet\ngreet\n")
        self.assertNotIn("Can't open file", err)

    def test_refusals_are_explained(self):
        self.write("a.korvo", 'x = 1 : include "b.korvo"\n')
        done = self.bind("a.korvo", "a")
        self.assertEqual(done.returncode, 1)
        self.assertIn("a.korvo:1: an include that follows other statements", done.stderr)
        self.assertFalse(os.path.exists(self.path("a")))

        self.write("c.korvo", 'include "missing.korvo"\n')
        done = self.bind("c.korvo", "c")
        self.assertEqual(done.returncode, 1)
        self.assertIn("c.korvo:1: cannot read included file 'missing.korvo'", done.stderr)

        self.write("loop.korvo", 'include "loop.korvo"\n')
        done = self.bind("loop.korvo", "loop")
        self.assertEqual(done.returncode, 1)
        self.assertIn("includes itself", done.stderr)

    def test_missing_input_and_runtime(self):
        done = self.bind("nothere.korvo", "out")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "korvbind: cannot read program 'nothere.korvo': No such file or directory\n")
        self.assertFalse(os.path.exists(self.path("out")))
        self.write("p.korvo", 'print 1\n')
        done = self.bind("--runtime", self.path("no-runtime"), "p.korvo", "out")
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot read the runtime", done.stderr)
        done = self.bind("p.korvo")
        self.assertEqual(done.returncode, 2)
        self.assertIn("usage: korvbind", done.stderr)

    def test_bound_executable_is_not_a_runtime(self):
        self.write("p.korvo", 'print 1\n')
        self.assertEqual(self.bind("p.korvo", "p").returncode, 0)
        done = self.bind("--runtime", "p", "p.korvo", "q")
        self.assertEqual(done.returncode, 1)
        self.assertIn("already carries a program", done.stderr)

    def test_renamed_runtime_runs_the_file_named_after_it(self):
        exe = self.path("game")
        shutil.copy(KORVRT, exe)
        self.write("game.korvo", ARGS_PROGRAM)
        code, out, err = self.run_exe(exe, ["x"])
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "argc 2\n0=korvRt\n1=%s\n2=x\n" % exe)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
