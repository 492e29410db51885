#!/usr/bin/env python3
"""Takes docs/demo.png: Comet Run's demo in a window under Xvfb, photographed
a few seconds in, when the ship is on the screen.

    python3 docs/take-screenshot.py build/korvrt [docs/demo.png]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SRC, "tests", "window"))
import xwindow  # noqa: E402

COCKPIT = (80, 220, 255)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    korvrt = os.path.abspath(sys.argv[1])
    target = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "demo.png"))
    missing = xwindow.tools_missing()
    if missing:
        print("missing tools: " + ", ".join(missing))
        return 1
    work = tempfile.mkdtemp(prefix="korvo-shot-")
    xserver = xwindow.Xserver()
    proc = None
    try:
        env = dict(xserver.env(), HOME=work)
        proc = subprocess.Popen([korvrt, "--nodebug", os.path.join(SRC, "examples", "cometrun.korvo"), "demo", "600"],
                                cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Into the game: comets have come, shots are flying.
        time.sleep(5)
        deadline = time.time() + 10
        while time.time() < deadline:
            pixel = xwindow.screenshot(xserver, work)
            if any(pixel(x, y) == COCKPIT for y in range(40, 480, 2) for x in range(20, 400, 3)):
                break
            time.sleep(0.1)
        else:
            print("the ship never showed")
            return 1
        subprocess.run([xwindow.CONVERT, os.path.join(work, "shot.png"), "-crop", "640x480+0+0", "+repage",
                        "-strip", target], check=True, timeout=30)
        print("wrote " + target)
        return 0
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        xserver.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
