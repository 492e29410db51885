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
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

NODEBUG_LINE = b"debugger disabled\n"


def main():
    korvrt, program = sys.argv[1], sys.argv[2]
    base = program[: -len(".korvo")]
    name = os.path.basename(base)

    def read(ext, mode="rb"):
        path = base + ext
        if not os.path.exists(path):
            return None
        with open(path, mode) as f:
            return f.read()

    with tempfile.TemporaryDirectory(prefix="korvo-") as work:
        shutil.copy(program, os.path.join(work, name + ".korvo"))
        if os.path.isdir(base + ".files"):
            shutil.copytree(base + ".files", work, dirs_exist_ok=True)
        args = shlex.split(read(".args", "r") or "")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        stdin = read(".stdin") or b""
        try:
            proc = subprocess.run(
                [korvrt, "--nodebug", "--nosound", name + ".korvo"] + args,
                cwd=work, env=env, input=stdin, capture_output=True, timeout=50)
        except subprocess.TimeoutExpired:
            print(f"{name}: timed out")
            return 1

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
    for f in failures:
        print(f"{name}: {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
