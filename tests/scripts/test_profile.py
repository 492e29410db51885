#!/usr/bin/env python3
"""korvrt --profile=FILE: the lines and routines of a run by time with their
counts, the same counts from the plain walk of the tree, folded stacks for
flame graphs, the demo game's loop at the top of its profile, and a profile
file that cannot be written.

usage: test_profile.py path/to/korvrt source_dir
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

KORVRT = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
ENV.pop("KORVO_EVAL", None)

PROGRAM = """function fib(n)
    if n < 2 then
        return n
    end if
    return fib(n - 1) + fib(n - 2)
end function
sub slow()
    for i = 1 to 200000
        t = t + i mod 7
    next
end sub
slow()
print fib(15)
"""


def profile(work, args, evaluation=None, env=ENV):
    env = dict(env)
    if evaluation:
        env["KORVO_EVAL"] = evaluation
    out = os.path.join(work, "out.txt")
    proc = subprocess.run([KORVRT, "--nosound", "--profile=" + out] + args, cwd=work, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return proc, out


def sections(text):
    """{"lines": [(seconds, count, where)], "routines": [(inclusive, exclusive, calls, name)]}"""
    lines, routines, part = [], [], None
    for row in text.splitlines():
        if row.startswith("Lines, by time"):
            part = lines
        elif row.startswith("Routines, by inclusive time"):
            part = routines
        elif part is lines and re.match(r"\s+\d+\.\d+ ", row):
            seconds, share, count, where = row.split(None, 3)
            lines.append((float(seconds), int(count), where))
        elif part is routines and re.match(r"\s+\d+\.\d+ ", row):
            inclusive, exclusive, calls, name = row.split(None, 3)
            routines.append((float(inclusive), float(exclusive), int(calls), name))
    return {"lines": lines, "routines": routines}


class Profile(unittest.TestCase):
    def test_lines_routines_and_folded_stacks(self):
        with tempfile.TemporaryDirectory(prefix="korvo-profile-") as work:
            with open(os.path.join(work, "prog.korvo"), "w") as f:
                f.write(PROGRAM)
            counts = {}
            for evaluation in (None, "plain"):
                proc, out = profile(work, ["prog.korvo"], evaluation)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertIn(b"610", proc.stdout)
                with open(out) as f:
                    text = f.read()
                self.assertTrue(text.startswith("Profile of prog.korvo: "), text)
                got = sections(text)
                by_where = {where: count for _, count, where in got["lines"]}
                self.assertEqual(by_where["prog.korvo:9: t = t + i mod 7"], 200000)
                self.assertEqual(by_where["prog.korvo:2: if n < 2 then"], 1973)
                self.assertEqual(by_where["prog.korvo:8: for i = 1 to 200000"], 1)
                # Sorted by time, the loop's body first.
                times = [seconds for seconds, _, _ in got["lines"]]
                self.assertEqual(times, sorted(times, reverse=True))
                self.assertEqual(got["lines"][0][2], "prog.korvo:9: t = t + i mod 7")
                routines = {name: (inclusive, exclusive, calls) for inclusive, exclusive, calls, name in got["routines"]}
                self.assertEqual(routines["fib"][2], 1973)
                self.assertEqual(routines["slow"][2], 1)
                self.assertEqual(got["routines"][0][3], "(main program)")
                for inclusive, exclusive, _ in routines.values():
                    self.assertLessEqual(exclusive, inclusive + 1e-6)
                counts[evaluation] = by_where
                with open(out + ".folded") as f:
                    folded = [line.rsplit(" ", 1) for line in f.read().splitlines()]
                stacks = {stack: int(us) for stack, us in folded}
                self.assertIn("prog.korvo;slow", stacks)
                self.assertTrue(any(s.startswith("prog.korvo;fib;fib;fib") for s in stacks), stacks)
                self.assertTrue(all(s.startswith("prog.korvo") for s in stacks), stacks)
            # Both evaluators enter the same statements.
            self.assertEqual(counts[None], counts["plain"])

    def test_the_demo_games_loop_is_at_the_top(self):
        game = os.path.join(SOURCE, "examples", "cometrun.korvo")
        with open(game) as f:
            source = f.read().splitlines()
        first = source.index("sub frame()") + 1
        last = next(i for i in range(first, len(source)) if source[i].startswith("end sub")) + 1
        with tempfile.TemporaryDirectory(prefix="korvo-profile-") as work:
            proc, out = profile(work, [game, "demo", "600", "fast"], env=dict(ENV, HOME=work))
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertIn(b"demo: frames", proc.stdout)
            with open(out) as f:
                got = sections(f.read())
        # After the whole program, the routine of one frame holds the most time.
        self.assertEqual(got["routines"][0][3], "(main program)")
        self.assertEqual(got["routines"][1][3], "frame")
        self.assertGreaterEqual(got["routines"][1][2], 300)
        # The hottest line run more than once is in it.
        seconds, count, where = next(row for row in got["lines"] if row[1] > 1)
        line = int(where.split(":")[1])
        self.assertTrue(first <= line <= last, (where, first, last))

    def test_a_profile_that_cannot_be_written_stops_the_run_first(self):
        with tempfile.TemporaryDirectory(prefix="korvo-profile-") as work:
            with open(os.path.join(work, "prog.korvo"), "w") as f:
                f.write('print "ran"\n')
            proc = subprocess.run([KORVRT, "--profile=" + os.path.join(work, "missing", "out.txt"), "prog.korvo"],
                                  cwd=work, env=ENV, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertEqual(proc.returncode, 1)
            self.assertNotIn(b"ran", proc.stdout)
            self.assertIn(b"Can't write the profile", proc.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
