#!/usr/bin/env python3
"""The mouse and the joystick's keyboard stand-in on a real window: the
pointer moved and its buttons held by xdotool reach xmouse, mousezone,
xmousescreen and bmouse; the crosshair pointer follows the pointer on the
screenshot and goes with the system pointer; bjoy and waitbjoy read the
arrow keys, Return, Space and letters held on the keyboard."""
import os
import sys
import time

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "window"))
import xwindow  # noqa: E402

# Each report waits for a press of "n", then for its release.
PROGRAM = """
sub pressed()
    while inkey() = 0
        wait(5)
    wend
end sub
sub released()
    while inkey() <> 0
        wait(5)
    wend
end sub
setdisplay(320, 240, 32, 1)
' Screen 1 shown at (100, 50) and scrolled by (40, 0); screen 0 stays current
screenopen(1, 400, 300, 100, 50, 200, 150, 0)
offset(40, 0)
screen(0)
for i = 1 to %(steps)d
    pressed()
    print xmouse(); " "; ymouse(); " "; mousezone(10, 10, 20, 20); " "; xmousescreen(1); " "; ymousescreen(1); " "; bmouse()
    released()
next
pressed()
changemouse(2)
print "crosshair "; changemouse()
released()
pressed()
changemouse(0)
print "system "; changemouse()
released()
print "bjoy "; waitbjoy(0, 193); " "; bjoy(0)
print "bjoy "; waitbjoy(0, 768); " "; bjoy(0)
print "bjoy "; waitbjoy(0, 257); " "; bjoy(0)
while bjoy(0) <> 0
    wait(5)
wend
print "bjoy "; waitbjoy(0); " "; bjoy(0)
"""

# Pointer position in the window, buttons held, and the report expected:
# x, y, zone (10, 10, 20, 20), x and y on screen 1, button.
STEPS = [
    ((10, 15), [], "10 15 0 -50 -35 0"),
    ((11, 15), ["1", "3"], "11 15 1 -49 -35 1"),
    ((29, 15), ["3"], "29 15 1 -31 -35 3"),
    ((30, 15), [], "30 15 0 -30 -35 0"),
    ((15, 10), ["2"], "15 10 0 -45 -40 2"),
    ((15, 11), [], "15 11 1 -45 -39 0"),
    ((15, 29), [], "15 29 1 -45 -21 0"),
    ((15, 30), [], "15 30 0 -45 -20 0"),
    ((100, 50), ["5"], "100 50 0 40 0 5"),
    ((150, 80), ["4"], "150 80 0 90 30 4"),
]

SAND, BROWN, ORANGE, BLACK = (0xEE, 0xCC, 0x88), (0xCC, 0x66, 0x00), (0xEE, 0xAA, 0x00), (0, 0, 0)
POINTER = (200, 120)
# The crosshair around the pointer: its arms, a corner dot, the open centre.
CROSSHAIR = {(0, -7): SAND, (0, -6): BROWN, (-7, 0): SAND, (7, 0): SAND, (-1, -1): ORANGE, (1, 1): ORANGE,
             (0, 0): BLACK}

EXPECTED_TAIL = ["crosshair 2", "system 0", "bjoy 0 193", "bjoy 0 768", "bjoy 0 257", "bjoy 0 4096"]


def main():
    missing = xwindow.tools_missing()
    if missing:
        print("missing tools: " + ", ".join(missing))
        return 1
    xserver = xwindow.Xserver()
    program = None
    try:
        program = xwindow.Program(sys.argv[1], xserver, PROGRAM % {"steps": len(STEPS)})
        window = program.window()
        geometry = program.xdotool("getwindowgeometry", "--shell", str(window))
        pos = dict(item.split("=") for item in geometry)
        x0, y0 = int(pos["X"]), int(pos["Y"])
        program.xdotool("mousemove", str(x0 + 5), str(y0 + 5))
        program.xdotool("windowfocus", "--sync", str(window))
        time.sleep(0.3)

        def press_n():
            program.xserver.hold("n")
            time.sleep(0.2)

        for (x, y), buttons, _ in STEPS:
            program.xdotool("mousemove", str(x0 + x), str(y0 + y))
            time.sleep(0.15)
            for b in buttons:
                program.xdotool("mousedown", b)
            time.sleep(0.15)
            press_n()
            for b in reversed(buttons):
                program.xdotool("mouseup", b)
            time.sleep(0.1)

        failures = []
        px, py = x0 + POINTER[0], y0 + POINTER[1]
        program.xdotool("mousemove", str(px), str(py))
        time.sleep(0.15)
        press_n()
        expected = {(px + dx, py + dy): c for (dx, dy), c in CROSSHAIR.items()}
        wrong = xwindow.wait_for_pixels(xserver, program.dir, expected)
        for (x, y), got in sorted(wrong.items()):
            failures.append("crosshair pixel (%d, %d) from the pointer is %s, expected %s"
                            % (x - px, y - py, got, expected[(x, y)]))
        press_n()
        gone = {p: BLACK for p in expected}
        wrong = xwindow.wait_for_pixels(xserver, program.dir, gone)
        for (x, y), got in sorted(wrong.items()):
            failures.append("pixel (%d, %d) from the pointer is %s after changemouse(0), expected black"
                            % (x - px, y - py, got))

        # The keyboard stand-in of joystick 0: each state is held long enough
        # for the busy waits to see it; only the last of each group matches.
        def down(*keys):
            for k in keys:
                program.xdotool("keydown", k)
                time.sleep(0.4)

        def up(*keys):
            for k in keys:
                program.xdotool("keyup", k)
            time.sleep(0.3)

        down("Up", "Right")             # 1, then 1 + 64 + 128
        up("Right", "Up")
        down("Return", "space")         # 256, then 256 + 512
        up("space", "Return")
        down("Up", "Right")             # 1, then 193: not the combination
        up("Right")                     # 1 again
        down("Return")                  # 1 + 256
        up("Return", "Up")
        down("a")                       # any key
        up("a")

        status, out, err = program.finish(timeout=10)
        lines = out.replace("debugger disabled\n", "", 1).splitlines()
        wanted = [report for _, _, report in STEPS] + EXPECTED_TAIL
        if lines != wanted:
            failures.append("standard output:\n%s\nexpected:\n%s" % ("\n".join(lines), "\n".join(wanted)))
        if status != 0:
            failures.append("exit status %s, expected 0; stderr: %s" % (status, err))
        for f in failures:
            print(f)
        return 1 if failures else 0
    finally:
        if program:
            program.close()
        xserver.close()


if __name__ == "__main__":
    sys.exit(main())
