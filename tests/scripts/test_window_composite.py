#!/usr/bin/env python3
"""Two screens with their own viewports and offsets composited into a real
window: the screenshot shows each screen's scrolled part at its place."""
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "window"))
import xwindow  # noqa: E402

PROGRAM = """
setdisplay(320, 240, 32, 1)
ink(rgb(0, 0, 255))
bar(0, 0, 319, 239)
' Screen 1: red x 0..99, green x 100..199, seen from x 70, y 10 at (40, 30)
screenopen(1, 200, 100, 40, 30, 60, 40, 0)
ink(rgb(255, 0, 0))
bar(0, 0, 99, 99)
ink(rgb(0, 255, 0))
bar(100, 0, 199, 99)
offset(70, 10)
' Screen 2, transparent: a yellow square at 10..19, seen from 5, 5 at (200, 150)
screenopen(2, 50, 50, 200, 150, 30, 20, 2)
ink(rgb(255, 255, 0))
bar(10, 10, 19, 19)
offset(5, 5)
screenswap()
waitkey(0)
"""

BLUE, RED, GREEN, YELLOW = (0, 0, 255), (255, 0, 0), (0, 255, 0), (255, 255, 0)
EXPECTED = {
    (10, 10): BLUE, (39, 30): BLUE, (40, 30): RED, (69, 69): RED, (70, 30): GREEN, (99, 69): GREEN,
    (100, 30): BLUE, (40, 70): BLUE, (40, 29): BLUE,
    (200, 150): BLUE, (204, 154): BLUE, (205, 155): YELLOW, (214, 164): YELLOW, (215, 165): BLUE,
    (229, 169): BLUE, (319, 239): BLUE,
}


def main():
    missing = xwindow.tools_missing()
    if missing:
        print("missing tools: " + ", ".join(missing))
        return 1
    xserver = xwindow.Xserver()
    program = None
    try:
        program = xwindow.Program(sys.argv[1], xserver, PROGRAM)
        window = program.window()
        geometry = program.xdotool("getwindowgeometry", "--shell", str(window))
        pos = dict(item.split("=") for item in geometry)
        x0, y0 = int(pos["X"]), int(pos["Y"])
        expected = {(x0 + x, y0 + y): c for (x, y), c in EXPECTED.items()}
        wrong = xwindow.wait_for_pixels(xserver, program.dir, expected)
        # Focus follows the pointer; under load a key can arrive before the
        # window has it, so press again until the program ends.
        def press_space():
            program.xdotool("mousemove", str(x0 + 5), str(y0 + 5))
            program.xdotool("key", "space")

        xwindow.repeat_until_exit(program.proc, press_space)
        status, out, err = program.finish()
        failures = []
        for (x, y), got in sorted(wrong.items()):
            failures.append("pixel (%d, %d) of the window is %s, expected %s" % (x - x0, y - y0, got, expected[(x, y)]))
        if status != 0:
            failures.append("exit status %s after the key, expected 0; stderr: %s" % (status, err))
        for f in failures:
            print(f)
        return 1 if failures else 0
    finally:
        if program:
            program.close()
        xserver.close()


if __name__ == "__main__":
    sys.exit(main())
