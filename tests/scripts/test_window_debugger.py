#!/usr/bin/env python3
"""The step debugger in a real window: a runtime error opens the panel with
the description on red and the failing line in red under the two before it;
F4 watches a variable and an array element; F6 runs one statement per press;
F5 runs on; Ctrl+C in a wait gives the user-stop report and a panel without
a description; Ctrl+C in the panel ends the run with status 2."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "window"))
sys.path.insert(0, os.path.join(sys.argv[2], "tests", "scripts"))
import xwindow  # noqa: E402
from test_window_text import CELL_W, cell_rows, reference_rows, wait_for  # noqa: E402

PROGRAM = """setdisplay(640, 480, 32, 1)
score = 42
dim grid[3, 4]
grid[2, 3] = 7
print "before"
grid[5, 1] = 1
ink(rgb(0, 255, 0))
bar(0, 0, 99, 99)
ink(rgb(0, 0, 255))
bar(100, 0, 199, 99)
print "after"
wait(60000)
print "not reached"
"""
LINES = PROGRAM.splitlines()
DESCRIPTION = "getStaticIndex: index 1 of array grid above upper bounds (5>3)"
# The panel: screen 8, 100 pixels high, 110 above the display's bottom edge.
PANEL_Y = 480 - 110


class DebuggedProgram(xwindow.Program):
    """The runtime with its debugger on: started without --nodebug."""

    def __init__(self, korvrt, xserver, source):
        self.dir = tempfile.mkdtemp(prefix="korvo-window-")
        with open(os.path.join(self.dir, "dbg.korvo"), "w") as f:
            f.write(source)
        self.xserver = xserver
        self.proc = subprocess.Popen([korvrt, "--nosound", "dbg.korvo"], cwd=self.dir, env=xserver.env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def white(rgb):  # white at the panel's alpha of 192 over black
    return min(rgb) > 96


def red(rgb):
    return rgb[0] > 96 and rgb[1] < 64 and rgb[2] < 64


def dark(rgb):
    return max(rgb) < 64


def hold(program, *keys, seconds=0.3):
    for k in keys:
        program.xdotool("keydown", k)
    time.sleep(seconds)
    for k in reversed(keys):
        program.xdotool("keyup", k)
    time.sleep(0.2)


def main():
    missing = xwindow.tools_missing()
    if missing:
        print("missing tools: " + ", ".join(missing))
        return 1
    korvrt = sys.argv[1]
    texts = [DESCRIPTION, LINES[3], LINES[4], LINES[5], "F5 Run|F6 Step|F4 Watch|Ctrl+c Exit", "score:42",
             "grid[2,3]:7", LINES[6], LINES[7], LINES[8], LINES[9], LINES[10], LINES[11]]
    ref = dict(zip(texts, reference_rows(korvrt, texts)))
    xserver = xwindow.Xserver()
    workdir = None
    program = None
    failures = []
    try:
        program = DebuggedProgram(korvrt, xserver, PROGRAM)
        workdir = program.dir
        window = program.window()
        geometry = dict(item.split("=") for item in program.xdotool("getwindowgeometry", "--shell", str(window)))
        x0, y0 = int(geometry["X"]), int(geometry["Y"])
        program.xdotool("mousemove", str(x0 + 600), str(y0 + 5))
        program.xdotool("windowfocus", "--sync", str(window))

        def row(pixel, r, text, lit):
            return cell_rows(pixel, x0, y0 + PANEL_Y, 0, r, len(text), lit) == ref[text]

        def expect(what, check):
            if not wait_for(xserver, workdir, check):
                failures.append(what)

        def at(pixel, x, y):
            return pixel(x0 + x, y0 + y)

        # The error: the key bar, the description on red, then three lines,
        # the failing one in red.
        expect("the panel shows the key bar, the description on red and the lines up to the failing one", lambda p: (
            row(p, 0, texts[4], dark) and row(p, 1, DESCRIPTION, white) and red(at(p, 9 * len(DESCRIPTION) - 2, PANEL_Y + 15))
            and row(p, 3, LINES[3], white) and row(p, 4, LINES[4], white) and row(p, 5, LINES[5], red)
            and not row(p, 5, LINES[5], white)))

        # F4 watches a variable, then an array element.
        hold(program, "F4")
        program.xdotool("type", "--delay", "50", "score")
        program.xdotool("key", "Return")
        expect("F4 shows score:42", lambda p: row(p, 2, "score:42", white))
        hold(program, "F4")
        program.xdotool("type", "--delay", "50", "grid[2,3]")
        program.xdotool("key", "Return")
        expect("F4 shows grid[2,3]:7", lambda p: row(p, 4, "grid[2,3]:7", white))

        # Each F6 runs one statement and stops before the next.
        green = (0, 255, 0)
        hold(program, "F6")
        expect("after F6 the panel stops before the ink statement", lambda p: row(p, 5, LINES[6], red)
               and at(p, 50, 50) != green)
        hold(program, "F6")
        expect("after two F6 the panel stops before the first bar", lambda p: row(p, 5, LINES[7], red)
               and at(p, 50, 50) != green)
        hold(program, "F6")
        expect("after three F6 the green bar is drawn and the panel stops before the next ink",
               lambda p: row(p, 5, LINES[8], red) and at(p, 50, 50) == green and at(p, 150, 50) == (0, 0, 0))

        # F5 runs on without stopping: the blue bar appears and the panel goes.
        hold(program, "F5")
        expect("after F5 the program runs on and the panel closes",
               lambda p: at(p, 150, 50) == (0, 0, 255) and at(p, 10, PANEL_Y + 20) == (0, 0, 0))

        # Ctrl+C in the wait: a user stop, reported, and a panel without a
        # description that lists the lines up to the wait.
        hold(program, "Control_L", "c")
        expect("Ctrl+C opens the panel at the wait without a description", lambda p: (
            row(p, 1, LINES[9], white) and row(p, 2, LINES[10], white) and row(p, 3, LINES[11], red)
            and not red(at(p, 9 * len(DESCRIPTION) - 2, PANEL_Y + 15))))
        # Ctrl+C in the panel ends the run.
        hold(program, "Control_L", "c")
        status, out, err = program.finish(timeout=10)
        if status != 2:
            failures.append("exit status %s after Ctrl+C in the panel, expected 2" % status)
        if out != "before\nafter\n":
            failures.append("standard output %r, expected the two prints before the wait" % out)
        for wanted in ["Runtime error: " + DESCRIPTION, "ctrl+c pressed by the user",
                       "line 12\nRuntime error: DIZuvoduv Error \n\nwait(60000)"]:
            if wanted not in err:
                failures.append("standard error lacks %r:\n%s" % (wanted, err))
        with open(os.path.join(workdir, "Korvo.err")) as f:
            saved = f.read()
        if DESCRIPTION not in saved or "ctrl+c" in saved or "DIZuvoduv Error" in saved:
            failures.append("Korvo.err should hold the error report and not the user stop:\n" + saved)
    finally:
        if program:
            program.close()
        xserver.close()
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
