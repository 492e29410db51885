#!/usr/bin/env python3
"""The golden programs that need no window, run by the WebAssembly korvrt
under node, against the same expected output as the native suite.

    test_programs.py WEB_KORVRT_JS NATIVE_KORVRT SOURCE_DIR NUMBER [NAME...]

NUMBER is the web build's number type (KORVO_WEB_NUMBER: long or double).
The programs in tests/web/programs (what only the web does differently,
such as waiting) are run the same way.

A program needs no window when the native korvrt, started with
--nodefaults (no default display), still gives its expected output, and
the web build, started the same way, never opens a display (run-node.js
stops such a run with status 77). Every other program must give under
node exactly what the native suite expects, or be listed in
NUMBER_DIFFERENCES with the reason it differs, or in PAGE_LACKS.
"""
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from run_program import expectation_failures, run_golden  # noqa: E402

NEEDS_WINDOW = 77

# Programs whose output differs on the web because of the number type, with
# the reason, for each type. Each is still run: one that starts to agree is
# reported, so that the entry is removed. long double is a 128-bit type in
# WebAssembly: finer than the desktop's 80-bit one, and so far no program
# tells them apart.
NUMBER_DIFFERENCES = {
    "long": {},
    "double": {
        "counting_loops": "a FOR loop counts past 2^53, where adding 1 to a double gives the same number: it never ends",
        "lang_operators": "compares whole numbers beyond 2^53, which double cannot hold apart",
        "math_functions": "abs of a number with more than 53 significant bits",
        "math_round": "rounds numbers with more significant bits than double has",
    },
}

# Programs that use what a page does not have, with what it lacks: each
# still runs, and must still differ.
PAGE_LACKS = {
    "mpeg_not_mpeg": "MPEG video (smpeg): loadmpeg reports the library is not available in a web page",
    "sock_slots": "TCP sockets: every socket builtin reports SDL_net is not available in a web page",
    "sys_env": "a shell: shell runs nothing in a page",
    "sql_tool": "a shell: the database it reads is made by the sqlite3 tool through shell",
}


def check(web, native, number, program):
    """(name, verdict, detail): verdict is pass, fail, window or number."""
    base = program[: -len(".korvo")]
    name = os.path.basename(base)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("KORVO_EVAL", None)
    result = run_golden([native], program, env, ["--nodefaults"])
    if result is None or expectation_failures(base, result[0]):
        return name, "window", "needs the default display"
    node = ["node", "--no-experimental-fetch", "--stack-size=4000", os.path.join(HERE, "run-node.js"), web]
    result = run_golden(node, program, env, ["--nodefaults"])
    if result is None:
        failures = ["timed out under node"]
    else:
        proc, _ = result
        if proc.returncode == NEEDS_WINDOW and b"needs a window" in proc.stderr:
            return name, "window", "opens a display"
        failures = expectation_failures(base, proc)
    for listed, verdict in ((NUMBER_DIFFERENCES[number], "number"), (PAGE_LACKS, "lacks")):
        if name in listed:
            if not failures:
                return name, "fail", "listed as differing on the web, but agrees: remove it from the list"
            return name, verdict, listed[name]
    return name, ("fail" if failures else "pass"), "\n".join(failures)


def main():
    web, native, source = (os.path.abspath(a) for a in sys.argv[1:4])
    number = sys.argv[4]
    wanted = set(sys.argv[5:])
    if subprocess.run(["node", "--version"], capture_output=True).returncode != 0:
        print("node is missing")
        return 1
    # The native suite's programs, and a few of the web's own (waiting).
    programs = []
    for directory in (os.path.join(source, "tests", "programs"), os.path.join(HERE, "programs")):
        programs += sorted(os.path.join(directory, f) for f in os.listdir(directory)
                           if f.endswith(".korvo") and (not wanted or f[:-6] in wanted))
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda p: check(web, native, number, p), programs))
    counts = {"pass": 0, "fail": 0, "window": 0, "number": 0, "lacks": 0}
    for name, verdict, detail in results:
        counts[verdict] += 1
        if verdict == "fail":
            print(f"FAIL {name}: {detail}")
    for name, verdict, detail in results:
        if verdict == "number":
            print(f"differs by the number type ({number}): {name}: {detail}")
        elif verdict == "lacks":
            print(f"differs, a page lacks it: {name}: {detail}")
    windows = [name for name, verdict, _ in results if verdict == "window"]
    print(f"need a window ({len(windows)}): {' '.join(windows)}")
    print(f"{counts['pass']} passed, {counts['fail']} failed, {counts['window'] + counts['number'] + counts['lacks']} skipped")
    return 1 if counts["fail"] else 0


if __name__ == "__main__":
    sys.exit(main())
