#!/usr/bin/env python3
"""The lowered evaluator against the plain walk of the tree (KORVO_EVAL=plain):
programs aimed at what the lowering resolves (operand kinds, frames, loops,
reports, limits) must give the same standard output, standard error, exit
status and Korvo.err both ways, and an interrupt must end loops whose passes
run no statement. (Every golden program is run both ways by run_program.py.)

usage: test_lowered.py path/to/korvrt source_dir
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

MODES = ["plain"]

# Each program runs as korvrt runs it and by the plain walk.
PROGRAMS = {
    "kinds": """
g = 7
function f(a, b)
    dim c
    c = a * b - g
    if c > 10 then
        return c mod 4
    elseif c = 10 then
        return 1 / 4
    else
        return g \\ 2
    end if
end function
print f(3, 6); " "; f(2, 5); " "; f(1, 1); " "; f(g, g)
x = 2.5
print x + 1, 1 + x, x * x, x - g, g / x, x < g, g <= x
""",
    "byref": """
sub inc(x)
    x = x + 1
end sub
a = 1
inc(a)
inc(a + 0)
print a
function twice(n)
    n = n * 2
    return n
end function
b = 4
print twice(b); " "; b; " "; twice(b + 1); " "; b
""",
    "loops": """
total = 0
for i = 1 to 30
    j = 0
    while j < i
        j = j + 3
        total = total + ((i * j) mod 7)
    wend
next
print total; " "; i; " "; j
for k = 5 to 1
next
print k
for i = 1 to 3
    i = i + 1
next
print i
""",
    "print": """
function shout(n)
    print "<"; n; ">";
    shout = n * 2
end function
open "p.txt" for output as #1
print #1, "a"; shout(3), "b"; shout(4)
print "x"; shout(1); shout(2)
print
print ,
print 1; 2, 3
close #1
open "p.txt" for input as #1
input #1, l$
print "[" + l$ + "]"
close #1
function down(n)
    if n = 0 then
        return 0
    end if
    print n;
    return down(n - 1) + 1
end function
print down(30)
for i = 1 to 3
    print i; " "; i * i
next
print 10 ^ 4000; " "; 0 - 0; " "; 1 / 3
""",
    "builtins": """
function sq(n)
    print "sq"; n;
    return n * n
end function
print len(str$(sq(3))); " "; mid$("abcdef", sq(1), sq(2) - 2)
x = abs(sq(2) - 20) + sqr(sq(3))
print x
for i = 1 to 3
    print chr$(64 + sq(i) mod 26);
next
print
randomize(sq(2))
print int(rnd(1) * 0)
""",
    "select": """
function pick(n)
    print "[pick"; n; "]";
    return n
end function
function kind$(v)
    select case v
    case 1, 2
        kind$ = "small"
    case 3 to 5
        kind$ = "middle"
    case is > 100
        kind$ = "huge"
    case else
        kind$ = "other"
    end select
end function
for i = 0 to 7
    print kind$(i); " ";
next
print kind$(200)
for i = 1 to 6
    select case i
    case 2
        continue
    case pick(4)
        exit for
    case else
        select case "b" & i
        case "b1" to "b3"
            print "low "; i
        case else
            print "high "; i
        end select
    end select
    print "after select "; i
next
print "i = "; i
t = 0
while t < 10
    t = t + 1
    select case t mod 3
    case 0
        exit while
    end select
wend
print "t = "; t
s$ = "x"
select case s$
case "y"
    print "no"
case "x"
    print "yes"
end select
print "end"
function way$(c$)
    select case c$
    case "n"
        for k = 1 to 3
            select case k
            case 2
                return "north" & k
            end select
        next
    case "s"
        return "south"
    end select
    return "?"
end function
print way$("n"); " "; way$("s"); " "; way$("x")
""",
    "each": """
dim d[]
for i = 1 to 6
    d["k" & i] = i
next
for each k in d
    if k = "k2" then
        continue
    end if
    if k = "k5" then
        exit for
    end if
    print k; "="; d[k]; " ";
    if k = "k3" then
        d["k35"] = 35
        erase d["k4"]
    end if
next
print
print "k after: "; k
function firstOver(limit)
    dim e[]
    e["a"] = 1
    e["b"] = 20
    e["c"] = 30
    for each kk in e
        for each inner in e
            if e[inner] > limit then
                return inner
            end if
        next
    next
    return "none"
end function
print firstOver(10); " "; firstOver(100)
dim s[3]
for each x in s
    print "never"
next
n = 0
dim empty[]
for each x in empty
    n = n + 1
next
print "empty passes "; n
t = 0
while t < 3
    t = t + 1
    for each k in d
        if k = "k3" then
            exit while
        end if
    next
wend
print "t = "; t
""",
    "held": """
dim a[3]
a[1] = 1
function f()
    a[1] = 100
    printstack
    return 5
end function
x = a[1] + f()
print x
if a[1] - 100 < f() then
    print "held"
end if
function g(n)
    return a[1] * n + f()
end function
a[1] = 2
print g(3)
""",
    "held bounds": """
dim a[3]
a[1] = 1
function f()
    a[1] = 3
    return 4
end function
for i = a[1] to f()
    print i;
next
print
a[1] = 1
for i = a[1] to 6 step f()
    print i;
next
print
""",
    "unary and joins": """
function down$(n)
    if n = 0 then
        return ""
    end if
    return down$(n - 1) & chr(64 + n)
end function
print down$(10)
function neg(n)
    if n = 0 then
        return 0
    end if
    return -neg(n - 1) + 1
end function
print neg(7); " "; not neg(0); " "; (neg(3))
s$ = "ab"
function tail$()
    s$ = "changed"
    return "!"
end function
t$ = s$ & tail$()
print t$
dim w$[2]
w$[1] = "x"
function tail2$()
    w$[1] = "y"
    return "?"
end function
print w$[1] & tail2$()
function deep(n)
    if n = 0 then
        return 0
    end if
    return (deep(n - 1)) + 1
end function
print deep(3000)
""",
    "recursion": """
function fact(n)
    if n < 2 then
        return 1
    end if
    return n * fact(n - 1)
end function
print fact(20)
function fib(n)
    if n < 2 then
        return n
    end if
    return fib(n - 1) + fib(n - 2)
end function
print fib(20)
function ack(m, n)
    if m = 0 then
        return n + 1
    elseif n = 0 then
        return ack(m - 1, 1)
    end if
    return ack(m - 1, ack(m, n - 1))
end function
print ack(2, 3)
""",
    "reports": """
function f(n)
    return n + undefinedThing
end function
print f(1)
print 5 / 0
y = 1
function g(n)
    return n / (y - 1)
end function
print g(3)
z = "text"
function h(n)
    return n + z
end function
print h(2)
print h(z + 1); h(1 - z); h(y - 1)
function k(n)
    if n < z then
        return 1
    end if
    return 2
end function
print k(3)
print later(2)
function later(n)
    return n * 2
end function
print later(2)
""",
    "deep": """
function down(n)
    if n = 0 then
        return 0
    end if
    return 1 + down(n - 1)
end function
print down(100)
print down(300)
print "after"
function wide(n)
    dim a, b, c, d, e, f, g, h
    if n = 0 then
        return 0
    end if
    return wide(n - 1) + 1
end function
print wide(250)
print "end"
""",
    "printstack": """
function f(n)
    printstack
    return n * 2
end function
g = 3
print g + f(2)
print f(g) + 1
for i = 1 to 2
    x = i + f(i)
next
print x
""",
    "counting": """
dim a[20]
n = 0
t = 0
for i = 0 to 1 step 0.1
    n = n + 1
next
print n; " "; i
for i = 3 to 1 step -0.5
    print i;
next
print
for i = -0 to 2
    print i; " ";
next
print
for i = 1 to 0 / 0
    print "nan end"
next
for i = 1 to 10
    a[i] = i * 2
    if i = 4 then
        i = i + 2.5
    end if
    t = t + a[i]
next
print t; " "; i
for i = 1 to 5
    if i = 3 then
        i = -0.25
    end if
    print i;
next
print
sub fill(k)
    for k = 1 to 3
        a[k] = a[k] + k
    next
end sub
m = 0
fill(m)
print m; " "; a[1]; " "; a[3]
function sum(n)
    dim p, q
    q = 0
    for p = n to 1 step -1
        for j = 1 to p
            q = q + a[j]
        next
    next
    return q
end function
print sum(6)
sub alias(r)
    for i = 1 to 8
        r = i + 2
        t = t + a[i]
    next
end sub
t = 0
alias(i)
print t; " "; i
for i = 2147483640 to 2147483650 step 3
    print i;
next
print
""",
    # Loops of one statement: a pass that cannot be computed directly (a
    # text element, an index past the end) in the middle of the count.
    "lone": """
dim a[8]
for i = 1 to 8
    a[i] = i * 3
next
a[4] = "x"
t = 0
for i = 1 to 8
    t = t + i
    t = t + 0
next
s = 0
for i = 1 to 8
    s = s + a[i]
next
print s; " "; t; " "; i
sub fill(k)
    dim j
    for j = k to k + 5
        a[j - k + 1] = j
    next
    for j = 1 to 3
        k = k + a[j]
    next
    print k; " "; j
end sub
fill(2)
print a[1]; " "; a[6]
a[5] = "y"
c = 0
for i = 1 to 8
    if a[i] > 5 then
        c = c * 2 + i
    end if
next
print c
sub weigh()
    dim q, w
    for q = 8 to 1 step -1
        if a[q] < 7 then
            w = w * 2 + q
        end if
    next
    print w
end sub
weigh()
dim b[5]
for i = 0 to 9 step 2
    b[i] = i
next
""",
    "texts": """
function greet(s)
    return s + "!"
end function
print greet("hi")
function pick(n)
    if n > 1 then
        return "big"
    end if
    return n
end function
print pick(1); pick(5)
a$ = "x"
for i = 1 to 3
    a$ = a$ + "y"
next
print a$
""",
}


def run(korvrt, work, name, args, stdin, mode):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("KORVO_EVAL", None)
    if mode:
        env["KORVO_EVAL"] = mode
    err_file = os.path.join(work, "Korvo.err")
    if os.path.exists(err_file):
        os.remove(err_file)
    proc = subprocess.run([korvrt, "--nodebug", "--nosound", name + ".korvo"] + args,
                          cwd=work, env=env, input=stdin, capture_output=True, timeout=60)
    korvo_err = open(err_file, "rb").read() if os.path.exists(err_file) else None
    return proc.stdout, proc.stderr, proc.returncode, korvo_err


def compare(korvrt, label, setup, args=(), stdin=b""):
    """Run the program that setup(work) lays out, in a fresh directory for
    each mode (a program may leave files behind); the failures."""
    results = {}
    for mode in [None] + MODES:
        with tempfile.TemporaryDirectory(prefix="korvo-lowered-") as work:
            name = setup(work)
            results[mode] = run(korvrt, work, name, list(args), stdin, mode)
    failures = []
    for mode in MODES:
        for part, want, have in zip(("stdout", "stderr", "exit status", "Korvo.err"), results[None], results[mode]):
            if want != have:
                failures.append(f"{label}: {part} differs\n--- as run\n{want!r}\n--- {mode}\n{have!r}")
    return failures


def signal_ends_empty_loops(korvrt):
    """An interrupt ends a loop whose body has no statement (or one that runs
    in the loop's own pass), in every mode:
    the loop's own pass must look at the signal."""
    import signal
    import time
    failures = []
    for label, text in (("empty while", "while 1\nwend\n"), ("empty for", "for i = 1 to 100000000000\nnext\n"),
                        ("one statement", "for i = 1 to 100000000000\nt = i mod 3\nnext\n")):
        for mode in [None] + MODES:
            with tempfile.TemporaryDirectory(prefix="korvo-lowered-") as work:
                with open(os.path.join(work, "spin.korvo"), "w") as f:
                    f.write(text)
                env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
                env.pop("KORVO_EVAL", None)
                if mode:
                    env["KORVO_EVAL"] = mode
                proc = subprocess.Popen([korvrt, "--nodebug", "--nosound", "spin.korvo"], cwd=work, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                time.sleep(0.3)
                proc.send_signal(signal.SIGINT)
                try:
                    status = proc.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
                    status = "still running"
                if status != 2:
                    failures.append(f"{label} loop [{mode or 'as run'}]: after an interrupt: {status}")
    return failures


def main():
    korvrt = sys.argv[1]
    failures = signal_ends_empty_loops(korvrt)
    for name, text in PROGRAMS.items():
        def setup(work, name=name, text=text):
            with open(os.path.join(work, name + ".korvo"), "w") as f:
                f.write(text)
            return name
        failures += compare(korvrt, name, setup)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
