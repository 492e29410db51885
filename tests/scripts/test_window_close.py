#!/usr/bin/env python3
"""The window's close request ends the run with exit status 2, whatever the
program is waiting in: a key wait, a timed wait, a loop of drawing whose
ticks composite, or a wait for a composite that is far off."""
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[2], "tests", "window"))
import xwindow  # noqa: E402

CASES = {
    "waitkey": "waitkey(0)\nprint \"not reached\"\n",
    "wait": "wait(100000)\nprint \"not reached\"\n",
    "drawing loop": "while 1\n    dot(1, 1)\nwend\n",
    "waitvbl with a long refresh period": "autoback(100000000)\nwaitvbl()\nprint \"not reached\"\n",
}


def main():
    missing = xwindow.tools_missing()
    if missing:
        print("missing tools: " + ", ".join(missing))
        return 1
    xserver = xwindow.Xserver()
    failures = []
    try:
        for name, body in CASES.items():
            program = xwindow.Program(sys.argv[1], xserver, "setdisplay(160, 120, 32, 1)\n" + body)
            try:
                program.window()
                # The window may be replaced while the display mode changes, and
                # a request that reaches it before the program waits is not
                # lost but may race with that change: ask again until it ends.
                def close_all():
                    for window in program.xdotool("search", "--name", "Korvo"):
                        xwindow.request_close(xserver, int(window))

                xwindow.repeat_until_exit(program.proc, close_all)
                status, out, err = program.finish(timeout=5)
                if status != 2:
                    failures.append("%s: exit status %s, expected 2; stderr: %s" % (name, status, err))
                if "not reached" in out:
                    failures.append("%s: the program went on after the close" % name)
            finally:
                program.close()
    finally:
        xserver.close()
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
