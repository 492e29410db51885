#!/usr/bin/env python3
"""The golden programs, run by the WebAssembly korvrt under node as the
native suite runs them (SDL's dummy display, no window), against the same
expected output.

    test_programs.py WEB_KORVRT_JS SOURCE_DIR NUMBER [NAME...]

NUMBER is the web build's number type (KORVO_WEB_NUMBER: long or double).
The programs in tests/web/programs (what only the web does differently,
such as waiting) are run the same way. Every program must give under node
exactly what the native suite expects, or be listed in NUMBER_DIFFERENCES
or in PAGE_LACKS with the reason it differs.
"""
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from run_program import expectation_failures, run_golden  # noqa: E402

# Programs whose output differs on the web because of the number type, with
# the reason, for each type. Each is still run: one that starts to agree is
# reported, so that the entry is removed. long double is a 128-bit type in
# WebAssembly: finer than the desktop's 80-bit one; only its printing, which
# goes through double in the page's C library, tells them apart.
NUMBER_DIFFERENCES = {
    "long": {
        "str_number_forms": "prints numbers whose digits need more than 53 bits (9007199254740992.5): the page's C library formats long double through double",
    },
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
    "cd_nodrive": "a CD subsystem: the page's SDL is built without one, so the drive count is -1, not 0",
}


def check(web, number, program):
    """(name, verdict, detail): verdict is pass, fail, number or lacks."""
    base = program[: -len(".korvo")]
    name = os.path.basename(base)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("KORVO_EVAL", None)
    node = ["node", "--no-experimental-fetch", "--stack-size=4000", os.path.join(HERE, "run-node.js"), web]
    result = run_golden(node, program, env)
    failures = ["timed out under node"] if result is None else expectation_failures(base, result[0])
    for listed, verdict in ((NUMBER_DIFFERENCES[number], "number"), (PAGE_LACKS, "lacks")):
        if name in listed:
            if not failures:
                return name, "fail", "listed as differing on the web, but agrees: remove it from the list"
            return name, verdict, listed[name]
    return name, ("fail" if failures else "pass"), "\n".join(failures)


def main():
    web, source = (os.path.abspath(a) for a in sys.argv[1:3])
    number = sys.argv[3]
    wanted = set(sys.argv[4:])
    if subprocess.run(["node", "--version"], capture_output=True).returncode != 0:
        print("node is missing")
        return 1
    # The native suite's programs, and a few of the web's own (waiting).
    programs = []
    for directory in (os.path.join(source, "tests", "programs"), os.path.join(HERE, "programs")):
        programs += sorted(os.path.join(directory, f) for f in os.listdir(directory)
                           if f.endswith(".korvo") and (not wanted or f[:-6] in wanted))
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda p: check(web, number, p), programs))
    counts = {"pass": 0, "fail": 0, "number": 0, "lacks": 0}
    for name, verdict, detail in results:
        counts[verdict] += 1
        if verdict == "fail":
            print(f"FAIL {name}: {detail}")
    for name, verdict, detail in results:
        if verdict == "number":
            print(f"differs by the number type ({number}): {name}: {detail}")
        elif verdict == "lacks":
            print(f"differs, a page lacks it: {name}: {detail}")
    print(f"{counts['pass']} passed, {counts['fail']} failed, {counts['number'] + counts['lacks']} skipped")
    return 1 if counts["fail"] else 0


if __name__ == "__main__":
    sys.exit(main())
