#!/usr/bin/env python3
"""Deep recursion under small C stacks: a function that only computes numbers
ends in the same results and reports as the same function made to run in full
(a text passed along in its second argument), whatever the stack limit and
however large the environment above the stack."""
import os
import resource
import subprocess
import sys
import tempfile
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")

BODY = """function d(n, m)
    if n > {depth} then
        return 0
    end if
    return d(n + 1, m) + 1
end function
print d(0, {second})
print "after"
"""

# Stack limits in KiB: reports from the nesting limit, and none.
LIMITS = [96, 128, 160, 176, 8192]


# A large environment lies at the top of the stack, above the first evaluation
# (at 96 KiB, much more than this leaves the floor to end the descent, at a
# depth that moves with where the system places the stack).
ENVIRONMENTS = {"small": ENV, "large": dict(ENV, KORVO_TEST_PADDING="x" * 16000)}


def run(program, limit_kib, env):
    def limit():
        resource.setrlimit(resource.RLIMIT_STACK, (limit_kib * 1024, limit_kib * 1024))

    with tempfile.TemporaryDirectory(prefix="korvo-stack-") as work:
        with open(os.path.join(work, "main.korvo"), "w") as f:
            f.write(program)
        proc = subprocess.run([KORVRT, "--nodebug", "--nosound", "main.korvo"], cwd=work, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60, preexec_fn=limit)
    return proc.returncode, proc.stdout, proc.stderr


class StackLimits(unittest.TestCase):
    def test_numbers_and_full_runs_agree(self):
        seen_report = False
        for depth in (240, 1000):
            for kib in LIMITS:
                for name, env in ENVIRONMENTS.items():
                    with self.subTest(depth=depth, kib=kib, environment=name):
                        numeric = run(BODY.format(depth=depth, second="1"), kib, env)
                        full = run(BODY.format(depth=depth, second='"x"'), kib, env)
                        self.assertEqual(numeric[0], 0, numeric[2])
                        self.assertEqual(numeric, full)
                        self.assertIn(b"after", numeric[1])
                        seen_report |= b"nested too deeply" in numeric[2]
        # The small limits do reach the nesting limit: the case is not vacuous.
        self.assertTrue(seen_report)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
