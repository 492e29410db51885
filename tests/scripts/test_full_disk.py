#!/usr/bin/env python3
"""Writes onto a full disk: every file the runtime writes (a copy, a move to
another file system, a bank, a picture, a sound, a numbered file closed by
the program or left open at the end) fails, and leaves nothing cut short
behind; the source of a copy or move is kept, and a file appended to keeps
what it had. The disk is a small tmpfs the test mounts (root only)."""
import os
import subprocess
import sys
import tempfile
import unittest
import wave

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
DISK = "32k"
BIG = 256 * 1024

PROGRAM = r"""
full$ = argv(2)
print "small copy "; filecopy("small.txt", full$ & "/small.txt")
print "copy "; filecopy("big.bin", full$ & "/copy.bin") > 0
print "move "; filemove("big.bin", full$ & "/moved.bin") > 0
print "folder "; filecopy("folder", full$ & "/folder") > 0
reservebank(1, 262144)
print "bank "; savebank(full$ & "/bank.bin", 1)
setdisplay(320, 240, 32, 1)
paper(rgb(10, 200, 30))
cls()
grab(1, 0, 0, 320, 240)
print "image "; saveimage(full$ & "/pic.bmp", 1)
print "sound "; savesound(full$ & "/sound.wav", loadsound("tone.wav"))
open full$ & "/out.txt" for output as #1
for i = 1 to 20000
    print #1, "a line of the numbered file "; i
next
close #1
open full$ & "/log.txt" for append as #2
for i = 1 to 20000
    print #2, "appended "; i
next
close #2
open full$ & "/left.txt" for output as #3
for i = 1 to 20000
    print #3, "never closed by the program "; i
next
print "end"
"""


class FullDisk(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        self.work = tempfile.TemporaryDirectory(prefix="korvo-full-")
        self.addCleanup(self.work.cleanup)
        self.disk = os.path.join(self.work.name, "disk")
        os.mkdir(self.disk)
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + DISK, "tmpfs", self.disk],
                               capture_output=True, text=True)
        if mount.returncode != 0:
            self.skipTest("this machine allows no tmpfs mount: " + mount.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "-l", self.disk])

    def test_nothing_cut_short_is_left(self):
        w = self.work.name
        big = bytes(i % 251 for i in range(BIG))
        with open(os.path.join(w, "big.bin"), "wb") as f:
            f.write(big)
        with open(os.path.join(w, "small.txt"), "w") as f:
            f.write("small\n")
        os.mkdir(os.path.join(w, "folder"))
        with open(os.path.join(w, "folder", "inner.bin"), "wb") as f:
            f.write(big)
        with wave.open(os.path.join(w, "tone.wav"), "wb") as f:
            f.setnchannels(1)
            f.setsampwidth(1)
            f.setframerate(8000)
            f.writeframes(bytes((i * 7) % 256 for i in range(8000 * 5)))
        with open(os.path.join(self.disk, "log.txt"), "w") as f:
            f.write("before\n")
        with open(os.path.join(w, "main.korvo"), "w") as f:
            f.write(PROGRAM)
        run = subprocess.run([KORVRT, "--nodebug", "main.korvo", self.disk], cwd=w, env=ENV,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        out = run.stdout.decode("latin-1").replace("debugger disabled\n", "", 1)
        err = run.stderr.decode("latin-1")
        # Only the copy that fitted and the file appended to are on the disk.
        self.assertEqual(sorted(os.listdir(self.disk)), ["log.txt", "small.txt"])
        self.assertEqual(out, "small copy 0\ncopy 1\nmove 1\nfolder 1\nbank 0\nimage -1\nsound -1\nend\n", err[:2000])
        self.assertEqual(run.returncode, 0, err[:2000])
        # The failed writes are reported.
        for report in ("Can't save image", "saveSound: can't write file", "fileClose: Error closing file #1",
                       "fileClose: Error closing file #2", "fileClose: Error closing file #3"):
            self.assertTrue(report in err, report)
        with open(os.path.join(self.disk, "log.txt")) as f:
            self.assertEqual(f.read(), "before\n")
        with open(os.path.join(self.disk, "small.txt")) as f:
            self.assertEqual(f.read(), "small\n")
        # The sources are whole.
        with open(os.path.join(w, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), big)
        with open(os.path.join(w, "folder", "inner.bin"), "rb") as f:
            self.assertEqual(f.read(), big)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
