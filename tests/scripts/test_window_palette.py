#!/usr/bin/env python3
"""Palette mode in a real window: on an 8-bit display with the hardware
palette on, a primitive drawn in a colour set into a palette entry shows that
colour exactly, and colour cycling changes what the window shows."""
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "window"))
import xwindow  # noqa: E402

PROGRAM = """
setdisplay(640, 480, 8, 3)
setcaption("Korvo")
enablepalette(1)
color(16, rgb(250, 10, 10))
color(17, rgb(10, 250, 10))
ink(rgb(250, 10, 10))
bar(0, 0, 639, 479)
ink(rgb(10, 250, 10))
bar(0, 0, 99, 99)
screenswap()
waitkey(k_space)
' One step: entries 16 and 17 trade colours, and so do the two areas
colorcycling(16, 17, 0)
screenswap()
waitkey(k_return)
"""

RED, GREEN = (250, 10, 10), (10, 250, 10)
# (x, y) of the display: the square, and the rest of the display
SQUARE, REST = [(0, 0), (50, 50), (99, 99)], [(100, 0), (320, 240), (639, 479)]


def main():
    missing = xwindow.tools_missing()
    if missing:
        print("missing tools: " + ", ".join(missing))
        return 1
    xserver = xwindow.Xserver()
    program = None
    failures = []
    try:
        program = xwindow.Program(sys.argv[1], xserver, PROGRAM)
        program.window()
        # Full screen: the display is shown in the middle of the X screen.
        width, height = (int(n) for n in program.xdotool("getdisplaygeometry"))
        x0, y0 = (width - 640) // 2, (height - 480) // 2

        def press(key):
            program.xdotool("mousemove", str(x0 + 320), str(y0 + 240))
            program.xdotool("key", key)

        def expect(square, rest):
            expected = {(x0 + x, y0 + y): square for x, y in SQUARE}
            expected.update({(x0 + x, y0 + y): rest for x, y in REST})
            return expected, xwindow.wait_for_pixels(xserver, program.dir, expected, timeout=3)

        expected, wrong = expect(GREEN, RED)
        # Focus follows the pointer; under load a key can arrive before the
        # window has it, so press space until the colours trade. Only Return
        # ends the program, so a late space does no harm.
        if not wrong:
            for _ in range(5):
                press("space")
                expected, wrong = expect(RED, GREEN)
                if not wrong:
                    break
        for (x, y), got in sorted(wrong.items()):
            failures.append("pixel (%d, %d) of the display is %s, expected %s"
                            % (x - x0, y - y0, got, expected[(x, y)]))
        xwindow.repeat_until_exit(program.proc, lambda: press("Return"))
        status, out, err = program.finish()
        if status != 0:
            failures.append("exit status %s after the keys, expected 0; stderr: %s" % (status, err))
        for f in failures:
            print(f)
        return 1 if failures else 0
    finally:
        if program:
            program.close()
        xserver.close()


if __name__ == "__main__":
    sys.exit(main())
