#!/usr/bin/env python3
"""Time the benchmark programs in korvrt and in the peer interpreters.

usage: python3 bench/run.py path/to/korvrt [--runs N] [--only NAME[,NAME...]]
                            [--against OTHER_KORVRT] [--markdown]

Each program in bench/programs exists as NAME.korvo and, for each peer that
can run it, NAME.yab (yabasic), NAME.bbc (brandy), NAME.lua (lua5.4), NAME.py
(python3) and NAME.bas (bwbasic). Every version prints one line
"result: ..."; the runner checks that all of them printed the same tokens,
runs each several times in a fresh directory (the interpreters taking turns)
and reports the median wall time and the ratio korvrt / peer (below 1: korvrt
is faster). A peer other than korvrt and "before" gets PEER_TIMEOUT (60)
seconds a run: a slower one is shown as "> 60 s" with the ratio
"< korvrt median / 60". --against times another korvrt build (say, the one
before a change) as the peer "before".
--markdown also prints the whole table, and the ratios by program, as
Markdown for bench/RESULTS.md.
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

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
RUN_TIMEOUT = 180          # seconds for one run
PEER_TIMEOUT = 60          # seconds for one run of a peer (bwbasic would take many minutes)
REPEAT_BUDGET = 10.0       # stop repeating a slow interpreter after this much time
HEADLESS = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}


def interpreters(korvrt, against=None):
    # name, extension, command for a program file, extra environment
    table = [
        ("korvrt", ".korvo", lambda p: [korvrt, "--nodebug", "--nosound", p], HEADLESS),
    ]
    if against:
        table.append(("before", ".korvo", lambda p: [against, "--nodebug", "--nosound", p], HEADLESS))
    table += [
        ("yabasic", ".yab", lambda p: ["yabasic", p], {}),
        # Brandy shows PRINT output in its window: the program writes result.txt.
        ("brandy", ".bbc", lambda p: ["brandy", "-quit", p], HEADLESS),
        ("lua5.4", ".lua", lambda p: ["lua5.4", p], {}),
        ("python3", ".py", lambda p: ["python3", p], {}),
        ("bwbasic", ".bas", lambda p: ["bwbasic", p], {}),
    ]
    found = []
    for name, ext, command, env in table:
        exe = command("x")[0] if name in ("korvrt", "before") else shutil.which(command("x")[0])
        if exe and os.path.exists(exe):
            found.append((name, ext, command, env))
        else:
            print(f"({name} not found: skipped)")
    return found


def result_of(text):
    """Tokens after 'result:' on the last line that has it, or None."""
    for line in reversed(text.splitlines()):
        at = line.find("result:")
        if at >= 0:
            return line[at + len("result:"):].split()
    return None


def run_once(command, env, source, timeout):
    with tempfile.TemporaryDirectory(prefix="korvo-bench-") as work:
        program = os.path.join(work, os.path.basename(source))
        shutil.copy(source, program)
        start = time.perf_counter()
        proc = subprocess.run(command(os.path.basename(program)), cwd=work, env=dict(os.environ, **env),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        elapsed = time.perf_counter() - start
        out = proc.stdout.decode("latin-1")
        result_file = os.path.join(work, "result.txt")
        if os.path.exists(result_file):
            with open(result_file, encoding="latin-1") as f:
                out += "\n" + f.read()
        return elapsed, result_of(out), proc.stderr.decode("latin-1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvrt")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="")
    parser.add_argument("--against", help="another korvrt to time in the same run, as \"before\"")
    parser.add_argument("--markdown", action="store_true", help="also print the tables as Markdown")
    args = parser.parse_args()
    korvrt = os.path.abspath(args.korvrt)
    names = sorted({f[:-len(".korvo")] for f in os.listdir(PROGRAMS) if f.endswith(".korvo")})
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    peers = interpreters(korvrt, os.path.abspath(args.against) if args.against else None)
    rows = []

    failures = 0
    print(f"{'program':10} {'interpreter':10} {'median s':>9} {'runs':>4}  {'korvrt/peer':>11}  result")
    for name in names:
        medians = {}
        expected = None
        # The interpreters take turns, so that a change in the machine's load
        # falls on all of them alike; a slow one stops once it has used its
        # budget.
        present = [p for p in peers if os.path.exists(os.path.join(PROGRAMS, name + p[1]))]
        state = {p[0]: {"times": [], "result": None, "spent": 0.0, "note": "", "err": "", "done": False,
                        "timed_out": False}
                 for p in present}
        for _ in range(args.runs):
            for peer, ext, command, env in present:
                st = state[peer]
                if st["done"]:
                    continue
                limit = RUN_TIMEOUT if peer in ("korvrt", "before") else PEER_TIMEOUT
                try:
                    elapsed, got, err = run_once(command, env, os.path.join(PROGRAMS, name + ext), limit)
                except subprocess.TimeoutExpired:
                    if limit == PEER_TIMEOUT:
                        st["timed_out"] = True
                    else:
                        st["note"] = f"timed out after {RUN_TIMEOUT} s"
                    st["done"] = True
                    continue
                st["times"].append(elapsed)
                st["spent"] += elapsed
                st["err"] = err
                if st["result"] is None:
                    st["result"] = got
                elif got != st["result"]:
                    st["note"] = "results differ between runs"
                if st["spent"] > REPEAT_BUDGET:
                    st["done"] = True
        for peer, ext, command, env in present:
            st = state[peer]
            times, result, note = st["times"], st["result"], st["note"]
            if peer == "korvrt":
                expected = result
            if st["timed_out"]:
                # Only a bound is known: the ratio is below korvrt's median over the limit,
                # rounded up so that the bound still holds.
                shown_median = f"> {PEER_TIMEOUT} s"
                ratio = ""
                if "korvrt" in medians:
                    ratio = f"< {math.ceil(medians['korvrt'] / PEER_TIMEOUT * 100) / 100:.2f}"
                runs = len(times) + 1
                ok = result is None or result == expected
                if not ok:
                    failures += 1
                status = "timed out" if ok else "MISMATCH"
                print(f"{name:10} {peer:10} {shown_median:>9} {runs:4}  {ratio:>11}  {status}")
                rows.append((name, peer, shown_median, runs, ratio))
                continue
            if not times:
                print(f"{name:10} {peer:10} {'-':>9} {0:4}  {'':11}  FAILED {note}")
                failures += 1
                continue
            median = statistics.median(times)
            medians[peer] = median
            ratio = ""
            if peer != "korvrt" and "korvrt" in medians:
                ratio = f"{medians['korvrt'] / median:11.2f}"
            ok = result is not None and result == expected and not note
            if not ok:
                failures += 1
            shown = " ".join(result) if result else "(no result)"
            status = "ok" if ok else "MISMATCH"
            print(f"{name:10} {peer:10} {median:9.3f} {len(times):4}  {ratio:>11}  {status} {shown} {note}")
            rows.append((name, peer, f"{median:.3f}", len(times), ratio.strip()))
            if result is None and st["err"].strip():
                print("    " + st["err"].strip().splitlines()[-1])
    if args.markdown:
        print_markdown(rows, [p[0] for p in peers])
    if failures:
        print(f"{failures} run(s) failed or disagreed")
    return 1 if failures else 0


def print_markdown(rows, peers):
    print()
    print("| program | interpreter | median s | runs | korvrt/peer |")
    print("|---|---|---:|---:|---:|")
    for name, peer, median, runs, ratio in rows:
        print(f"| {name} | {peer} | {median} | {runs} | {ratio} |")
    others = [p for p in peers if p != "korvrt"]
    print()
    print("| program | " + " | ".join(f"korvrt/{p}" for p in others) + " |")
    print("|---|" + "---:|" * len(others))
    for name in sorted({r[0] for r in rows}):
        ratios = {r[1]: r[4] for r in rows if r[0] == name}
        print(f"| {name} | " + " | ".join(ratios.get(p, "") or "-" for p in others) + " |")


if __name__ == "__main__":
    sys.exit(main())
