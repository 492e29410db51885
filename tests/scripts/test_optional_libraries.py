#!/usr/bin/env python3
"""The libraries of sound, pictures and their transforms, text, video,
sockets and databases are loaded when a program first uses them: a program
that does not runs without them, and one that does gets a report naming the
library it lacks."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
NODEBUG = "debugger disabled\n"

MIXER = "libSDL_mixer-1.2.so.0"
IMAGE = "libSDL_image-1.2.so.0"
NET = "libSDL_net-1.2.so.0"
SMPEG = "libsmpeg-0.4.so.0"
SQLITE = "libsqlite3.so.0"
TTF = "libSDL_ttf-2.0.so.0"
GFX = "libSDL_gfx.so.15"
OPTIONAL = [MIXER, IMAGE, NET, SMPEG, SQLITE, TTF, GFX]


def real_path(soname):
    """The file the loader finds for soname, or None."""
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    for line in listing.splitlines():
        if line.strip().startswith(soname + " ") and "=>" in line:
            return os.path.realpath(line.split("=>", 1)[1].strip())
    return None


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-optlib-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)
        return name

    def run_korvrt(self, argv, env=ENV, wrap=()):
        proc = subprocess.run(list(wrap) + [KORVRT] + argv, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


class LoadedOnFirstUse(Case):
    """Which libraries the loader brings in, as LD_DEBUG=files lists them
    (at start-up and by dlopen alike)."""

    def loaded(self, argv):
        code, _, err = self.run_korvrt(argv, env=dict(ENV, LD_DEBUG="files"))
        return code, {name for name in OPTIONAL if f"file={name}" in err}

    def test_a_program_that_prints_and_the_information_switches_load_none(self):
        prog = self.write("p.korvo", "print 1\n")
        for argv in ([prog], ["--nosound", prog], ["--version"], ["--help"]):
            with self.subTest(argv=argv):
                code, names = self.loaded(argv)
                self.assertEqual((code, names), (0, set()))

    def test_each_use_loads_its_own_library(self):
        cases = [
            ("print isenabledsound()\n", {MIXER}),
            ("print isenabledsock()\n", {NET}),
            ('print sql_open("d.db")\n', {SQLITE}),
            ('print loadimage("nothing.png")\n', set()),  # a missing file is reported first
            ('print loadimage("p.bmp")\n', {IMAGE}),
            ('print text(10, 10, 12, "a", 0)\n', {TTF}),
            ("print zoomimage(1, 2, 2)\n", {GFX}),
        ]
        self.write("p.bmp", "not a picture\n")
        for text, expected in cases:
            with self.subTest(program=text):
                prog = self.write("u.korvo", text)
                _, names = self.loaded(["--nodebug", prog])
                self.assertEqual(names, expected)

    def test_the_device_is_opened_at_the_first_sound_use(self):
        # An audio driver that does not exist: the mixer cannot open it.
        env = dict(ENV, SDL_AUDIODRIVER="no-such-driver")
        prog = self.write("p.korvo", "print 1\n")
        self.assertEqual(self.run_korvrt([prog], env=env), (0, "1\n", ""))
        prog = self.write("s.korvo", "print 1\nprint isenabledsound()\nprint playsound(1, -1, 0)\n")
        code, out, err = self.run_korvrt([prog], env=env)
        self.assertEqual((code, out), (0, "1\n0\n0\n"))
        self.assertEqual(err.count("Warning: Can't set 44100 Hz 16-bit stereo audio\n- Reason: "), 1, err)
        self.assertTrue(err.endswith("Warning: sounds are not enabled"), err)


def why_libraries_cannot_be_hidden():
    """None when this process may mount over files in a namespace of its own."""
    if os.geteuid() != 0:
        return "needs root to mount over the libraries"
    if not shutil.which("unshare"):
        return "unshare is not installed"
    trial = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if trial.returncode != 0:
        return "no private mount namespace here: " + trial.stderr.decode("latin-1").strip()
    return None


CANNOT_HIDE = why_libraries_cannot_be_hidden()


@unittest.skipIf(CANNOT_HIDE, CANNOT_HIDE)
class WithoutTheLibraries(Case):
    """Each optional library replaced by an empty file, in a private mount
    namespace: the loader finds the file and refuses it."""

    def setUp(self):
        super().setUp()
        self.empty = os.path.join(self.dir, "empty.so")
        open(self.empty, "w").close()
        self.paths = {name: real_path(name) for name in OPTIONAL}
        missing = [name for name, path in self.paths.items() if not path]
        if missing:
            self.skipTest("not installed: " + ", ".join(missing))

    def run_hidden(self, text, names=OPTIONAL, switches=("--nodebug",)):
        prog = self.write("h.korvo", text)
        mounts = " && ".join(f"mount --bind '{self.empty}' '{self.paths[n]}'" for n in names)
        script = f'{mounts} && exec "$@"'
        return self.run_korvrt(list(switches) + [prog], wrap=["unshare", "-m", "sh", "-c", script, "sh"])

    def test_a_program_that_uses_none_of_them_runs(self):
        self.assertEqual(self.run_hidden("print 1\n", switches=()), (0, "1\n", ""))
        code, out, err = self.run_hidden('print "ok"\n')
        self.assertEqual((code, out, err), (0, NODEBUG + "ok\n", ""))

    def test_each_use_reports_the_library_it_lacks(self):
        # program, the report's first line, the family message; every line
        # of the program runs, each call giving -1.
        self.write("pic.bmp", "BM")
        cases = [
            ("print loadsound(\"pic.bmp\")\n", f"DIZuvoduv error - loadSound: can't load library {MIXER}: ",
             "DIZuvoduv Error", MIXER),
            ("print getfreesock()\n", f"DIZuvoduv error - getFreeSock: can't load library {NET}: ",
             "DIZuvoduv socket Error", NET),
            ('print sql_open("d.db")\n', f"SQL error - sql_open: can't load library {SQLITE}: ", "SQL Error", SQLITE),
            ('print loadimage("pic.bmp", 3)\n', f"DIZuvoduv error - loadImage: can't load library {IMAGE}: ",
             "pic.bmp not found Error", IMAGE),
            ('print loadmpeg("pic.bmp", 0)\n', f"DIZuvoduv error - loadMpeg: can't load library {SMPEG}: ",
             "DIZuvoduv Error", SMPEG),
            ('print text(10, 10, 12, "a", 0)\n',
             f"DIZuvoduv: Warning Can't open true type font.  can't load library {TTF}: ", "DIZuvoduv Error", TTF),
            ("print zoomimage(1, 2, 2)\n", f"DIZuvoduv error - zoomImage: can't load library {GFX}: ",
             "DIZuvoduv Error", GFX),
        ]
        for text, report, family, name in cases:
            with self.subTest(program=text):
                code, out, err = self.run_hidden(text + 'print "after"\n', names=[name])
                self.assertEqual((code, out), (0, NODEBUG + "-1\nafter\n"), err)
                self.assertEqual(err.count(report), 1, err)
                # The loader's own reason follows.
                line = next(l for l in err.splitlines() if l.startswith(report))
                self.assertGreater(len(line), len(report), err)
                self.assertIn(f"Runtime error: {family}", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "d.db")))

    def test_sound_reports_once_then_stays_off(self):
        # The first use fails with the report; later ones behave as without
        # a sound device: a warning, 0.
        code, out, err = self.run_hidden("print playsound(1, -1, 0)\nprint isenabledsound()\n"
                                         "print playsound(1, -1, 0)\n", names=[MIXER])
        self.assertEqual((code, out), (0, NODEBUG + "-1\n0\n0\n"), err)
        self.assertEqual(err.count(f"can't load library {MIXER}"), 1, err)
        self.assertTrue(err.endswith("Warning: sounds are not enabled"), err)

    def test_sockets_report_at_every_use(self):
        code, out, err = self.run_hidden("print isenabledsock()\nprint getfreesock()\n", names=[NET])
        self.assertEqual((code, out), (0, NODEBUG + "-1\n-1\n"), err)
        self.assertEqual(err.count(f"can't load library {NET}"), 2, err)
        # --nosocket never loads it: the operations fail as they always have.
        code, out, err = self.run_hidden("print getfreesock()\n", names=[NET], switches=("--nodebug", "--nosocket"))
        self.assertEqual((code, out), (0, NODEBUG + "-1\n"), err)
        self.assertNotIn(NET, err)
        self.assertIn("DIZuvoduv error - getFreeSock: networking is not started (--nosocket or no network)", err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
