#!/usr/bin/env python3
"""Run one golden program headless in a fresh directory and compare.

NAME.korvo    the program (copied into the directory and run by relative path)
NAME.out      expected standard output, exactly (the "debugger disabled" line
              that --nodebug prints first is not part of it)
NAME.err      optional: lines that must each appear in standard error;
              without it standard error must be empty
NAME.code     optional: expected exit status (default 0)
NAME.args     optional: one line of extra arguments after the program name
NAME.stdin    optional: standard input
NAME.files/   optional: files copied beside the program

The program runs twice: as korvrt runs it, and by the plain walk of the tree
(KORVO_EVAL=plain). The two runs must agree byte for byte in standard output,
standard error, exit status and Korvo.err.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

NODEBUG_LINE = b"debugger disabled\n"


def show(data):
    return "(none)" if data is None else data.decode("latin-1")


def read_beside(base, ext, mode="rb"):
    """The file base + ext beside a golden program, or None."""
    path = base + ext
    if not os.path.exists(path):
        return None
    with open(path, mode) as f:
        return f.read()


def run_golden(command, program, env=None, switches=()):
    """One run of a golden program by command (a list: the runtime and
    anything before its switches) in a fresh directory with its files, its
    arguments and its standard input: (process, Korvo.err or None), or None
    on a timeout."""
    base = program[: -len(".korvo")]
    name = os.path.basename(base)
    with tempfile.TemporaryDirectory(prefix="korvo-") as work:
        shutil.copy(program, os.path.join(work, name + ".korvo"))
        if os.path.isdir(base + ".files"):
            shutil.copytree(base + ".files", work, dirs_exist_ok=True)
        args = shlex.split(read_beside(base, ".args", "r") or "")
        stdin = read_beside(base, ".stdin") or b""
        try:
            proc = subprocess.run(
                command + ["--nodebug", "--nosound"] + list(switches) + [name + ".korvo"] + args,
                cwd=work, env=env, input=stdin, capture_output=True, timeout=50)
        except subprocess.TimeoutExpired:
            return None
        report = os.path.join(work, "Korvo.err")
        korvo_err = None
        if os.path.exists(report):
            with open(report, "rb") as f:
                korvo_err = f.read()
        return proc, korvo_err


def expectation_failures(base, proc):
    """How a finished run of the golden program at base (path less .korvo)
    differs from its NAME.out, NAME.err and NAME.code: a list of messages."""
    name = os.path.basename(base)

    def read(ext, mode="rb"):
        return read_beside(base, ext, mode)

    failures = []
    out = proc.stdout
    if out.startswith(NODEBUG_LINE):
        out = out[len(NODEBUG_LINE):]
    expected = read(".out")
    if expected is None:
        failures.append("missing " + name + ".out")
    elif out != expected:
        failures.append("stdout differs\n--- expected\n%s\n--- got\n%s" % (
            expected.decode("latin-1"), out.decode("latin-1")))
    err = proc.stderr.decode("latin-1")
    wanted = read(".err", "r")
    if wanted is None:
        if err.strip():
            failures.append("unexpected stderr:\n" + err)
    else:
        for line in wanted.splitlines():
            if line and line not in err:
                failures.append("stderr lacks %r\n--- stderr\n%s" % (line, err))
    code = int((read(".code", "r") or "0").strip())
    if proc.returncode != code:
        failures.append("exit status %d, expected %d" % (proc.returncode, code))
    if proc.returncode < 0:
        failures.append("killed by a signal")
    return failures


def main():
    korvrt, program = sys.argv[1], sys.argv[2]
    base = program[: -len(".korvo")]
    name = os.path.basename(base)

    def run(evaluation):
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("KORVO_EVAL", None)
        if evaluation:
            env["KORVO_EVAL"] = evaluation
        return run_golden([korvrt], program, env)

    runs = {}
    for evaluation in ("", "plain"):
        result = run(evaluation)
        if result is None:
            print(f"{name}: timed out" + (" (KORVO_EVAL=plain)" if evaluation else ""))
            return 1
        runs[evaluation] = result
    proc, korvo_err = runs[""]

    failures = expectation_failures(base, proc)
    plain, plain_err = runs["plain"]
    for what, mine, theirs in (("standard output", proc.stdout, plain.stdout),
                               ("standard error", proc.stderr, plain.stderr),
                               ("Korvo.err", korvo_err, plain_err)):
        if mine != theirs:
            failures.append("%s differs under KORVO_EVAL=plain\n--- as run\n%s\n--- plain\n%s" % (
                what, show(mine), show(theirs)))
    if proc.returncode != plain.returncode:
        failures.append("exit status %d, under KORVO_EVAL=plain %d" % (proc.returncode, plain.returncode))
    for f in failures:
        print(f"{name}: {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
