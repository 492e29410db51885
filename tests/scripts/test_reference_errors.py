#!/usr/bin/env python3
"""The reference's "Errors:" lines tell the truth. Every builtin described
with "Errors: none" is called with numbers out of every range (and empty or
missing names for its texts) and must print nothing on standard error; every
one whose line quotes an engine message for a number ("... N is an invalid
sprite number") prints that message for such a number.

argv[1] = path of korvrt, argv[2] = source dir.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
SOURCE = sys.argv[2] if len(sys.argv) > 2 else "."
DESCRIPTIONS = os.path.join(SOURCE, "docs", "src", "builtins.txt")

# Parameter names of the descriptions that stand for texts.
TEXT_PARAMETERS = {"text", "part", "find", "with", "name", "value", "path", "pattern", "command", "prompt",
                   "default", "host", "file"}
# They wait for a key or a line, end the program or run a command.
NOT_CALLED = {"waitkey", "inputs", "zoneinputs", "stop", "shell"}
NUMBERS = ["99999", "-99999", "-1", "0", "5"]
TEXTS = ['""', '"no-such-dir/x"']


def entries():
    """(name, required parameters, optional parameters, errors line)."""
    found = []
    signature = None
    with open(DESCRIPTIONS) as f:
        for line in f:
            if line.startswith("@ "):
                signature = line[2:].strip()
            elif line.startswith("Errors:") and signature:
                name = signature[:signature.index("(")].strip()
                inside = signature[signature.index("(") + 1:signature.rindex(")")]
                required, optional, depth, word = [], [], 0, ""
                for c in inside + ",":
                    if c in "[],":
                        if word.strip() and word.strip() != "...":
                            (optional if depth else required).append(word.strip())
                        word = ""
                        depth += {"[": 1, "]": -1}.get(c, 0)
                    else:
                        word += c
                found.append((name, required, optional, line[7:].strip()))
                signature = None
    return found


def calls(name, required, optional, numbers):
    lines = set()
    for n in numbers:
        for t in TEXTS:
            for params in (required, required + optional):
                args = [t if p in TEXT_PARAMETERS else n for p in params]
                lines.add("r = %s(%s)" % (name, ", ".join(args)))
    return sorted(lines)


def stderr_of(lines):
    with tempfile.TemporaryDirectory(prefix="korvo-errors-") as work:
        with open(os.path.join(work, "main.korvo"), "w") as f:
            f.write("\n".join(lines) + "\nautoback(0)\nprint \"end\"\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        proc = subprocess.run([KORVRT, "--nodebug", "main.korvo"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
    return proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


class ReferenceErrors(unittest.TestCase):
    def test_errors_none_prints_nothing(self):
        cases = [(n, r, o) for n, r, o, e in entries() if e.startswith("none") and n not in NOT_CALLED]
        self.assertGreater(len(cases), 100, "the descriptions were not read")

        def run(case):
            name, required, optional = case
            return name, stderr_of(calls(name, required, optional, NUMBERS))

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            for name, (out, err) in pool.map(run, cases):
                with self.subTest(name):
                    self.assertTrue(out.endswith("end\n"), out[-300:])
                    self.assertEqual(err, "", "documented as Errors: none")

    def test_quoted_messages_are_printed(self):
        quoted = []
        for name, required, optional, errors in entries():
            m = re.search(r'the engine\'s message "([^"]*\bN\b[^"]*)" is printed', errors)
            if m:
                quoted.append((name, required, optional, re.sub(r"\bN\b", "99999", m.group(1)).strip()))
        self.assertGreater(len(quoted), 10)
        for name, required, optional, message in quoted:
            with self.subTest(name):
                _, err = stderr_of(calls(name, required, [], ["99999"]))
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
