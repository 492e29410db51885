#!/usr/bin/env python3
"""Without a display (no DISPLAY, no SDL_VIDEODRIVER) in a terminal, as in an
ssh session: the run goes on headless, says so once on standard error, keeps
its PRINT output on the terminal, stops on Ctrl+C and leaves the terminal as
it found it. A driver the user names is still used.

argv[1] = path of korvrt, argv[2] = source dir.
"""
import os
import pty
import select
import shutil
import sys
import tempfile
import termios
import time
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
NOTICE = b"korvrt: no display found, running without a window"


def terminal_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    # No framebuffer console either, whatever the machine has.
    env.update(SDL_AUDIODRIVER="dummy", TERM="xterm", SDL_FBDEV="/nonexistent/fb")
    env.update(extra)
    return env


class Terminal:
    """korvrt on the slave side of a pseudo-terminal, as its controlling
    terminal; the test reads and types on the master side."""

    def __init__(self, args, cwd, env):
        self.master, self.slave = pty.openpty()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                import fcntl
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
                os.chdir(cwd)
                os.execve(KORVRT, [KORVRT] + args, env)
            finally:
                os._exit(127)
        self.output = b""
        self.status = None

    def read_until(self, done, seconds):
        """Reads until done(output) holds or the run ended; False on timeout."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if done(self.output):
                return True
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                self.output += data
                if not data and self.poll() is not None:
                    return done(self.output)
            elif self.poll() is not None:
                return done(self.output)
        return False

    def poll(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status

    def wait_end(self, seconds):
        self.read_until(lambda out: self.poll() is not None, seconds)
        if self.poll() is None:
            self.kill()
            return None
        return self.status

    def kill(self):
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        self.status = -9

    def modes(self):
        return termios.tcgetattr(self.slave)[3]

    def shown(self):
        """The end of the output, for a failure message."""
        return repr(self.output[-400:])

    def close(self):
        if self.poll() is None:
            self.kill()
        os.close(self.master)
        os.close(self.slave)


class NoDisplay(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-nodisplay-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, program, env):
        with open(os.path.join(self.dir, "main.korvo"), "w") as f:
            f.write(program)
        term = Terminal(["--nosound", "main.korvo"], self.dir, env)
        self.addCleanup(term.close)
        return term

    def test_runs_headless_and_says_so_once(self):
        term = self.start('print "hello from the console"\nscreenswap\nprint "after a composite"\n', terminal_env())
        before = term.modes()
        self.assertEqual(term.wait_end(20), 0, term.shown())
        # The terminal shows the notice and the program's lines, and nothing
        # drew over it (no escape sequences at all).
        self.assertEqual(term.output.count(NOTICE), 1, term.shown())
        self.assertIn(b"hello from the console\r\nafter a composite\r\n", term.output, term.shown())
        self.assertNotIn(b"\x1b", term.output, term.shown())
        self.assertEqual(term.modes(), before, "terminal modes changed")
        self.assertTrue(term.modes() & termios.ICANON and term.modes() & termios.ECHO)

    def test_ctrl_c_stops_a_waiting_run(self):
        term = self.start('print "ready"\nwait(600000)\n', terminal_env())
        self.assertTrue(term.read_until(lambda out: b"ready" in out, 20), term.shown())
        os.write(term.master, b"\x03")
        self.assertEqual(term.wait_end(10), 2, term.shown())
        self.assertTrue(term.modes() & termios.ICANON and term.modes() & termios.ECHO)

    def test_a_named_driver_is_used_without_notice(self):
        term = self.start('print "named"\n', terminal_env(SDL_VIDEODRIVER="dummy"))
        self.assertEqual(term.wait_end(20), 0, term.shown())
        self.assertEqual(term.output, b"named\r\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
