#!/usr/bin/env python3
"""Source read out of archives and signals during the parse.

An included archive member is read in memory: a member in a folder of the
archive is found by its path, nothing is written to the temporary directory,
and a run killed while it reads the archive leaves nothing behind there. A
termination signal during the parse ends the run with status 2.

argv[1] = korvrt, argv[2] = source directory.
"""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")


class Work:
    """A directory for one run, with a temporary directory of its own."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="korvo-archive-source-")
        self.path = self.dir.name
        self.tmp = os.path.join(self.path, "tmp")
        os.mkdir(self.tmp)
        self.env = dict(ENV, TMPDIR=self.tmp)

    def write(self, name, data):
        full = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)

    def zip(self, archive, *names):
        subprocess.run(["zip", "-q", "-r", archive] + list(names), cwd=self.path, check=True)

    def start(self, *args):
        return subprocess.Popen([KORVRT, "--nodebug", "--nosound"] + list(args), cwd=self.path, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, *args):
        return subprocess.run([KORVRT, "--nodebug", "--nosound"] + list(args), cwd=self.path, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)

    def close(self):
        self.dir.cleanup()


class ArchiveSource(unittest.TestCase):
    def setUp(self):
        self.work = Work()

    def tearDown(self):
        self.work.close()

    def test_a_member_in_a_folder_is_included_by_its_path(self):
        w = self.work
        w.write("sub/lib.korvo", 'print "lib in sub"\nx = 1 / 0\n')
        w.write("sub/deeper/more.korvo", 'print "more"\n')
        w.zip("a.zip", "sub")
        os.rename(os.path.join(w.path, "sub"), os.path.join(w.path, "elsewhere"))
        w.write("main.korvo", 'zipinclude "a.zip", "sub/lib.korvo"\nzipinclude "a.zip", "more.korvo"\n'
                              'print "end"\n')
        proc = w.run("main.korvo")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines()[-3:], ["lib in sub", "more", "end"])
        # A report inside the member names the archive and the member.
        self.assertIn(b'File "a.zip:sub/lib.korvo" , line 2\nRuntime error: Division by zero', proc.stderr)
        self.assertEqual(os.listdir(w.tmp), [])
        self.assertFalse(os.path.exists(os.path.join(w.path, "sub")))

    def test_a_run_killed_while_it_reads_an_archive_leaves_nothing(self):
        w = self.work
        # A member that takes a while to inflate; the program reads it ten times.
        w.write("big.korvo", ("' " + "z" * 998 + "\n") * 12000)
        w.zip("big.zip", "big.korvo")
        archive = os.path.join(w.path, "big.zip")
        w.write("main.korvo", 'zipinclude "big.zip", "big.korvo"\n' * 10 + 'print "end"\n')
        proc = w.start("main.korvo")
        fds = "/proc/%d/fd" % proc.pid
        caught = False
        # The run is killed as soon as it is seen with the archive open.
        while proc.poll() is None and not caught:
            try:
                for fd in os.listdir(fds):
                    if os.readlink(os.path.join(fds, fd)) == archive:
                        proc.send_signal(signal.SIGKILL)
                        caught = True
                        break
            except OSError:
                pass
        proc.communicate(timeout=60)
        self.assertTrue(caught, "the run ended before it was seen reading the archive")
        self.assertEqual(proc.returncode, -signal.SIGKILL)
        self.assertEqual(os.listdir(w.tmp), [])

    def test_a_termination_signal_during_the_parse_ends_the_run(self):
        w = self.work
        feed = os.path.join(w.path, "feed")
        os.mkfifo(feed)
        # Nothing runs after the signal that could see it but the parse itself.
        w.write("main.korvo", 'print "before"\ninclude "feed"\n')
        proc = w.start("main.korvo")
        # Opening blocks until the run opens the other end: it is parsing then.
        fd = os.open(feed, os.O_WRONLY)
        try:
            os.write(fd, b"sub body\n")
            proc.send_signal(signal.SIGTERM)
            try:
                os.write(fd, b'print "fed"\n' * 1000 + b"end sub\n")
            except BrokenPipeError:
                pass
            try:
                out, err = proc.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()
                self.fail("the run did not end on the signal")
        finally:
            os.close(fd)
        self.assertEqual(proc.returncode, 2, err)
        self.assertIn(b"before", out)
        self.assertNotIn(b"rror", err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
