#!/usr/bin/env python3
"""Installation and the Debian package: cmake --install into a staging
directory (DESTDIR) puts every part in its place, and the installed runtime
and binder work from there; cpack builds a .deb whose contents and
dependencies dpkg-deb lists.

argv[1] = path of korvrt (its directory is the build directory),
argv[2] = source directory.
"""
import glob
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
BUILD = os.path.dirname(KORVRT)
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")

INSTALLED = [
    "usr/bin/korvrt", "usr/bin/korvbind",
    "usr/share/man/man1/korvrt.1", "usr/share/man/man1/korvbind.1",
    "usr/share/doc/korvo/README.md", "usr/share/doc/korvo/reference.md", "usr/share/doc/korvo/getting-started.md",
    "usr/share/doc/korvo/engine.md", "usr/share/doc/korvo/demo.png",
    "usr/share/korvo/examples/hello.korvo", "usr/share/korvo/examples/cometrun.korvo",
    "usr/share/korvo/examples/paint.korvo", "usr/share/korvo/examples/adventure.korvo",
    "usr/share/korvo/examples/chat.korvo", "usr/share/korvo/examples/addressbook.korvo",
    "usr/share/korvo/editors/korvo.tmLanguage.json", "usr/share/korvo/editors/korvo.vim",
    "usr/share/korvo/editors/vscode/package.json", "usr/share/korvo/editors/vscode/language-configuration.json",
    "usr/share/korvo/editors/vscode/korvo.tmLanguage.json",
    "usr/share/vim/vimfiles/syntax/korvo.vim", "usr/share/vim/vimfiles/ftdetect/korvo.vim",
]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvo-install-")
        cls.stage = os.path.join(cls.dir, "stage")
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=dict(ENV, DESTDIR=cls.stage),
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stdout + done.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def staged(self, path):
        return os.path.join(self.stage, path)

    def run_in(self, argv, cwd):
        proc = subprocess.run(argv, cwd=cwd, env=dict(ENV, HOME=self.dir), capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        return proc.returncode, proc.stdout, proc.stderr

    def test_every_part_is_in_place(self):
        missing = [p for p in INSTALLED if not os.path.isfile(self.staged(p))]
        self.assertEqual(missing, [])
        for exe in ("usr/bin/korvrt", "usr/bin/korvbind"):
            self.assertTrue(os.stat(self.staged(exe)).st_mode & stat.S_IXUSR, exe)
        with open(self.staged("usr/share/korvo/editors/vscode/korvo.tmLanguage.json")) as a, \
                open(os.path.join(sys.argv[2], "editors", "korvo.tmLanguage.json")) as b:
            self.assertEqual(a.read(), b.read())

    def test_installed_runtime_runs_the_examples(self):
        work = tempfile.mkdtemp(dir=self.dir)
        korvrt = self.staged("usr/bin/korvrt")
        examples = self.staged("usr/share/korvo/examples")
        code, out, err = self.run_in([korvrt, "--nodebug", os.path.join(examples, "hello.korvo")], work)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines()[1:3], ["Hello from Korvo!", "1 squared is 1"])
        code, out, err = self.run_in([korvrt, "--nodebug", os.path.join(examples, "cometrun.korvo"), "demo", "60",
                                      "fast"], work)
        self.assertEqual(code, 0, err)
        self.assertTrue(out.splitlines()[1].startswith("demo: frames 60 score "), out)

    def test_installed_binder_finds_its_runtime(self):
        work = tempfile.mkdtemp(dir=self.dir)
        exe = os.path.join(work, "hello")
        code, out, err = self.run_in([self.staged("usr/bin/korvbind"),
                                      self.staged("usr/share/korvo/examples/hello.korvo"), exe], work)
        self.assertEqual(code, 0, err)
        with open(exe, "rb") as f, open(self.staged("usr/bin/korvrt"), "rb") as r:
            runtime = r.read()
            self.assertEqual(f.read(len(runtime)), runtime)
        code, out, err = self.run_in([exe], work)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), ["Hello from Korvo!"] + ["%d squared is %d" % (i, i * i)
                                                                         for i in range(1, 6)])

    @unittest.skipUnless(shutil.which("groff") and shutil.which("man"), "groff or man missing")
    def test_manual_pages_render(self):
        for page, title in (("korvrt", "korvrt - run programs written in Korvo"),
                            ("korvbind", "korvbind - make a Korvo program into an executable")):
            path = self.staged("usr/share/man/man1/%s.1" % page)
            done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", path], capture_output=True, text=True,
                                  timeout=30)
            self.assertEqual((done.returncode, done.stderr), (0, ""), page)
            shown = subprocess.run(["man", "-l", path], env=dict(ENV, MANWIDTH="100", MAN_KEEP_FORMATTING=""),
                                   capture_output=True, text=True, timeout=30).stdout
            self.assertIn(title, shown.replace("\u2010", "-"))


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "cpack or dpkg-deb missing")
class DebianPackage(unittest.TestCase):
    def test_package_contents_and_dependencies(self):
        work = tempfile.mkdtemp(prefix="korvo-deb-")
        try:
            done = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                                   "-B", work], cwd=work, capture_output=True, text=True, timeout=240)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            debs = glob.glob(os.path.join(work, "*.deb"))
            self.assertEqual(len(debs), 1, os.listdir(work))
            listing = subprocess.run(["dpkg-deb", "-c", debs[0]], capture_output=True, text=True, check=True,
                                     timeout=30).stdout
            names = {line.split()[-1] for line in listing.splitlines()}
            missing = ["./" + p for p in INSTALLED if "./" + p not in names]
            self.assertEqual(missing, [])
            modes = {line.split()[-1]: line.split()[0] for line in listing.splitlines()}
            self.assertEqual(modes["./usr/bin/korvrt"][:4], "-rwx")
            fields = subprocess.run(["dpkg-deb", "-f", debs[0], "Package", "Version", "Depends"],
                                    capture_output=True, text=True, check=True, timeout=30).stdout
            self.assertIn("Package: korvo\n", fields)
            self.assertIn("Version: 2013.0\n", fields)
            depends = fields.split("Depends:", 1)[1]
            for package in ("fonts-dejavu-core", "libsdl1.2debian", "libsdl-mixer1.2", "libsqlite3-0"):
                self.assertIn(package, depends)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
