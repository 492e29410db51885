#!/usr/bin/env python3
"""An interrupt, termination or hang-up signal ends a run that is busy
computing, waiting or writing, with status 2 and every file and output line
kept; and what a run printed reaches a pipe as soon as the run waits."""
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
BOUND = 30

# Created once the program is inside its last statement: the signal is sent
# only then, whatever the machine's load made of start-up.
STARTED = 'open "started" for output as #16\nclose #16\n'
LOOP = 'x = 0\nwhile 1\n    x = x + 1\nwend\n'
BYTES = 'open "bytes.bin" for output as #2\nfor i = 1 to 1000\n    writebyte(2, 65)\nnext\n'

# name, program, signal, {file: expected contents}
CASES = [
    ("statements", 'print "ready"\n' + STARTED + LOOP, signal.SIGTERM, {}),
    ("loop of stores", 'print "ready"\n' + STARTED + 'x = 0\nfor i = 1 to 2000000000\n    x = x + i\nnext\n',
     signal.SIGINT, {}),
    ("loop with an if", 'print "ready"\n' + STARTED +
     'for i = 1 to 2000000000\n    if i = -1 then\n        print i\n    end if\nnext\n', signal.SIGTERM, {}),
    ("a function of numbers",
     'function f(n)\n    if n < 2 then\n        return n\n    end if\n    return f(n - 1) + f(n - 2)\nend function\n'
     'print "ready"\n' + STARTED + 'print f(80)\n', signal.SIGINT, {}),
    ("an empty while", 'print "ready"\n' + STARTED + 'while 1\nwend\n', signal.SIGTERM, {}),
    ("an empty do", 'print "ready"\n' + STARTED + 'do\nloop\n', signal.SIGHUP, {}),
    ("an empty for", 'print "ready"\n' + STARTED + 'for i = 1 to 2000000000\nnext\n', signal.SIGTERM, {}),
    ("a wait", 'print "ready"\n' + STARTED + 'wait(600000)\n', signal.SIGINT, {}),
    ("a file being written",
     'open "out.txt" for output as #1\nprint #1, "kept"\nprint "ready"\n' + STARTED + LOOP,
     signal.SIGTERM, {"out.txt": b"kept\n"}),
    ("a hang-up while computing", BYTES + 'print "ready"\n' + STARTED + LOOP, signal.SIGHUP,
     {"bytes.bin": b"A" * 1000}),
    ("a hang-up while waiting",
     'open "out.txt" for output as #1\nprint #1, "kept"\n' + BYTES + 'print "ready"\n' + STARTED + 'wait(600000)\n',
     signal.SIGHUP, {"out.txt": b"kept\n", "bytes.bin": b"A" * 1000}),
]


def start(work, program, *args):
    with open(os.path.join(work, "main.korvo"), "w") as f:
        f.write(program)
    return subprocess.Popen([KORVRT, "--nodebug", "--nosound", "main.korvo"] + list(args), cwd=work, env=ENV,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def wait_for_file(proc, path):
    """True once path exists; False if the run ended first or after the bound."""
    deadline = BOUND * 10
    for _ in range(deadline):
        if os.path.exists(path):
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.1)
    return False


def first_line(proc):
    """The first line the run writes to its standard output (a pipe), read
    while the run goes on; b"" if none came within the bound."""
    line = b""
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([proc.stdout], [], [], BOUND)
        if not ready:
            return b""
        c = os.read(proc.stdout.fileno(), 1)
        if not c:
            break
        line += c
    return line


def finish(test, proc):
    try:
        return proc.communicate(timeout=BOUND)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        test.fail("no end within the bound after the signal")


class QuitSignals(unittest.TestCase):
    def test_each_run_ends_with_status_2(self):
        for name, program, signo, files in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="korvo-signals-") as work:
                proc = start(work, program)
                if not wait_for_file(proc, os.path.join(work, "started")):
                    proc.kill()
                    out, err = proc.communicate()
                    self.fail("the program did not reach its last statement: %r %r" % (out, err))
                proc.send_signal(signo)
                out, err = finish(self, proc)
                self.assertEqual(proc.returncode, 2, err)
                self.assertIn(b"ready", out)
                self.assertNotIn(b"rror", err)
                for path, contents in files.items():
                    with open(os.path.join(work, path), "rb") as f:
                        self.assertEqual(f.read(), contents, path)


class IgnoredHangUp(unittest.TestCase):
    def test_a_run_started_under_nohup_survives_the_hang_up(self):
        with tempfile.TemporaryDirectory(prefix="korvo-nohup-") as work:
            with open(os.path.join(work, "main.korvo"), "w") as f:
                f.write(STARTED + 'while not fileexists("go")\n    wait(10)\nwend\nprint "went on"\n')
            proc = subprocess.Popen([KORVRT, "--nodebug", "--nosound", "main.korvo"], cwd=work, env=ENV,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
            self.assertTrue(wait_for_file(proc, os.path.join(work, "started")))
            proc.send_signal(signal.SIGHUP)
            open(os.path.join(work, "go"), "w").close()
            out, err = finish(self, proc)
            self.assertEqual(proc.returncode, 0, err)
            self.assertTrue(out.endswith(b"went on\n"), out)


# Each program prints a line and then waits in its own way; the line must be
# readable from the pipe while it waits.
WAITS = [
    ("wait", "wait(600000)\n"),
    ("waitkey", "waitkey()\n"),
    ("a receive", 's = connectsock("127.0.0.1", val(argv(2)))\nprint "never "; readlinesock(s)\n'),
    ("a readiness poll", 's = connectsock("127.0.0.1", val(argv(2)))\nwhile isclientready(s) = 0\nwend\n'),
]


class OutputBeforeWaiting(unittest.TestCase):
    def test_printed_lines_reach_a_pipe_before_each_wait(self):
        silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        port = str(silent.getsockname()[1])
        try:
            for name, wait in WAITS:
                with self.subTest(name), tempfile.TemporaryDirectory(prefix="korvo-flush-") as work:
                    proc = start(work, 'print "shown"\n' + wait, port)
                    lines = [first_line(proc)]
                    if lines[0] == b"debugger disabled\n":
                        lines.append(first_line(proc))
                    still_running = proc.poll() is None
                    proc.send_signal(signal.SIGTERM)
                    finish(self, proc)
                    self.assertEqual(lines[-1], b"shown\n")
                    self.assertTrue(still_running, "the line came only with the end of the run")
                    self.assertEqual(proc.returncode, 2)
        finally:
            silent.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
