#!/usr/bin/env python3
"""sql_get_image: a PNG kept as a blob (made by ImageMagick, stored by
Python's sqlite3) loads into an image slot whose pixels the program reads."""
import os
import sqlite3
import subprocess
import sys
import tempfile

KORVRT = os.path.abspath(sys.argv[1])
CONVERT = "/usr/bin/convert"

PROGRAM = """setdisplay(64, 64, 32, 1)
sql_open("pics.db", 0)
sql_prepare(0, 0, "select name, data from pics order by name")
while sql_step(0) = 100
    slot = 10 + len(sql_get_text(0, 0))
    print sql_get_text(0, 0); " "; sql_get_image(0, 1, slot); " "; imagewidth(slot); "x"; imageheight(slot)
    cls()
    pasteicon(0, 0, slot)
    print hex(point(1, 1)); " "; hex(point(5, 2))
wend
sql_finalize(0)
sql_prepare(0, 0, "select 'not a picture'")
sql_step(0)
print "text "; sql_get_image(0, 0, 20)
print "bad statement "; sql_get_image(7, 0, 21)
"""


def main():
    with tempfile.TemporaryDirectory(prefix="korvo-sqlimg-") as work:
        png = os.path.join(work, "p.png")
        # 8 x 4: red, with a blue pixel at (5, 2)
        subprocess.run([CONVERT, "-size", "8x4", "xc:red", "-fill", "blue", "-draw", "point 5,2",
                        "-type", "TrueColor", "PNG24:" + png], check=True, timeout=30)
        with open(png, "rb") as f:
            blob = f.read()
        db = sqlite3.connect(os.path.join(work, "pics.db"))
        db.execute("create table pics (name text, data blob)")
        db.execute("insert into pics values (?, ?)", ("ab", blob))
        db.commit()
        db.close()
        with open(os.path.join(work, "prog.korvo"), "w") as f:
            f.write(PROGRAM)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        proc = subprocess.run([KORVRT, "--nodebug", "--nosound", "prog.korvo"], cwd=work, env=env,
                              capture_output=True, timeout=60)
    out = proc.stdout.decode("latin-1")
    err = proc.stderr.decode("latin-1")
    expected = "debugger disabled\nab 12 8x4\nff0000 ff\ntext -1\nbad statement -1\n"
    failures = []
    if out != expected:
        failures.append("stdout %r, expected %r" % (out, expected))
    if proc.returncode != 0:
        failures.append("exit status %d" % proc.returncode)
    if "SQL Error" not in err:
        failures.append("no SQL Error report for the failed loads: " + err)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
