#!/usr/bin/env python3
"""Engine benchmarks: korvrt against plain C programs doing the same SDL work.

usage: python3 bench/engine/run.py path/to/korvrt [--runs N] [--only NAME,...]
                                   [--no-window] [--no-growth] [--against OTHER]

Each case is a Korvo program of this directory and its plain SDL 1.2
counterpart (NAME.c, built here with gcc). Both print one line
"result: <what> COUNT ms MILLISECONDS" measured around their main loop, so
start-up is not counted. Every case runs --runs times in a fresh directory,
the programs taking turns, with the dummy video driver, and the composite
cases also in a real window under Xvfb when it is installed (--no-window:
not). The runner reports the median rate of each and the ratio of korvrt's
time to the C program's (above 1: korvrt is slower). --against adds the rate
of another korvrt build (say, an older commit) timed in the same run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HEADLESS = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
RUN_TIMEOUT = 120

# name, Korvo program and arguments, C program and arguments, unit of the rate
CASES = [
    ("swap 1 screen", "swap", ["1", "0", "0", "10000"], "swap", ["1", "0", "0", "10000"], "frames"),
    ("swap 4 screens", "swap", ["4", "0", "0", "1000"], "swap", ["4", "0", "0", "1000"], "frames"),
    ("swap 8 screens", "swap", ["8", "0", "0", "600"], "swap", ["8", "0", "0", "600"], "frames"),
    ("8 screens 100 sprites", "swap", ["8", "100", "0", "600"], "swap", ["8", "100", "0", "600"], "frames"),
    ("8 screens 1024 sprites", "swap", ["8", "1024", "0", "400"], "swap", ["8", "1024", "0", "400"], "frames"),
    ("8 screens 100 bobs", "swap", ["8", "0", "100", "600"], "swap", ["8", "0", "100", "600"], "frames"),
    ("8 screens 1024 bobs", "swap", ["8", "0", "1024", "400"], "swap", ["8", "0", "1024", "400"], "frames"),
    ("8 scr 1024 spr 1024 bobs", "swap", ["8", "1024", "1024", "400"], "swap", ["8", "1024", "1024", "400"],
     "frames"),
    ("lines", "lines", ["60000"], "lines", ["60000"], "lines"),
    ("filled circles r=40", "circles", ["40000", "40"], "circles", ["40000", "40"], "circles"),
    ("prints (scrolling)", "prints", ["3000"], "console", ["prints", "3000"], "chars"),
    ("fprints (one page)", "fprints", ["600"], "console", ["fprints", "600"], "chars"),
    ("fprints pen per line", "fprints", ["100", "pens"], "console", ["fpens", "100"], "chars"),
    ("text (TrueType)", "ttf", ["30000"], "ttf", ["30000"], "calls"),
]
WINDOW_CASES = {"swap 1 screen", "swap 8 screens", "8 scr 1024 spr 1024 bobs"}
GROWTH_COUNTS = [0, 128, 256, 512, 1024]


def build(work):
    """Compile the C programs into work; their paths by name."""
    cc = shutil.which("gcc") or shutil.which("cc")
    if not cc or not shutil.which("sdl-config"):
        sys.exit("engine benchmarks: gcc and sdl-config are needed")
    flags = subprocess.run(["sdl-config", "--cflags", "--libs"], capture_output=True, text=True,
                           check=True).stdout.split()
    built = {}
    for name in sorted({c[3] for c in CASES}):
        out = os.path.join(work, name)
        extra = ["-lSDL_ttf"] if name == "ttf" else []
        subprocess.run([cc, "-O2", "-g", "-o", out, os.path.join(HERE, name + ".c"), "-I" + HERE] + flags + extra,
                       check=True)
        built[name] = out
    return built


def measure(command, env):
    """(count, milliseconds) from one run, or None with the reason."""
    with tempfile.TemporaryDirectory(prefix="korvo-ebench-") as work:
        try:
            proc = subprocess.run(command, cwd=work, env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            return None, "timed out"
    for line in reversed(proc.stdout.decode("latin-1").splitlines()):
        words = line.split()
        if "result:" in words and "ms" in words:
            at = words.index("result:")
            try:
                return (float(words[at + 2]), float(words[words.index("ms") + 1])), ""
            except (IndexError, ValueError):
                break
    return None, (proc.stderr.decode("latin-1").strip().splitlines() or ["no result"])[-1]


def medians(commands, env, runs):
    """Median rate per second and median milliseconds per unit of each
    command (None where a run failed). The commands take turns, so a change
    in the machine's load falls on all of them alike."""
    rates = [[] for _ in commands]
    per = [[] for _ in commands]
    failed = [False for _ in commands]
    for _ in range(runs):
        for i, command in enumerate(commands):
            if failed[i]:
                continue
            got, why = measure(command, env)
            if not got:
                print(f"    failed: {' '.join(command)}: {why}")
                failed[i] = True
                continue
            count, ms = got
            ms = max(ms, 1.0)
            rates[i].append(count * 1000.0 / ms)
            per[i].append(ms / count)
    return [None if failed[i] else (statistics.median(rates[i]), statistics.median(per[i]))
            for i in range(len(commands))]


def korvo(korvrt, name, args):
    return [korvrt, "--nodebug", "--nosound", os.path.join(HERE, name + ".korvo")] + args


def compare(korvrt, built, cases, env, runs, label, against=None):
    print(f"\n{label}")
    other = f" {'other /s':>12}" if against else ""
    print(f"{'case':26} {'korvrt /s':>12}{other} {'plain C /s':>12} {'korvrt/C':>9}")
    for name, kprog, kargs, cprog, cargs, unit in cases:
        commands = [korvo(korvrt, kprog, kargs), [built[cprog]] + cargs]
        if against:
            commands.append(korvo(against, kprog, kargs))
        k, c, *rest = medians(commands, env, runs)
        o = rest[0] if rest else None
        shown = f" {o[0]:12.0f}" if o else (f" {'-':>12}" if against else "")
        if not k or not c:
            print(f"{name:26} {'-':>12}{shown} {'-':>12} {'-':>9}")
            continue
        print(f"{name:26} {k[0]:12.0f}{shown} {c[0]:12.0f} {k[1] / c[1]:9.2f}  {unit}")


def growth(korvrt, built, env, runs):
    """Milliseconds per composite of 8 screens as sprites or bobs are added."""
    print("\nGrowth: ms per composite of 8 screens (korvrt / plain C)")
    print(f"{'objects':>8} {'sprites korvrt':>15} {'C':>7} {'bobs korvrt':>12} {'C':>7}")
    for n in GROWTH_COUNTS:
        cells = []
        for kind in ("sprites", "bobs"):
            args = ["8", str(n) if kind == "sprites" else "0", str(n) if kind == "bobs" else "0", "300"]
            k, c = medians([korvo(korvrt, "swap", args), [built["swap"]] + args], env, runs)
            cells += [f"{k[1]:.3f}" if k else "-", f"{c[1]:.3f}" if c else "-"]
        print(f"{n:8} {cells[0]:>15} {cells[1]:>7} {cells[2]:>12} {cells[3]:>7}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvrt")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default="")
    parser.add_argument("--no-window", action="store_true", help="no composites in a window under Xvfb")
    parser.add_argument("--no-growth", action="store_true")
    parser.add_argument("--against", help="another korvrt to time in the same run")
    args = parser.parse_args()
    korvrt = os.path.abspath(args.korvrt)
    against = os.path.abspath(args.against) if args.against else None
    cases = [c for c in CASES if not args.only or c[0] in args.only.split(",")]
    with tempfile.TemporaryDirectory(prefix="korvo-ebench-build-") as work:
        built = build(work)
        compare(korvrt, built, cases, HEADLESS, args.runs, "Engine, dummy video driver (headless)", against)
        if not args.no_growth and not args.only:
            growth(korvrt, built, HEADLESS, args.runs)
        if not args.no_window and shutil.which("Xvfb"):
            sys.path.insert(0, os.path.join(ROOT, "tests", "window"))
            import xwindow
            server = xwindow.Xserver()
            try:
                env = {k: v for k, v in server.env().items() if k in ("DISPLAY", "SDL_AUDIODRIVER")}
                env["SDL_VIDEODRIVER"] = "x11"
                compare(korvrt, built, [c for c in cases if c[0] in WINDOW_CASES], env, args.runs,
                        "Engine, 640 x 480 window under Xvfb", against)
            finally:
                server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
