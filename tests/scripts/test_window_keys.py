#!/usr/bin/env python3
"""Keys pressed on a real window reach inkey and key: a held letter, keypad 5
without Num Lock (no character of its own), and an arrow (none at all)."""
import os
import sys
import time

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "window"))
import xwindow  # noqa: E402

# Each phase waits for its key, reports, then waits for the release.
PROGRAM = """
sub released()
    while inkey() <> 0
        wait(5)
    wend
end sub
setdisplay(200, 100, 32, 1)
k = 0
while k = 0
    k = inkey()
    wait(5)
wend
print "held "; k; " "; key(97)
released()
print "released "; inkey(); " "; key(97)
k = 0
while k = 0
    k = inkey()
    wait(5)
wend
print "keypad "; k
released()
while key(k_up) = 0
    wait(5)
wend
print "up "; inkey()
"""

EXPECTED = "held 97 1\nreleased 0 0\nkeypad 53\nup 0\n"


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
        program.xdotool("mousemove", "20", "20")
        program.xdotool("windowfocus", "--sync", str(window))
        # Each key is held long enough for the program's 5 ms polls to see it.
        for keysym in ("a", "KP_Begin", "Up"):
            program.xserver.hold(keysym, 0.5)
            time.sleep(0.3)
        status, out, err = program.finish(timeout=10)
        out = out.replace("debugger disabled\n", "", 1)
        failures = []
        if out != EXPECTED:
            failures.append("standard output:\n%s\nexpected:\n%s" % (out, EXPECTED))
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
