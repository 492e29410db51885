#!/usr/bin/env python3
"""An interrupt or termination signal ends a run that is busy computing,
waiting or writing, with status 2 and every file and output line kept."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")

# name, program, signal
CASES = [
    ("statements", 'print "ready"\nx = 0\nwhile 1\n    x = x + 1\nwend\n', signal.SIGTERM),
    ("loop of stores", 'print "ready"\nx = 0\nfor i = 1 to 2000000000\n    x = x + i\nnext\n', signal.SIGINT),
    ("loop with an if", 'print "ready"\nfor i = 1 to 2000000000\n    if i = -1 then\n        print i\n    end if\nnext\n',
     signal.SIGTERM),
    ("a function of numbers",
     'function f(n)\n    if n < 2 then\n        return n\n    end if\n    return f(n - 1) + f(n - 2)\nend function\n'
     'print "ready"\nprint f(80)\n', signal.SIGINT),
    ("a wait", 'print "ready"\nwait(600000)\n', signal.SIGINT),
    ("a file being written",
     'open "out.txt" for output as #1\nprint #1, "kept"\nprint "ready"\nx = 0\nwhile 1\n    x = x + 1\nwend\n',
     signal.SIGTERM),
]


class QuitSignals(unittest.TestCase):
    def test_each_run_ends_with_status_2(self):
        for name, program, signo in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="korvo-signals-") as work:
                with open(os.path.join(work, "main.korvo"), "w") as f:
                    f.write(program)
                proc = subprocess.Popen([KORVRT, "--nodebug", "--nosound", "main.korvo"], cwd=work, env=ENV,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                # Long enough for start-up; the run is then inside its loop.
                time.sleep(0.5)
                self.assertIsNone(proc.poll(), "the program ended by itself")
                proc.send_signal(signo)
                try:
                    out, err = proc.communicate(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    self.fail("no end within 5 s of the signal")
                self.assertEqual(proc.returncode, 2, err)
                self.assertIn(b"ready", out)
                self.assertNotIn(b"rror", err)
                if os.path.exists(os.path.join(work, "out.txt")) or "file" in name:
                    with open(os.path.join(work, "out.txt")) as f:
                        self.assertEqual(f.read().strip(), "kept")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
