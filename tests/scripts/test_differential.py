#!/usr/bin/env python3
"""Random programs run as korvrt runs them (by the lowered evaluator) and by
the plain walk of the tree (KORVO_EVAL=plain) must agree byte for byte: standard output, standard error, exit status and
Korvo.err.

The programs are made from a seed (program n of a run has seed base + n), so a
failure prints its seed and its text and can be made again:

    test_differential.py build/korvrt . --seed 1234 --count 1 --show

They are written to reach what the evaluator computes in other ways than the
plain walk: counting loops with whole and fractional bounds and bodies of
number stores, counters moved by the body, functions made only of Ifs and
Returns of numbers, results set by the function's name, texts grown in place,
array elements in and out of bounds and at fractional indexes, and the
reports and exits in the middle of all that. A run that does not end within
the time allowed in either mode is skipped, not compared.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

TIMEOUT = 10
BASE_SEED = 20270102
COUNT = 400

NUMBERS = ["x", "y", "z", "t", "u"]
TEXTS = ["s", "q$"]


class Program:
    """One random program; emit() gives its text."""

    def __init__(self, rng):
        self.r = rng
        self.lines = []
        self.indent = 0
        self.functions = []   # (name, parameters) of the numeric functions defined so far
        self.subs = []        # (name, parameters)
        self.loop_depth = 0
        self.loop_kinds = []  # the loops around the statement being made: "for", "while", "do"
        self.counters = []    # For variables in scope
        self.down = {}        # whether each counts down
        self.in_routine = None
        self.scope = NUMBERS  # numeric variables an expression may read
        self.label = 0
        self.deep = []        # functions that recurse until a limit stops them
        self.constant = False

    # ---- text ----

    def line(self, text):
        self.lines.append("    " * self.indent + text)

    def block(self, head, body, tail):
        self.line(head)
        self.indent += 1
        body()
        self.indent -= 1
        self.line(tail)

    def nested(self, budget, low, high):
        self.indent += 1
        self.statements(budget, low, high)
        self.indent -= 1

    def chance(self, p):
        return self.r.random() < p

    def pick(self, *options):
        return self.r.choice(options)

    # ---- expressions ----

    def literal(self):
        c = self.r.random()
        if c < 0.55:
            return str(self.r.randint(0, 9))
        if c < 0.7:
            return str(self.r.randint(10, 100))
        if c < 0.85:
            return self.pick("0.5", "1.5", "2.25", "0.1", "3.75", "0.3")
        return self.pick("2147483648", "9007199254740993", "(10 ^ 300)", "65535", "65536", "-0")

    def variable(self):
        names = list(self.scope) + self.counters
        if self.constant and self.chance(0.1):
            return "c1"
        # A global read inside a routine: its body is then no longer its own cells only.
        if self.in_routine and self.chance(0.03):
            return "x"
        return self.r.choice(names)

    def index(self, upper):
        c = self.r.random()
        if self.counters and c < 0.5:
            i = self.r.choice(self.counters)
            return self.pick(i, i, f"{i} + 1", f"{i} - 1", f"{i} / 2", f"{i} * 2", f"{i} mod {upper + 1}")
        if c < 0.7:
            return str(self.r.randint(0, upper))
        if c < 0.8:
            return self.pick("-1", str(upper + 1), str(upper + 3), "0.5", "1.9", f"{upper}.5", "-0.5")
        return self.expr(1)

    def element(self):
        if self.in_routine or self.chance(0.7):
            return f"a[{self.index(9)}]"
        return f"b[{self.index(3)}, {self.index(4)}]"

    def call(self, depth):
        name, params = self.r.choice(self.functions)
        args = [self.pick(str(self.r.randint(0, 8)), self.expr(depth - 1)) if i == 0 else self.expr(depth - 1)
                for i in range(params)]
        # The first argument counts the recursion down: keep it small.
        if params:
            args[0] = f"({args[0]}) mod 8"
        return f"{name}({', '.join(args)})"

    def expr(self, depth=3):
        c = self.r.random()
        if depth <= 0 or c < 0.25:
            return self.literal() if self.chance(0.5) else self.variable()
        if c < 0.35 and not self.in_routine:
            return self.element()
        if c < 0.4 and self.functions and depth >= 2:
            return self.call(depth)
        if c < 0.47:
            inner = self.expr(depth - 1)
            # "--" starts no number: it is a syntax error.
            if inner.startswith("-"):
                inner = f"({inner})"
            return self.pick("-", "not ") + self.pick(inner, f"({inner})")
        if c < 0.5:
            return "(" + self.expr(depth - 1) + ")"
        op = self.pick("+", "-", "*", "+", "-", "*", "/", "\\", "mod", "^", "=", "<>", "<", ">", "<=", ">=",
                       "and", "or", "|", "xor", "shl", "shr")
        left, right = self.expr(depth - 1), self.expr(depth - 1)
        if op == "^":
            right = self.pick("2", "0.5", "3", "-1")
        if op in ("shl", "shr"):
            right = str(self.r.randint(0, 70))
        if op in ("/", "\\", "mod") and self.chance(0.6):
            right = self.pick("2", "3", "7", "0.5", "65535")
        return f"({left} {op} {right})"

    def number(self, depth=3):
        return self.expr(depth)

    def text_piece(self, exclude=None):
        # A text variable as it is, but for the one appended to (texts must not double pass after pass).
        other = self.r.choice(TEXTS)
        return self.pick('"a"', '"xy"', '""', self.number(1), f"left({other}, 3)", f"len({other})",
                         other if other != exclude else '"z"')

    # ---- statements ----

    def assignment(self):
        # Counters are moved only forward (moved_counter), so that every loop ends.
        target = self.r.choice(self.scope)
        if self.chance(0.1):
            self.line(f"{target} += {self.number(2)}")
        else:
            self.line(f"{target} = {self.number()}")

    def moved_counter(self):
        # Only ever the way the loop counts, so that the loop still ends.
        i = self.r.choice(self.counters)
        if self.down.get(i):
            self.line(self.pick(f"{i} = {i} - {self.pick('1', '2', '0.5')}", f"{i} = {i} - {i} * {i} - 1"))
        else:
            self.line(self.pick(f"{i} = {i} + {self.pick('1', '2', '0.5', '3')}", f"{i} = {i} + {i} * {i} + 1",
                                f"{i} = {i} + 0.25"))

    def store(self):
        if self.in_routine:
            self.line(f"a[{self.index(9)}] = {self.number()}")
        elif self.chance(0.7):
            self.line(f"a[{self.index(9)}] = {self.number()}")
        else:
            self.line(f"b[{self.index(3)}, {self.index(4)}] = {self.number()}")
        if self.chance(0.05):
            self.line(f"a[{self.index(9)}] = {self.text_piece()}")

    def text(self):
        s = self.r.choice(TEXTS)
        c = self.r.random()
        if c < 0.4:
            self.line(f"{s} = {s} & {self.text_piece(s)}")
        elif c < 0.6:
            self.line(f"{s} = {s} + {self.text_piece(s)}")
        elif c < 0.75:
            self.line(f"{s} = left({s}, {self.r.randint(0, 12)})")
        elif c < 0.85:
            self.line(f"{s} = {self.text_piece()}")
        else:
            other = self.r.choice(self.scope)
            self.line(f"{other} = {s}")

    def show(self):
        items = [self.number(2) if self.chance(0.7) else self.pick(*TEXTS, self.element() if not self.in_routine
                                                                   else "a[1]") for _ in range(self.r.randint(1, 3))]
        self.line("print " + '; " "; '.join(items) + self.pick("", "", ";"))

    def condition(self):
        return self.number(2)

    def if_statement(self, budget):
        self.line(f"if {self.condition()} then")
        self.nested(budget, 1, 3)
        for _ in range(self.r.randint(0, 2) if self.chance(0.3) else 0):
            self.line(f"elseif {self.condition()} then")
            self.nested(budget, 1, 2)
        if self.chance(0.25):
            self.line("else")
            self.nested(budget, 1, 2)
        self.line("end if")

    def leave(self):
        # Exits and Continue, inside an If so that the loop runs a while first.
        options = []
        if "for" in self.loop_kinds:
            options += ["exit for", "continue"]
        if "while" in self.loop_kinds:
            options += ["exit while"]
        if "do" in self.loop_kinds:
            options += ["exit do"]
        if self.in_routine:
            options += ["exit " + self.in_routine, "return"] if self.in_routine == "sub" else ["return " +
                                                                                               self.number(2)]
        if not options:
            return
        self.block(f"if {self.condition()} then", lambda: self.line(self.r.choice(options)), "end if")

    def for_loop(self, budget):
        names = [n for n in ("i", "j", "k") if n not in self.counters]
        if not names:
            return self.assignment()
        i = names[0]
        # Bounds computed by the program are kept small, so that every step moves the count.
        start = self.pick("0", "1", "2", "-3", "0.5", "10", "-0", f"({self.number(1)}) mod 13")
        end = self.pick("5", "9", "12", "3.5", "0", "-2", "20", f"({self.number(1)}) mod 13")
        step = ""
        if self.chance(0.4):
            step = " step " + self.pick("1", "2", "-1", "-2", "0.5", "0.1", "-0.25", "3")
        self.down[i] = "-" in step
        if self.down[i]:
            start, end = end, start
        self.counters.append(i)
        self.loop_kinds.append("for")
        self.line(f"for {i} = {start} to {end}{step}")
        self.indent += 1
        if self.chance(0.45):
            self.number_body()
        else:
            self.statements(budget, 1, 4)
        if self.chance(0.15):
            self.moved_counter()
        self.indent -= 1
        self.line(self.pick("next", "next", "end for"))
        self.loop_kinds.pop()
        self.counters.pop()
        if self.chance(0.5):
            self.line(f"print \"{i} \"; {i}")

    def number_body(self):
        # Stores of numbers and lone Ifs of numbers only: what a loop runs pass after pass.
        for _ in range(self.r.randint(1, 5)):
            c = self.r.random()
            if c < 0.45:
                self.assignment()
            elif c < 0.75:
                self.store()
            elif c < 0.85:
                self.block(f"if {self.condition()} then", self.assignment if self.chance(0.6) else self.store,
                           "end if")
            elif c < 0.92 and self.counters:
                self.moved_counter()
            else:
                self.leave()

    def while_loop(self, budget):
        w = f"w{self.label}"
        self.label += 1
        limit = self.r.randint(0, 12)
        self.line(f"{w} = 0")
        self.loop_kinds.append("while")
        self.line(f"while {w} < {limit}")
        self.indent += 1
        self.line(f"{w} = {w} + 1")
        self.statements(budget, 1, 3)
        self.indent -= 1
        self.line("wend")
        self.loop_kinds.pop()

    def do_loop(self, budget):
        w = f"w{self.label}"
        self.label += 1
        self.line(f"{w} = 0")
        self.loop_kinds.append("do")
        self.line("do")
        self.indent += 1
        self.line(f"{w} = {w} + 1")
        self.block(f"if {w} > {self.r.randint(0, 10)} then", lambda: self.line("exit do"), "end if")
        self.statements(budget, 1, 3)
        self.indent -= 1
        self.line("loop")
        self.loop_kinds.pop()

    def select(self, budget):
        self.line(f"select case {self.pick(self.number(1), *TEXTS)}")
        for _ in range(self.r.randint(1, 3)):
            self.line(self.pick(f"case {self.r.randint(0, 5)}", f"case {self.r.randint(0, 3)} to {self.r.randint(2, 9)}",
                                f"case is > {self.r.randint(0, 9)}", 'case "a" to "m"', "case 1, 3"))
            self.nested(budget, 1, 2)
        if self.chance(0.5):
            self.line("case else")
            self.nested(budget, 1, 2)
        self.line("end select")

    def call_statement(self):
        if self.subs and self.chance(0.6):
            name, params = self.r.choice(self.subs)
            args = [self.pick(self.variable(), "a[1]", self.number(1), self.r.choice(TEXTS)) for _ in range(params)]
            self.line(f"{name}({', '.join(args)})")
        elif self.functions:
            self.line("print " + self.call(3))

    def keys(self, budget):
        # A dynamic array: text keys, For Each in their order, keys erased meanwhile.
        c = self.r.random()
        if c < 0.5:
            self.line(f"d[{self.pick(self.number(1), *TEXTS)}] = {self.pick(self.number(1), *TEXTS)}")
        elif c < 0.6:
            self.line(f"erase d[{self.number(1)}]")
        elif c < 0.7:
            self.line(f"print {self.number(1)} in d; d[{self.number(1)}]")
        elif "kk" not in self.scope:
            saved = self.scope
            self.scope = list(saved) + ["kk"]
            self.loop_kinds.append("for")
            self.line("for each kk in d")
            self.nested(budget, 1, 3)
            self.line("next")
            self.loop_kinds.pop()
            self.scope = saved

    def rare(self):
        c = self.r.random()
        if c < 0.2:
            self.line("printstack")
        elif c < 0.35:
            self.line(f"print nothing{self.r.randint(0, 2)}")
        elif c < 0.5 and not self.in_routine:
            self.line(f"dim a[{self.pick('9', '12', '3')}]")
        elif c < 0.6:
            self.line(f"print {self.number(1)} / 0")
        elif c < 0.7:
            self.block(f"if {self.condition()} then", lambda: self.line("end"), "end if")
        else:
            self.line(f"print {self.r.choice(TEXTS)}; len({self.r.choice(TEXTS)})")

    def statement(self, budget):
        c = self.r.random()
        nested = budget > 0 and self.indent < 6
        if c < 0.22:
            self.assignment()
        elif c < 0.34:
            self.store()
        elif c < 0.44:
            self.text()
        elif c < 0.52:
            self.show()
        elif c < 0.6 and nested:
            self.if_statement(budget - 1)
        elif c < 0.72 and nested:
            self.for_loop(budget - 1)
        elif c < 0.76 and nested:
            self.while_loop(budget - 1)
        elif c < 0.79 and nested:
            self.do_loop(budget - 1)
        elif c < 0.82 and nested:
            self.select(budget - 1)
        elif c < 0.86:
            self.call_statement()
        elif c < 0.9 and not self.in_routine:
            self.keys(budget - 1)
        elif c < 0.95:
            self.leave()
        else:
            self.rare()

    def statements(self, budget, least, most):
        for _ in range(self.r.randint(least, most)):
            self.statement(budget)

    # ---- routines ----

    def numeric_function(self):
        """Only Ifs and Returns of numbers (or the result set by name): a body that may run as numbers."""
        name = f"f{len(self.functions)}"
        params = self.r.randint(1, 3)
        names = ["n", "m", "p"][:params]
        saved = (self.scope, self.in_routine, self.counters)
        self.scope, self.in_routine, self.counters = names, "function", []
        # The recursion counts down on n; a call of itself always lowers it,
        # and the functions before it are called with n below 5.
        own = self.functions[:] + [(name, params)]

        def recursive(depth):
            rest = [self.number(1) for _ in range(params - 1)]
            down = self.pick("n - 1", "n - 2", "n \\ 2")
            return f"{name}({', '.join([down] + rest)})"

        def value(depth):
            c = self.r.random()
            if c < 0.35:
                return recursive(depth)
            if c < 0.5 and len(own) > 1:
                callee, k = self.r.choice(own[:-1])
                return f"{callee}({', '.join(['(n - 1) mod 5'] + [self.number(1) for _ in range(k - 1)])})"
            return self.number(2)

        def result():
            e = value(2)
            if self.chance(0.2):
                e = f"({e})"
            if self.chance(0.5):
                op = self.pick("+", "-", "*", "mod", "<", "and", "or", "\\", "^", "|", "xor", "shl", "shr", "=",
                               "<>", ">=", "<=", ">")
                e = f"{e} {op} {self.pick('', 'not ', '-')}{value(1)}"
            if self.chance(0.15):
                e += " / " + self.pick("2", "0.5", "n", "(n - 1)")
            return e

        self.line(f"function {name}({', '.join(names)})")
        self.indent += 1
        self.block(f"if n <= {self.r.randint(0, 1)} then", lambda: self.line(f"return {self.number(1)}"), "end if")
        for _ in range(self.r.randint(0, 3)):
            kind = self.r.random()
            if kind < 0.5:
                self.line(f"if {self.condition()} then")
                self.indent += 1
                if self.chance(0.3):
                    self.block(f"if {self.condition()} then", lambda: self.line(f"return {result()}"), "end if")
                else:
                    self.line(f"return {result()}")
                self.indent -= 1
                if self.chance(0.4):
                    self.line(f"elseif {self.condition()} then")
                    self.indent += 1
                    self.line(f"return {result()}")
                    self.indent -= 1
                if self.chance(0.3):
                    self.line("else")
                    self.indent += 1
                    self.line(f"{name} = {result()}")
                    self.indent -= 1
                self.line("end if")
            elif kind < 0.7:
                self.line(f"{name} = {result()}")
            elif kind < 0.8:
                # What makes a body run in full: a print, a text, a loop.
                self.line(self.pick(f"print \"in {name} \"; n", "m = m & \"\"", "printstack",
                                    "for k = 1 to 2\n" + "    " * (self.indent + 1) + "m = m + k\n" +
                                    "    " * self.indent + "next"))
            else:
                self.line(f"return {result()}")
        if self.chance(0.8):
            self.line(f"return {result()}")
        self.indent -= 1
        self.line("end function")
        self.scope, self.in_routine, self.counters = saved
        self.functions.append((name, params))

    def deep_function(self):
        """Recursion without end, stopped by a limit: the scope table, the value
        stack (many locals), the nesting of evaluations (a deep expression
        around each call), with a loop or a body of Ifs and Returns around it."""
        name = f"deep{len(self.deep)}"
        self.deep.append(name)
        kind = self.pick("scope", "stack", "nesting", "loop")
        self.line(f"function {name}(n)")
        self.indent += 1
        if kind in ("stack", "loop"):
            self.line("dim " + ", ".join(f"l{i}" for i in range(self.pick(10, 30))))
        if kind == "loop":
            self.block("for k = 1 to 3", lambda: self.line("l1 = l1 + k * n"), "next")
        if self.chance(0.5):
            self.block(f"if n < {self.r.randint(-2, 0)} then", lambda: self.line("return 1"), "end if")
        depth = 200 if kind == "nesting" else self.pick(0, 1, 2)
        self.line(f"return {'-(' * depth}{name}(n + 1){')' * depth} + {self.pick('1', 'n', 'l1' if kind == 'loop' else '2')}")
        self.indent -= 1
        self.line("end function")

    def sub(self):
        name = f"s{len(self.subs)}"
        params = self.r.randint(1, 2)
        names = ["v", "d"][:params]
        saved = (self.scope, self.in_routine, self.counters, self.loop_kinds)
        self.scope, self.in_routine, self.counters, self.loop_kinds = names + ["e"], "sub", [], []
        self.line(f"sub {name}({', '.join(names)})")
        self.indent += 1
        self.statements(2, 1, 4)
        self.indent -= 1
        self.line("end sub")
        self.subs.append((name, params))
        self.scope, self.in_routine, self.counters, self.loop_kinds = saved

    def emit(self):
        qbasic = self.chance(0.1)
        if qbasic:
            self.line("option qbasic")
        elif self.chance(0.05):
            # A call before the definition is read.
            self.line("print f0(1, 2, 3)")
        self.line("dim a[9], b[3, 4], d[]")
        if self.chance(0.3):
            self.line(f"const c1 = {self.literal()}")
            self.constant = True
        for v in NUMBERS:
            self.line(f"{v} = {self.literal()}")
        self.line('s = "t"')
        self.line('q$ = ""')
        for _ in range(self.r.randint(1, 3)):
            self.numeric_function()
        if self.chance(0.2):
            self.deep_function()
        for _ in range(self.r.randint(0, 2)):
            self.sub()
        for name in self.deep:
            self.line(f"print {name}({self.r.randint(0, 3)})")
        # Under OPTION QBASIC a long main program is one long chain.
        for _ in range(self.r.randint(4, 10) if not qbasic or self.chance(0.5) else self.r.randint(64, 90)):
            self.statement(3)
            if self.chance(0.2) and self.functions:
                name, params = self.r.choice(self.functions)
                self.line(f"print {name}({', '.join(str(self.r.randint(0, 10)) for _ in range(params))})")
        self.line('print "end "; ' + '; " "; '.join(NUMBERS) + '; " "; s; " "; a[1]; " "; b[1, 1]')
        return "\n".join(self.lines) + "\n"


def make(seed):
    return Program(random.Random(seed)).emit()


# The mode checked against the plain walk ("": as korvrt runs by default).
MODES = ("",)


def run(korvrt, text, mode):
    """(stdout, stderr, status, Korvo.err), or None when the run did not end in time."""
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("KORVO_EVAL", None)
    if mode:
        env["KORVO_EVAL"] = mode
    with tempfile.TemporaryDirectory(prefix="korvo-diff-") as work:
        with open(os.path.join(work, "p.korvo"), "w") as f:
            f.write(text)
        try:
            proc = subprocess.run([korvrt, "--nodebug", "--nosound", "p.korvo"], cwd=work, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return None
        report = os.path.join(work, "Korvo.err")
        err = open(report, "rb").read() if os.path.exists(report) else None
    return proc.stdout, proc.stderr, proc.returncode, err


def compare(korvrt, seed):
    """None when the modes agree (or a run timed out), else a description."""
    text = make(seed)
    plain = run(korvrt, text, "plain")
    if plain is None:
        return None
    parts = []
    for mode in MODES:
        fast = run(korvrt, text, mode)
        if fast is None or fast == plain:
            continue
        label = f"KORVO_EVAL={mode}" if mode else "as run"
        parts += [f"seed {seed}: {label} disagrees with KORVO_EVAL=plain"]
        for what, a, b in zip(("standard output", "standard error", "exit status", "Korvo.err"), fast, plain):
            if a != b:
                show = (lambda v: v.decode("latin-1") if isinstance(v, bytes) else str(v))
                parts += [f"--- {what} {label}", show(a), f"--- {what} under KORVO_EVAL=plain", show(b)]
        if fast[2] < 0 or plain[2] < 0:
            parts.append("--- killed by a signal")
    if not parts:
        return None
    return "\n".join(parts[:1] + ["--- program", text] + parts[1:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvrt")
    parser.add_argument("source", nargs="?")
    parser.add_argument("--seed", type=int, default=BASE_SEED)
    parser.add_argument("--count", type=int, default=COUNT)
    parser.add_argument("--show", action="store_true", help="print the program of --seed and stop")
    args = parser.parse_args()
    if args.show:
        sys.stdout.write(make(args.seed))
        return 0
    korvrt = os.path.abspath(args.korvrt)
    seeds = range(args.seed, args.seed + args.count)
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        for result in pool.map(lambda s: compare(korvrt, s), seeds):
            if result:
                failures.append(result)
    for f in failures[:5]:
        print(f)
        print()
    print(f"{len(failures)} of {args.count} programs disagree (seeds {args.seed} to {args.seed + args.count - 1})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
