#!/usr/bin/env python3
"""Typing into inputs and zoneinputs in a real window: the editing keys
(arrows, Backspace, Delete, Home, End), a held arrow acting once, quick typing
losing no character, and the field showing the end of a long default.

Also holds the helpers the debugger's window test shares: the console's own
rendering of a text, read back headless, to compare screenshots with."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(sys.argv[2] if len(sys.argv) > 2 else ".", "tests", "window"))
import xwindow  # noqa: E402

CELL_W, CELL_H = 9, 13


def korvo_string(text):
    """A Korvo expression for text (double quotes through chr(34))."""
    return " & chr(34) & ".join('"%s"' % part for part in text.split('"'))


def reference_rows(korvrt, texts):
    """For each text, its console cells as 13 strings of "#" (glyph pixel)
    and "." (background), rendered by the runtime itself on the dummy driver."""
    lines = ["setdisplay(640, 480, 32, 1)"]
    for t in texts:
        width = CELL_W * len(t)
        lines += ["cls()", "locate(0, 0)", "fprints(%s)" % korvo_string(t),
                  "for y = 0 to 12", 's = ""', "for x = 0 to %d" % (width - 1),
                  "if point(x, y) <> 0 then", 's = s & "#"', "else", 's = s & "."', "end if",
                  "next", "print s", "next"]
    with tempfile.TemporaryDirectory(prefix="korvo-ref-") as work:
        path = os.path.join(work, "ref.korvo")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        out = subprocess.run([korvrt, "--nodebug", "--nosound", path], cwd=work, env=env, capture_output=True,
                             text=True, timeout=30).stdout.splitlines()
    out = [line for line in out if line != "debugger disabled"]
    return [out[13 * i:13 * i + 13] for i in range(len(texts))]


def cell_rows(pixel, x0, y0, col, row, length, lit):
    """The cells from (col, row) on the screenshot as the rows of
    reference_rows, "#" where lit(rgb) holds."""
    rows = []
    for y in range(CELL_H):
        rows.append("".join("#" if lit(pixel(x0 + CELL_W * col + x, y0 + CELL_H * row + y)) else "."
                            for x in range(CELL_W * length)))
    return rows


def white(rgb):
    return min(rgb) > 128


def wait_for(xserver, directory, check, timeout=10):
    """Take screenshots until check(pixel) is true; False after the bound."""
    deadline = time.time() + timeout
    while True:
        if check(xwindow.screenshot(xserver, directory)):
            return True
        if time.time() > deadline:
            return False
        time.sleep(0.1)


PROGRAM = """
setdisplay(320, 200, 32, 1)
a = inputs("Name? ", "hello")
print "inputs "; a
b = zoneinputs(5, 8, 10, "abcdefghijklmno")
print "zone "; b
c = inputs("Fast? ", "")
print "fast "; c
locate(0, 14)
d = inputs("? ", string(31, "w"))
print "edge "; d
"""

EXPECTED = "inputs eYXlo\nzone Zabcdefghijklm!\nfast quick brown foXx\nedge " + "w" * 31 + "xy\n"


def main():
    missing = xwindow.tools_missing()
    if missing:
        print("missing tools: " + ", ".join(missing))
        return 1
    korvrt = sys.argv[1]
    edge_row = "? " + "w" * 31 + "xy"
    name, zone, fast, edge, z = reference_rows(korvrt, ["Name? hello", "fghijklmno", "Fast? ", edge_row, "z"])
    xserver = xwindow.Xserver()
    program = None
    failures = []
    try:
        program = xwindow.Program(korvrt, xserver, PROGRAM)
        window = program.window()
        geometry = dict(item.split("=") for item in program.xdotool("getwindowgeometry", "--shell", str(window)))
        x0, y0 = int(geometry["X"]), int(geometry["Y"])
        program.xdotool("mousemove", str(x0 + 5), str(y0 + 5))
        program.xdotool("windowfocus", "--sync", str(window))

        def shows(col, row, rows):
            return lambda pixel: cell_rows(pixel, x0, y0, col, row, len(rows[0]) // CELL_W, white) == rows

        def keys(*names):
            for k in names:
                program.xdotool("key", k)
                time.sleep(0.15)

        def type_text(text, delay=120):
            program.xdotool("type", "--delay", str(delay), text)
            time.sleep(0.2)

        if not wait_for(xserver, program.dir, shows(0, 0, name)):
            failures.append("inputs did not show its request and default")
        # hello -> hel|lo -> he|lo -> heX|lo -> |heXlo -> |eXlo -> e|Xlo -> eY|Xlo
        keys("End", "Left", "Left", "BackSpace")
        type_text("X")
        keys("Home", "Delete", "Right")
        type_text("Y")
        keys("Return")

        # The field of 10 cells at (5, 8) shows the last 10 characters.
        if not wait_for(xserver, program.dir, shows(5, 8, zone)):
            failures.append("zoneinputs did not show the end of its default")
        keys("BackSpace", "BackSpace", "Home")
        type_text("Z")
        keys("End")
        type_text("!")
        keys("Return")

        if not wait_for(xserver, program.dir, shows(0, 9, fast)):
            failures.append("the second inputs did not show its request")
        # Keys as quick as the tool can send them, then a held arrow, which
        # moves the edit position once however long it repeats.
        type_text("quick brown fox", delay=1)
        time.sleep(0.3)
        program.xserver.hold("Left", 1.2)
        time.sleep(0.2)
        type_text("X")
        keys("Return")

        # A field on the last row of a 35-column screen: the text wraps, the
        # screen scrolls and the field goes up with it.
        if not wait_for(xserver, program.dir, shows(0, 14, [r[:CELL_W * 2] for r in edge])):
            failures.append("the field on the last row did not show its request")
        type_text("xyz")
        if not wait_for(xserver, program.dir, lambda p: shows(0, 13, edge)(p) and shows(0, 14, z)(p)):
            failures.append("the text that wrapped past the last row did not scroll up with its field")
        keys("BackSpace", "Return")

        status, out, err = program.finish(timeout=10)
        out = out.replace("debugger disabled\n", "", 1)
        if out != EXPECTED:
            failures.append("standard output:\n%s\nexpected:\n%s" % (out, EXPECTED))
        if status != 0:
            failures.append("exit status %s, expected 0; stderr: %s" % (status, err))
    finally:
        if program:
            program.close()
        xserver.close()
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
