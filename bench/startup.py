#!/usr/bin/env python3
"""Start-up: korvrt running `print 1` against a plain C program that starts
SDL and opens the same default display (bench/engine/startup.c).

usage: python3 bench/startup.py path/to/korvrt [--runs N] [--against OTHER_KORVRT]

Each command runs --runs times (20 by default) in a fresh directory with the
dummy video and audio drivers, the commands taking turns so that a change in
the machine's load falls on all of them alike; the whole run is timed, from
the start of the process to its end. Reported: the median in milliseconds
and the ratio to the plain C program (above 1: korvrt is slower), and the
number of shared objects the loader maps for each korvrt at start-up. korvrt runs
with no switch (sound and sockets asked for, as a user starts it), with
--nosound, and with --version. --against times another build (say, the one
before a change) in the same run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HEADLESS = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
RUN_TIMEOUT = 30


def build(work):
    cc = shutil.which("gcc") or shutil.which("cc")
    if not cc or not shutil.which("sdl-config"):
        sys.exit("start-up benchmark: gcc and sdl-config are needed")
    flags = subprocess.run(["sdl-config", "--cflags", "--libs"], capture_output=True, text=True,
                           check=True).stdout.split()
    out = os.path.join(work, "startup")
    subprocess.run([cc, "-O2", "-o", out, os.path.join(HERE, "engine", "startup.c")] + flags, check=True)
    return out


def run_once(command, work):
    """Milliseconds of one run, or None with the reason."""
    with tempfile.TemporaryDirectory(prefix="korvo-start-", dir=work) as cwd:
        with open(os.path.join(cwd, "print1.korvo"), "w") as f:
            f.write("print 1\n")
        start = time.perf_counter()
        proc = subprocess.run(command, cwd=cwd, env=dict(os.environ, **HEADLESS), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=RUN_TIMEOUT)
        elapsed = (time.perf_counter() - start) * 1000.0
    if proc.returncode != 0 or not proc.stdout.strip():
        return None, (proc.stderr.decode("latin-1").strip().splitlines() or [f"status {proc.returncode}"])[-1]
    return elapsed, ""


def mapped_libraries(exe):
    """How many shared objects the dynamic loader maps before main (ldd)."""
    proc = subprocess.run(["ldd", exe], capture_output=True, text=True)
    return len([line for line in proc.stdout.splitlines() if line.strip()]) if proc.returncode == 0 else "-"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvrt")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--against", help="another korvrt to time in the same run")
    args = parser.parse_args()
    builds = [("korvrt", os.path.abspath(args.korvrt))]
    if args.against:
        builds.append(("before", os.path.abspath(args.against)))
    with tempfile.TemporaryDirectory(prefix="korvo-start-build-") as work:
        plain = build(work)
        rows = [("plain SDL program", [plain])]
        for name, exe in builds:
            rows += [(f"{name} print 1", [exe, "print1.korvo"]),
                     (f"{name} --nosound print 1", [exe, "--nosound", "print1.korvo"]),
                     (f"{name} --version", [exe, "--version"])]
        times = [[] for _ in rows]
        failed = [None for _ in rows]
        for _ in range(args.runs):
            for i, (_, command) in enumerate(rows):
                if failed[i]:
                    continue
                ms, why = run_once(command, work)
                if ms is None:
                    failed[i] = why
                else:
                    times[i].append(ms)
        base = statistics.median(times[0]) if times[0] else None
        print(f"Start-up, dummy video driver, median of {args.runs} runs")
        print(f"{'command':30} {'ms':>8} {'/ plain':>8}")
        for i, (name, _) in enumerate(rows):
            if failed[i]:
                print(f"{name:30} {'-':>8} {'-':>8}  failed: {failed[i]}")
                continue
            ms = statistics.median(times[i])
            ratio = f"{ms / base:8.2f}" if base else f"{'-':>8}"
            print(f"{name:30} {ms:8.2f} {ratio}")
        for name, exe in builds:
            print(f"shared objects the loader maps for {name} at start-up: {mapped_libraries(exe)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
