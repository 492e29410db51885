#!/usr/bin/env python3
"""Sprites and bobs moving over two screens in a real window under Xvfb.

The program composites a frame, says so through a file and waits; the test
takes a screenshot of the X screen, checks pixels at the places where the
objects are and where they were, and lets the program go on. Pictures are
made here with ImageMagick. Every wait is bounded.

argv[1] = path of korvrt, argv[2] = source directory.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "window"))
import xwindow  # noqa: E402

CONVERT = "/usr/bin/convert"
IMPORT = "/usr/bin/import"

PROGRAM = r"""
' Two screens: screen 0 the upper half (blue), screen 1 the lower half
' (green, twice as wide as its viewport so it can scroll)
setdisplay(640, 480, 32, 1)
autoback(0)
screen(0)
ink(rgb(0, 0, 255)) : bar(0, 0, 639, 479)
ink(rgb(255, 255, 0)) : bar(0, 0, 7, 7)
screenopen(1, 1280, 240, 0, 240, 640, 240, 0)
ink(rgb(0, 255, 0)) : bar(0, 0, 1279, 239)
screen(0)

sub handshake(ready$, go$)
    screenswap()
    open ready$ for output as #1
    print #1, "x"
    close #1
    t = 0
    while fileexists(go$) = 0 and t < 1500
        wait(20)
        t = t + 1
    wend
end sub

s = loadimage("sprite.png", 1)
b = loadimage("bob.bmp", 2)
hotspot(1, 1, 1)
sprite(1, 100, 100, 1)
bob(1, 300, 100, 2)
setbob(2, 1)
bob(2, 50, 50, 2)
handshake("ready1", "go1")

' Everything moves: the sprite over screen 1, bob 1 within screen 0, and
' screen 1 scrolls under bob 2
sprite(1, 400, 300, 1)
bob(1, 200, 150, 2)
screen(1)
offset(20, 0)
screen(0)
handshake("ready2", "go2")

' The sprite clipped to the upper half, half across the boundary
spriteclip(0, 0, 640, 240)
sprite(1, 500, 240, 1)
deletebob(1)
handshake("ready3", "go3")
print "done "; xsprite(1); " "; ysprite(1); " "; xbob(2)
"""

BLUE, GREEN, RED, WHITE, YELLOW = (0, 0, 255), (0, 255, 0), (255, 0, 0), (255, 255, 255), (255, 255, 0)


def fail(msg):
    print(msg)
    sys.exit(1)


def make_pictures(work):
    # Sprite: 40 x 40 red with a white centre square, magenta border (the key).
    subprocess.run([CONVERT, "-size", "40x40", "xc:magenta", "-fill", "red", "-draw", "rectangle 4,4 35,35",
                    "-fill", "white", "-draw", "rectangle 16,16 23,23", "-type", "TrueColor",
                    os.path.join(work, "sprite.png")], check=True)
    # Bob: 30 x 30 yellow, with a magenta top-left pixel (the key).
    subprocess.run([CONVERT, "-size", "30x30", "xc:yellow", "-fill", "magenta", "-draw", "point 0,0",
                    "-type", "TrueColor", os.path.join(work, "bob.bmp")], check=True)


class Shot:
    def __init__(self, display, work, name):
        png = os.path.join(work, name + ".png")
        subprocess.run([IMPORT, "-display", display, "-window", "root", png], check=True, timeout=30)
        raw = subprocess.run([CONVERT, png, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                             timeout=30).stdout
        if len(raw) != 1024 * 768 * 3:
            fail("screenshot of %d bytes" % len(raw))
        self.raw = raw
        self.ox, self.oy = self.find_origin()

    def at_root(self, x, y):
        i = (y * 1024 + x) * 3
        return tuple(self.raw[i:i + 3])

    # The window's top-left corner: the yellow 8 x 8 marker with blue beside it.
    def find_origin(self):
        for y in range(0, 768 - 9):
            for x in range(0, 1024 - 9):
                if self.at_root(x, y) == YELLOW and self.at_root(x + 7, y + 7) == YELLOW and \
                        self.at_root(x + 8, y) == BLUE and self.at_root(x, y + 8) == BLUE and \
                        (x == 0 or self.at_root(x - 1, y) != YELLOW) and (y == 0 or self.at_root(x, y - 1) != YELLOW):
                    return x, y
        fail("window not found in the screenshot")

    def __call__(self, x, y):
        return self.at_root(self.ox + x, self.oy + y)


def check(shot, phase, probes):
    bad = []
    for (x, y, want, what) in probes:
        got = shot(x, y)
        if got != want:
            bad.append("%s: (%d, %d) is %s, expected %s (%s)" % (phase, x, y, got, want, what))
    return bad


def wait_for(path, proc, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path):
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.05)
    return False


def main():
    korvrt = os.path.abspath(sys.argv[1])
    missing = xwindow.tools_missing()
    if missing:
        fail("missing tools: " + ", ".join(missing))
    xserver = xwindow.Xserver()
    display = xserver.display
    work = tempfile.mkdtemp(prefix="korvo-window-")
    prog = None
    failures = []
    try:
        make_pictures(work)
        with open(os.path.join(work, "sprites.korvo"), "w") as f:
            f.write(PROGRAM)
        env = dict(os.environ, DISPLAY=display, SDL_VIDEO_WINDOW_POS="0,0", SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        prog = subprocess.Popen([korvrt, "--nodebug", "--nosound", "sprites.korvo"], cwd=work, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        phases = [
            ("ready1", "go1", [
                (100, 100, WHITE, "sprite centre, placed by its hot spot"),
                (85, 85, RED, "sprite body"),
                (81, 81, BLUE, "sprite border is transparent"),
                (120, 120, BLUE, "beside the sprite"),
                (301, 101, YELLOW, "bob 1 on screen 0"),
                (300, 100, BLUE, "bob 1's keyed corner"),
                (51, 291, YELLOW, "bob 2 on screen 1"),
                (45, 285, GREEN, "beside bob 2"),
            ]),
            ("ready2", "go2", [
                (100, 100, BLUE, "where the sprite was"),
                (400, 300, WHITE, "sprite over screen 1"),
                (384, 284, RED, "sprite body over screen 1"),
                (301, 101, BLUE, "where bob 1 was: no trace"),
                (201, 151, YELLOW, "bob 1 moved"),
                (31, 291, YELLOW, "bob 2 scrolled with screen 1"),
                (65, 295, GREEN, "where bob 2 was before the scroll"),
            ]),
            ("ready3", "go3", [
                (500, 235, RED, "sprite part inside the clipping rectangle"),
                (500, 245, GREEN, "sprite part outside it is not drawn"),
                (201, 151, BLUE, "bob 1 deleted: no trace"),
                (400, 300, GREEN, "old sprite place over screen 1"),
            ]),
        ]
        for ready, go, probes in phases:
            if not wait_for(os.path.join(work, ready), prog):
                failures.append("program did not reach " + ready)
                break
            shot = Shot(display, work, ready)
            failures += check(shot, ready, probes)
            open(os.path.join(work, go), "w").close()
        try:
            out, err = prog.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            prog.kill()
            out, err = prog.communicate()
            failures.append("program did not end")
        out = out.decode("latin-1")
        if prog.returncode != 0:
            failures.append("exit status %d\n%s" % (prog.returncode, err.decode("latin-1")))
        if "done 500 240 50" not in out:
            failures.append("unexpected output: %r\n%s" % (out, err.decode("latin-1")))
    finally:
        if prog and prog.poll() is None:
            prog.kill()
            prog.wait()
        xserver.close()
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
