#!/usr/bin/env python3
"""Installation and the Debian package: `make install` with its default
prefix, into a staging directory (DESTDIR), puts every part in its place,
where Debian's tools look for it, and the installed runtime and binder work
from there; cpack builds a .deb whose contents and dependencies dpkg-deb
lists and which lintian passes.

argv[1] = path of korvrt (its directory is the build directory),
argv[2] = source directory.
"""
import glob
import gzip
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
BUILD = os.path.dirname(KORVRT)
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")

SOURCE = sys.argv[2] if len(sys.argv) > 2 else "."
PREFIX = "usr/local"  # the Makefile's default

# Below the prefix.
INSTALLED = [
    "bin/korvrt", "bin/korvbind",
    "share/man/man1/korvrt.1.gz", "share/man/man1/korvbind.1.gz",
    "share/doc/korvo/README.md", "share/doc/korvo/reference.md", "share/doc/korvo/getting-started.md",
    "share/doc/korvo/engine.md", "share/doc/korvo/demo.png",
    "share/doc/korvo/copyright", "share/doc/korvo/changelog.gz",
    "share/korvo/examples/hello.korvo", "share/korvo/examples/cometrun.korvo",
    "share/korvo/examples/paint.korvo", "share/korvo/examples/adventure.korvo",
    "share/korvo/examples/chat.korvo", "share/korvo/examples/addressbook.korvo",
    "share/korvo/editors/korvo.tmLanguage.json", "share/korvo/editors/korvo.vim",
    "share/korvo/editors/vscode/package.json", "share/korvo/editors/vscode/language-configuration.json",
    "share/korvo/editors/vscode/korvo.tmLanguage.json", "share/korvo/editors/vscode/extension.js",
    "share/korvo/editors/vscode/README.md",
]
# Where Debian's Vim reads them, whatever the prefix.
VIMDIR = "usr/share/vim/vimfiles"
VIM_FILES = [VIMDIR + "/syntax/korvo.vim", VIMDIR + "/ftdetect/korvo.vim"]


def debian_paths():
    return ["usr/" + p for p in INSTALLED] + VIM_FILES


def unstripped(path):
    sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True,
                              timeout=30).stdout
    return [name for name in (".symtab", ".debug_info") if name in sections]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvo-install-")
        cls.stage = os.path.join(cls.dir, "stage")
        # The Makefile's own install recipe; -o build: the build is there already.
        env = {k: v for k, v in ENV.items() if k not in ("PREFIX", "MAKEFLAGS", "MAKELEVEL")}
        done = subprocess.run(["make", "-s", "-C", SOURCE, "-o", "build", "install", "BUILD=" + BUILD,
                               "DESTDIR=" + cls.stage], env=env, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stdout + done.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def staged(self, path):
        return os.path.join(self.stage, PREFIX, path)

    def run_in(self, argv, cwd):
        proc = subprocess.run(argv, cwd=cwd, env=dict(ENV, HOME=self.dir), capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        return proc.returncode, proc.stdout, proc.stderr

    def test_every_part_is_in_place(self):
        missing = [p for p in INSTALLED if not os.path.isfile(self.staged(p))]
        missing += [p for p in VIM_FILES if not os.path.isfile(os.path.join(self.stage, p))]
        self.assertEqual(missing, [])
        for exe in ("bin/korvrt", "bin/korvbind"):
            self.assertTrue(os.stat(self.staged(exe)).st_mode & stat.S_IXUSR, exe)
            self.assertEqual(unstripped(self.staged(exe)), [], exe)
        with open(self.staged("share/korvo/editors/vscode/korvo.tmLanguage.json")) as a, \
                open(os.path.join(SOURCE, "editors", "korvo.tmLanguage.json")) as b:
            self.assertEqual(a.read(), b.read())

    def test_installed_pages_name_installed_paths(self):
        texts = {}
        for page in ("korvrt", "korvbind"):
            with gzip.open(self.staged("share/man/man1/%s.1.gz" % page), "rt") as f:
                texts[page] = f.read()
        with open(self.staged("share/doc/korvo/getting-started.md")) as f:
            texts["guide"] = f.read()
        named = {(name, path.rstrip(".")) for name, text in texts.items()
                 for path in re.findall(r"/usr/[\w./-]*korvo[\w./-]*", text.replace("\\-", "-"))}
        self.assertIn(("korvrt", "/%s/share/korvo/examples/" % PREFIX), named)
        self.assertIn(("guide", "/%s/share/korvo/examples/" % PREFIX), named)
        absent = [(name, path) for name, path in named if not os.path.exists(self.stage + path)]
        self.assertEqual(absent, [])

    @unittest.skipUnless(shutil.which("vim"), "vim missing")
    def test_vim_looks_where_the_vim_files_are(self):
        done = subprocess.run(["vim", "-es", "-N", "-u", "NONE", "-i", "NONE", "-c", "put =&runtimepath", "-c",
                               "%print", "-c", "qall!"], env=dict(ENV, HOME=self.dir), capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=30)
        self.assertIn("/" + VIMDIR, done.stdout.strip().split(","), done.stdout)

    def test_installed_runtime_runs_the_examples(self):
        work = tempfile.mkdtemp(dir=self.dir)
        korvrt = self.staged("bin/korvrt")
        examples = self.staged("share/korvo/examples")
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
        code, out, err = self.run_in([self.staged("bin/korvbind"),
                                      self.staged("share/korvo/examples/hello.korvo"), exe], work)
        self.assertEqual(code, 0, err)
        with open(exe, "rb") as f, open(self.staged("bin/korvrt"), "rb") as r:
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
            path = self.staged("share/man/man1/%s.1.gz" % page)
            with gzip.open(path, "rt") as f:
                done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=f.read(), capture_output=True,
                                      text=True, timeout=30)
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
            missing = ["./" + p for p in debian_paths() if "./" + p not in names]
            self.assertEqual(missing, [])
            modes = {line.split()[-1]: line.split()[0] for line in listing.splitlines()}
            self.assertEqual(modes["./usr/bin/korvrt"][:4], "-rwx")
            fields = subprocess.run(["dpkg-deb", "-f", debs[0], "Package", "Version", "Section", "Depends"],
                                    capture_output=True, text=True, check=True, timeout=30).stdout
            self.assertIn("Package: korvo\n", fields)
            self.assertIn("Version: 2013.0\n", fields)
            self.assertIn("Section: interpreters\n", fields)
            depends = fields.split("Depends:", 1)[1]
            for package in ("fonts-dejavu-core", "libsdl1.2debian", "libsdl-mixer1.2", "libsqlite3-0"):
                self.assertIn(package, depends)
            if shutil.which("lintian"):
                checked = subprocess.run(["lintian", "--tag-display-limit", "0", debs[0]], capture_output=True,
                                         text=True, timeout=240)
                errors = [line for line in checked.stdout.splitlines() if line.startswith("E: ")]
                self.assertEqual((checked.returncode, errors), (0, []), checked.stdout + checked.stderr)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
