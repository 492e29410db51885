#!/usr/bin/env python3
"""Instructions per builtin call, counted by callgrind.

usage: python3 bench/calls.py path/to/korvrt [--against OTHER_KORVRT] [--only NAME[,NAME...]]

Each case is a loop whose body stores one expression into a variable,
`x = EXPR`, over a few variables made before the loop (k = 97, j = 5, c = "h",
t = "123", s a text of 40 letters). The program is run under callgrind for N
and for 2N passes; the difference over N is the cost of one pass, start-up
and the set-up lines cancelling out. "call" is a pass less the pass of the
plain loop `x = k`: what the call itself, its arguments and the store of its
result add. Instruction counts do not move with the load of the machine.
--against counts another build the same way, side by side.
"""
import argparse
import os
import sys

import scaling

N = 100000

SETUP = """k = 97
j = 5
c = "h"
t = "123"
s = "hovcjqxelszgnubipwdkryfmtahovcjqxelszgnu"
x = 0
"""

CASES = [
    ("loop", "k"),
    ("chr$", "chr$(k)"),
    ("asc", "asc(c)"),
    ("len", "len(s)"),
    ("mid$", "mid$(s, j, 1)"),
    ("left$", "left$(s, 3)"),
    ("right$", "right$(s, 3)"),
    ("str$", "str$(k)"),
    ("val", "val(t)"),
    ("instr", "instr(s, \"hov\")"),
    ("instr3", "instr(j, s, \"hov\")"),
    ("join", "\"k\" & i"),
]


def program(expr, n):
    return SETUP + "for i = 1 to %d\n    x = %s\nnext\nprint \"result: \"; x\n" % (n, expr)


def instructions(korvrt, text):
    count = scaling.instructions(korvrt, text)
    if count is None:
        sys.exit("no instruction count from callgrind")
    return count


def per_pass(korvrt, expr):
    return (instructions(korvrt, program(expr, 2 * N)) - instructions(korvrt, program(expr, N))) / N


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvrt")
    parser.add_argument("--against", help="another korvrt, counted the same way")
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    builds = [("korvrt", os.path.abspath(args.korvrt))]
    if args.against:
        builds.append(("before", os.path.abspath(args.against)))
    cases = CASES
    if args.only:
        keep = args.only.split(",")
        cases = [c for c in CASES if c[0] == "loop" or c[0] in keep]
    loop = {}
    header = "| case | expression |" + "".join(" %s pass | %s call |" % (b, b) for b, _ in builds)
    print(header)
    print("|---|---|" + "---:|---:|" * len(builds))
    for name, expr in cases:
        row = "| %s | `x = %s` |" % (name, expr)
        for build, path in builds:
            p = per_pass(path, expr)
            if name == "loop":
                loop[build] = p
            row += " %.0f | %s |" % (p, "" if name == "loop" else "%.0f" % (p - loop[build]))
        print(row, flush=True)


if __name__ == "__main__":
    main()
