#!/usr/bin/env python3
"""How the interpreter's costs grow with the work.

usage: python3 bench/scaling.py path/to/korvrt [--runs N] [--only NAME[,NAME...]] [--no-instructions]

Each case is a Korvo program generated for a series of sizes n. Every run is
timed whole (start-up included) in a fresh directory; the time of a program
that only prints is taken first and subtracted, so what is left is the work
itself. For each size the table gives that time, the time per unit of work
and the growth exponent from the previous size: log(t2/t1) / log(n2/n1),
about 1 for a cost that grows linearly, 2 for a quadratic one (0 for the
fixed loop among n variables, whose work does not grow). Where valgrind is
installed, each program is also run once under callgrind and its count of
instructions (less the start-up's) given the same way: a measure that the
load of a shared machine does not move.

The cases: parsing programs of n lines (with n distinct names, and with one
name), reading variables in a program that has n of them, static arrays of n
elements, dynamic arrays of n keys (inserted in sorted and in scattered order,
then looked up), building a text of n pieces, and n calls. Every program
prints "result: ..." and the runner checks it against the value Python works
out.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEADLESS = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}


def parse_names(n):
    # n lines naming n different variables: locals of subs of 100 lines each
    # (the value stack holds a few thousand globals, and each is a symbol
    # all the same). The last sub runs, so the parse is not all there is.
    lines = []
    for i in range(n):
        if i % 100 == 0:
            if i:
                lines.append("end sub")
            lines.append("sub s%d" % (i // 100))
        lines.append("  v%d = %d" % (i, i))
    lines.append("  print \"result: \"; v%d" % (n - 1))
    lines.append("end sub")
    lines.append("s%d" % ((n - 1) // 100))
    return "\n".join(lines) + "\n", str(n - 1)


def parse_one_name(n):
    lines = ["x = 0"] + ["x = x + 1"] * n
    lines.append('print "result: "; x')
    return "\n".join(lines) + "\n", str(n)


def variables(n):
    # n globals exist; a fixed loop of a million passes reads and writes a
    # few of them. The time per pass should not move with n.
    lines = ["v%d = %d" % (i, i) for i in range(n)]
    lines += ["total = 0", "for i = 1 to 1000000", "  total = total + v0 + v%d" % (n - 1), "next",
              'print "result: "; total']
    return "\n".join(lines) + "\n", str(1000000 * (n - 1)), 1000000


def static_array(n):
    text = """dim a[%d]
for i = 0 to %d
  a[i] = i mod 7
next
total = 0
for i = 0 to %d
  total = total + a[i]
next
print "result: "; total
""" % (n, n, n)
    return text, str(sum(i % 7 for i in range(n + 1)))


def dynamic_sorted(n):
    # Keys arrive in their sorted order: each insertion lands at the end.
    text = """dim d[]
for i = 1 to %d
  d[10000000 + i] = i
next
total = 0
for i = 1 to %d
  total = total + d[10000000 + i]
next
print "result: "; ubound(d[], 1); " "; total
""" % (n, n)
    return text, "%d %d" % (n, n * (n + 1) // 2)


def dynamic_scattered(n):
    # Keys in an order that scatters them over the array (a full-period
    # linear congruential sequence modulo a power of two), then each looked
    # up twice in the same order and every candidate tested with In.
    m = 1
    while m < n:
        m *= 2
    text = """dim d[]
k = 0
for i = 1 to %d
  k = (k * 5 + 1) mod %d
  d["key" & k] = k
next
total = 0
for r = 1 to 2
  k = 0
  for i = 1 to %d
    k = (k * 5 + 1) mod %d
    total = total + d["key" & k]
  next
next
hits = 0
for i = 0 to %d
  if ("key" & i) in d then
    hits = hits + 1
  end if
next
print "result: "; ubound(d[], 1); " "; total; " "; hits
""" % (n, m, n, m, m - 1)
    keys, k = [], 0
    for _ in range(n):
        k = (k * 5 + 1) % m
        keys.append(k)
    assert len(set(keys)) == n
    return text, "%d %d %d" % (n, 2 * sum(keys), n)


def text_building(n):
    text = """s = ""
for i = 1 to %d
  s = s & "ab"
next
print "result: "; len(s)
""" % n
    return text, str(2 * n)


def calls(n):
    text = """function f(x)
  return x + 1
end function
total = 0
for i = 1 to %d
  total = f(total)
next
print "result: "; total
""" % n
    return text, str(n)


CASES = [
    ("parse, n names", "line", parse_names, [5000, 10000, 20000, 40000, 80000]),
    ("parse, one name", "line", parse_one_name, [5000, 10000, 20000, 40000, 80000]),
    ("n variables, a loop of 10^6 passes", "pass", variables, [250, 500, 1000, 2000]),
    ("static array", "element", static_array, [250000, 500000, 1000000, 2000000, 4000000]),
    ("dynamic, sorted keys", "key", dynamic_sorted, [10000, 20000, 40000, 80000, 160000]),
    ("dynamic, scattered keys", "key", dynamic_scattered, [8000, 64000, 512000, 1000000, 2000000, 4000000]),
    ("text of n pieces", "piece", text_building, [200000, 400000, 800000, 1600000, 3200000]),
    ("calls", "call", calls, [200000, 400000, 800000, 1600000]),
]


def run_once(korvrt, text):
    with tempfile.TemporaryDirectory(prefix="korvo-scale-") as work:
        with open(os.path.join(work, "main.korvo"), "w") as f:
            f.write(text)
        start = time.perf_counter()
        proc = subprocess.run([korvrt, "--nodebug", "--nosound", "main.korvo"], cwd=work,
                              env=dict(os.environ, **HEADLESS), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        elapsed = time.perf_counter() - start
    out = proc.stdout.decode("latin-1")
    result = None
    for line in reversed(out.splitlines()):
        if "result:" in line:
            result = " ".join(line.split("result:", 1)[1].split())
            break
    return elapsed, result


def instructions(korvrt, text):
    """Instructions of one run under callgrind: the same on a busy machine."""
    with tempfile.TemporaryDirectory(prefix="korvo-scale-") as work:
        with open(os.path.join(work, "main.korvo"), "w") as f:
            f.write(text)
        proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", korvrt,
                               "--nodebug", "--nosound", "main.korvo"], cwd=work, env=dict(os.environ, **HEADLESS),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=3600)
    for line in proc.stderr.decode("latin-1").splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip())
    return None


def median_time(korvrt, text, runs):
    times, results = [], set()
    for _ in range(runs):
        t, r = run_once(korvrt, text)
        times.append(t)
        results.add(r)
    return statistics.median(times), results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvrt")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="")
    parser.add_argument("--no-instructions", action="store_true",
                        help="time only; do not count instructions under valgrind")
    args = parser.parse_args()
    korvrt = os.path.abspath(args.korvrt)
    counting = shutil.which("valgrind") is not None and not args.no_instructions
    base, _ = median_time(korvrt, 'print "result: 0"\n', args.runs * 2)
    base_ir = instructions(korvrt, 'print "result: 0"\n') if counting else None
    print("Start-up and a print: %.1f ms%s (subtracted below)" %
          (base * 1000, ", %.1f million instructions" % (base_ir / 1e6) if base_ir else ""))
    print()
    failures = 0
    only = [o for o in args.only.split(",") if o]
    for title, unit, make, sizes in CASES:
        if only and not any(o in title for o in only):
            continue
        print("%s:" % title)
        print()
        if counting:
            print("| n | work s | µs per %s | growth | instructions | per %s | growth |" % (unit, unit))
            print("|---:|---:|---:|---:|---:|---:|---:|")
        else:
            print("| n | work s | µs per %s | growth |" % unit)
            print("|---:|---:|---:|---:|")
        previous = None
        for n in sizes:
            made = make(n)
            text, expected = made[0], made[1]
            units = made[2] if len(made) > 2 else n
            t, results = median_time(korvrt, text, args.runs)
            work = max(t - base, 1e-6)
            ir = max(instructions(korvrt, text) - base_ir, 1) if counting else None
            growth = growth_ir = ""
            if previous:
                growth = "%.2f" % (math.log(work / previous[1]) / math.log(n / previous[0]))
                if counting:
                    growth_ir = "%.2f" % (math.log(ir / previous[2]) / math.log(n / previous[0]))
            ok = results == {expected}
            if not ok:
                failures += 1
            row = "| %d | %.4f | %.3f | %s |" % (n, work, work / units * 1e6, growth)
            if counting:
                row += " %d | %.0f | %s |" % (ir, ir / units, growth_ir)
            print(row + ("" if ok else " MISMATCH %s, expected %s" % (results, expected)))
            previous = (n, work, ir)
        print()
    if failures:
        print("%d case(s) printed the wrong result" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
