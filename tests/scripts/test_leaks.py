#!/usr/bin/env python3
"""Memory that is lost must not grow with a program's work.

Each workload is one program run twice, doing N and then 10 N units of the
same work. The bytes lost at exit are measured by LeakSanitizer when korvrt
is built with AddressSanitizer, otherwise by valgrind. The tables the design
keeps until exit are the same in both runs; a leak in the work itself shows
as growth, at least a byte for every extra unit, which fails the test.

argv[1] = korvrt, argv[2] = source directory.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

KORVRT = sys.argv[1]
SOURCE = sys.argv[2]
SUPPRESSIONS = os.path.join(SOURCE, "tests", "lsan.supp")
TIMEOUT = 240


def with_asan(binary):
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


ASAN = with_asan(KORVRT)

# Each workload: (name, N, program for n units, files to make beside it).
# The program's work must scale with n; the rest stays the same.

STRINGS = r'''
for i = 1 to {n}
    s = str$(i) + "-" + ucase$("abc") + lcase$("DEF") + mid$("hello", 2, 3) + left$("hello", 2)
    s = s + right$("hello", 2) + replace$(s, "l", "LL") + string$(3, "z") + space$(2) + trim$("  t  ")
    s = s + ltrim$("  l") + rtrim$("r  ") + reverse$(s) + chr$(65 + i mod 20) + hex$(i) + bin$(i)
    s = insert$(s, "ins", 2) + replacesubstr$(s, "z", "y") + strf$(i / 7) + typeof$(s)
    n = instr(s, "LL") + rinstr(s, "z") + len(s) + asc(s) + val("12.5") + tally(s, "z")
    t = s & i & " " & i / 3
    if t <> s then
        u = mid$(t, 3)
    end if
next
print n
'''

ARRAYS = r'''
dim s[20]
c = 0
for i = 1 to {n}
    dim d[]
    d["k" + str$(i)] = "v" + str$(i)
    d[i, "x"] = i
    d["long" + string$(200, "q")] = string$(100, "w")
    erase d["k" + str$(i)]
    for each k in d
        c = c + 1
    next
    erase d
    s[i mod 20] = "text" + str$(i)
    s[(i + 1) mod 20] = i
next
print c
'''

ROUTINES = r'''
function join$(a, b)
    local$ = a + "/" + b
    return local$
end function
function depth(k, word)
    if k <= 0 then
        return len(word)
    end if
    return depth(k - 1, word + "x")
end function
sub fill(arr[], v)
    arr[1] = v + "!"
end sub
dim a[3]
for i = 1 to {n}
    r = join$("p" + str$(i), "q")
    r = depth(8, r)
    fill(a[], "t" + str$(i))
next
print r; a[1]
'''

FILES = r'''
for i = 1 to {n}
    open "f.txt" for output as #1
    print #1, "line "; i
    print #1, string$(50, "x")
    close #1
    open "f.txt" for append as #2
    print #2, "more"
    close #2
    open "f.txt" for input as #1
    while eof(1) = 0
        input #1, l
    wend
    close #1
    c = filecopy("f.txt", "g.txt")
    c = filerename("g.txt", "h.txt")
    c = kill("h.txt")
    c = mkdir("d")
    f = dirfirst("*.txt")
    while f <> ""
        f = dirnext
    wend
    f = dir$
    c = rmdir("d")
    c = fileexists("f.txt")
next
print l
'''

DATA = r'''
for i = 1 to {n}
    x = data("one", 2, "three" + str$(i))
    a = read
    b = read(1)
    c = read
    e = getenv("HOME")
    t = date$ + time$
next
print a
'''

BANKS = r'''
for i = 1 to {n}
    reservebank(3, 1000)
    poke(3, 10, 65)
    doke(3, 20, 1000)
    v = peek(3, 10) + deek(3, 20)
    copybank(3, 4)
    c = savebank("bank.bin", 4)
    c = loadbank("bank.bin", 5)
    freebank(3)
    freebank(4)
    freebank(5)
next
print v
'''

SQLITE = r'''
r = sql_open("t.db", 0)
r = sql_prepare(0, 0, "CREATE TABLE t(a TEXT, b INTEGER)")
r = sql_step(0)
sql_finalize(0)
sql_close(0)
for i = 1 to {n}
    r = sql_open("t.db", 1)
    r = sql_prepare(1, 2, "INSERT INTO t VALUES('row" + str$(i) + "', " + str$(i) + ")")
    r = sql_step(2)
    sql_finalize(2)
    r = sql_prepare(1, 3, "SELECT a, b FROM t ORDER BY b DESC LIMIT 3")
    while sql_step(3) = 100
        t = sql_get_text(3, 0) + sql_get_text(3, 1)
    wend
    r = sql_prepare(1, 4, "SELECT nonsense FROM nowhere")
    sql_close(1)
next
print t
'''

PICTURES = r'''
setdisplay(160, 120, 32, 1)
autoback(0)
for i = 1 to {n}
    ink(rgb(i mod 255, 10, 20))
    bar(0, 0, 40, 30)
    c = grab(1, 0, 0, 40, 30)
    c = zoomimage(1, 2, 2)
    c = rotateimage(1, 45)
    c = mirrorimage(1, 1, 0)
    c = copyimage(1, 2)
    c = loadimage("pic.png", 3)
    c = loadzipimage("pics.zip", "pic.png", 4)
    sprite(1, 10, 10, 2)
    bob(1, 20, 20, 3)
    screenswap
    deletesprite(1)
    deletebob(1)
    c = screenopen(2, 100, 100, 0, 0, 100, 100, 0)
    screen(2)
    c = textrender("hello" + str$(i), 5, 5)
    screen(0)
    screenclose(2)
    deleteimage(1)
    deleteimage(2)
    deleteimage(3)
    deleteimage(4)
next
print c
'''

REPORTS = r'''
for i = 1 to {n}
    s = mid$("abc", -5, 2)
    x = undefinedName + 1
    r = loadimage("missing" + str$(i) + ".png")
    open "nowhere/x.txt" for input as #1
next
print "done"
'''


def parse_work(n):
    # Parsing alone: top-level statements with literals, member names,
    # routines, recovered syntax errors.
    lines = []
    for i in range(n):
        lines.append('s = "literal %d" + "more"' % i)
        lines.append("function f%d(a, b)\n    f%d = a + b + len(\"body\")\nend function" % (i, i))
        lines.append("print f%d(1, 2) +" % i)
        lines.append('x = ("unbalanced"')
    lines.append('print "end"')
    return "\n".join(lines) + "\n"


def redefine_work(n):
    # One function and one sub defined again and again (each time reported),
    # each body called: every new body replaces the one before.
    lines = []
    for i in range(n):
        lines.append('function f(a)\n    f = a + %d + len("body")\nend function' % i)
        lines.append('sub s(t)\n    print t; "%d"\nend sub' % i)
        lines.append('s("x" + str$(f(1)))')
    lines.append('print "end"')
    return "\n".join(lines) + "\n"


def make_pictures(work):
    subprocess.run(["/usr/bin/convert", "-size", "16x12", "xc:red", "pic.png"], cwd=work, check=True)
    subprocess.run(["zip", "-q", "pics.zip", "pic.png"], cwd=work, check=True)


WORKLOADS = [
    ("strings", 200, STRINGS, None),
    ("arrays", 200, ARRAYS, None),
    ("routines", 200, ROUTINES, None),
    ("files", 50, FILES, None),
    ("data", 200, DATA, None),
    ("banks", 100, BANKS, None),
    ("sqlite", 30, SQLITE, None),
    ("pictures", 20, PICTURES, make_pictures),
    ("reports", 50, REPORTS, None),
    ("parse", 50, parse_work, None),
    ("redefine", 50, redefine_work, None),
]


def lost_bytes(text):
    if ASAN:
        m = re.search(r"SUMMARY: AddressSanitizer: (\d+) byte\(s\) leaked", text)
        if m:
            return int(m.group(1))
        return 0 if "ERROR: LeakSanitizer" not in text else None
    total = 0
    for kind in ("definitely", "indirectly"):
        m = re.search(kind + r" lost: ([\d,]+) bytes", text)
        if not m:
            return 0 if "All heap blocks were freed" in text else None
        total += int(m.group(1).replace(",", ""))
    return total


def run(name, program, make_files, n):
    with tempfile.TemporaryDirectory(prefix="korvo-leak-") as work:
        if make_files:
            make_files(work)
        text = program(n) if callable(program) else program.replace("{n}", str(n))
        with open(os.path.join(work, "w.korvo"), "w") as f:
            f.write(text)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        cmd = [KORVRT, "--nodebug", "--nosound", "w.korvo"]
        if ASAN:
            env["ASAN_OPTIONS"] = "detect_leaks=1:halt_on_error=1"
            env["LSAN_OPTIONS"] = "suppressions=" + SUPPRESSIONS
        else:
            cmd = ["valgrind", "--leak-check=full", "--show-leak-kinds=definite,indirect"] + cmd
        try:
            proc = subprocess.run(cmd, cwd=work, env=env, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return None, "%s(%d): timed out" % (name, n)
        err = proc.stderr.decode("latin-1")
        if proc.returncode < 0:
            return None, "%s(%d): killed by signal %d\n%s" % (name, n, -proc.returncode, err[-3000:])
        if "ERROR: AddressSanitizer" in err or "runtime error:" in err:
            return None, "%s(%d): sanitizer report\n%s" % (name, n, err[-3000:])
        lost = lost_bytes(err)
        if lost is None:
            return None, "%s(%d): no leak summary\n%s" % (name, n, err[-3000:])
        return lost, err


def check(workload):
    name, n, program, make_files = workload
    small, small_err = run(name, program, make_files, n)
    if small is None:
        return small_err
    large, large_err = run(name, program, make_files, 10 * n)
    if large is None:
        return large_err
    growth = large - small
    print("%-10s lost %d bytes at N=%d, %d at 10N" % (name, small, n, large))
    if growth >= 9 * n:
        return "%s: lost memory grows with the work: %d bytes at N=%d, %d at 10N\n%s" % (
            name, small, n, large, large_err[-6000:])
    return None


def main():
    if not ASAN and not shutil.which("valgrind"):
        print("valgrind is missing (tools/setup-deps installs it)")
        return 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        failures = [f for f in pool.map(check, WORKLOADS) if f]
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
