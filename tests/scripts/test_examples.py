#!/usr/bin/env python3
"""The examples run: each one headless on the dummy drivers in its scripted
mode, checked by what it prints, writes and saves; the game also in a real
window under Xvfb, checked by screenshots and played with keys.

argv[1] = path of korvrt, argv[2] = source directory.
"""
import os
import re
import shutil
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import tty
import unittest

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
SRC = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "."
EXAMPLES = os.path.join(SRC, "examples")
sys.path.insert(0, os.path.join(SRC, "tests", "window"))
import xwindow  # noqa: E402

CONVERT = "/usr/bin/convert"
NODEBUG = "debugger disabled\n"


def example(name):
    return os.path.join(EXAMPLES, name)


def copy_example(name, directory):
    """The example copied into the run's own directory, named relatively: a
    program named by an absolute path makes its own directory the working
    directory, and the source tree must not receive the runs' files."""
    shutil.copy(example(name), os.path.join(directory, name))
    return name


class Headless(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-examples-")
        self.env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_example(self, name, *args, switches=("--nodebug",), timeout=60):
        proc = subprocess.run([KORVRT] + list(switches) + [copy_example(name, self.dir)] + list(args), cwd=self.dir,
                              env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        out = proc.stdout.decode("latin-1")
        if out.startswith(NODEBUG):
            out = out[len(NODEBUG):]
        return proc.returncode, out, proc.stderr.decode("latin-1")

    def assertClean(self, code, err):
        """A clean run: status 0 and no report of any kind."""
        self.assertEqual(code, 0, err)
        self.assertNotIn("error", err.lower())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "Korvo.err")), err)

    def test_hello(self):
        code, out, err = self.run_example("hello.korvo")
        self.assertClean(code, err)
        self.assertEqual(out.splitlines(), ["Hello from Korvo!"] + ["%d squared is %d" % (i, i * i) for i in range(1, 6)])

    def test_cometrun_demo_leaves_the_high_scores_alone(self):
        scores = os.path.join(self.dir, ".korvo-cometrun", "scores.txt")
        os.makedirs(os.path.dirname(scores))
        table = "".join("%d PLAYER%d\n" % (50 * (6 - n), n) for n in range(1, 6))
        with open(scores, "w") as f:
            f.write(table)
        results = []
        for _ in range(2):
            code, out, err = self.run_example("cometrun.korvo", "demo", "900", "fast")
            self.assertClean(code, err)
            m = re.fullmatch(r"demo: frames (\d+) score (\d+) comets (\d+) crystals (\d+) ships lost (\d+)\n", out)
            self.assertIsNotNone(m, out)
            frames, score, comets, crystals, lost = map(int, m.groups())
            # The autopilot shoots comets, picks up crystals and, dozing off,
            # loses its ships before the 900 frames are over.
            self.assertGreater(comets, 3)
            self.assertGreater(crystals, 0)
            self.assertEqual(score % 50, 0)
            self.assertEqual(lost, 3)
            self.assertLess(frames, 900)
            results.append(score)
        self.assertEqual(results[0], results[1], "the demo is the same game each time")
        # Its score beats the table's lowest entry, yet the player's table
        # stays as it was.
        self.assertGreater(results[0], 50)
        with open(scores) as f:
            self.assertEqual(f.read(), table)
        # The sounds and the music were written as WAV files and loaded.
        for wav in ("laser1.wav", "boom1.wav", "pickup1.wav", "crash1.wav", "music1.wav"):
            with open(os.path.join(self.dir, ".korvo-cometrun", wav), "rb") as f:
                head = f.read(44)
            self.assertEqual((head[:4], head[8:16]), (b"RIFF", b"WAVEfmt "), wav)

    def test_cometrun_without_sound(self):
        code, out, err = self.run_example("cometrun.korvo", "demo", "100", "fast", switches=("--nodebug", "--nosound"))
        self.assertClean(code, err)
        self.assertTrue(out.startswith("demo: frames 100 "), out)
        self.assertEqual(err, "")

    def test_adventure_walkthrough(self):
        code, out, err = self.run_example("adventure.korvo", "walkthrough")
        self.assertClean(code, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "THE LIGHTHOUSE")
        self.assertIn("> give fish", lines)
        self.assertIn("The gull drops the key, seizes the fish and flies off.", lines)
        self.assertEqual(lines[-2:], ["*** You have lit the lighthouse. ***", "You scored 120 points in 16 moves."])

    def test_adventure_script(self):
        script = os.path.join(self.dir, "moves.txt")
        with open(script, "w") as f:
            f.write("north\nnorth\ndance\ntake the key\nsouth\nE\nget lamp\ni\nscore\nquit\nlook\n")
        code, out, err = self.run_example("adventure.korvo", "script", script)
        self.assertClean(code, err)
        self.assertIn("> north\nLighthouse yard\n", out)
        self.assertIn("> north\nThe lighthouse door is locked.\n", out)
        self.assertIn("> dance\nI don't know how to dance.\n", out)
        self.assertIn("> take the key\nThe gull snaps at your fingers.\n", out)
        self.assertIn("> get lamp\nTaken.\n", out)
        self.assertIn("> i\nYou carry a rusty lantern.\n", out)
        self.assertIn("> score\nYou have 20 points in 9 moves.\n", out)
        # quit ends the game: the last command is never read.
        self.assertTrue(out.endswith("> quit\n\nYou scored 20 points in 10 moves.\n"), out)

    def test_paint_demo_picture(self):
        picture = os.path.join(self.dir, "out.bmp")
        code, out, err = self.run_example("paint.korvo", "demo", picture)
        self.assertClean(code, err)
        self.assertEqual(out, "saved %s\n" % picture)
        rgb = subprocess.run([CONVERT, picture, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                             timeout=30).stdout
        self.assertEqual(len(rgb), 640 * 420 * 3)

        def pixel(x, y):
            i = (y * 640 + x) * 3
            return tuple(rgb[i:i + 3])

        white, red, blue, black, yellow = (255, 255, 255), (0xE0, 0x20, 0x20), (0x20, 0x40, 0xE0), (0, 0, 0), \
            (0xFF, 0xE0, 0)
        green, purple = (0x20, 0xA0, 0x20), (0x80, 0x30, 0xC0)
        expected = {
            (100, 85): red, (50, 50): red, (150, 120): red, (151, 121): white,  # filled box
            (300, 100): blue, (330, 100): blue, (300, 62): blue, (300, 150): white,  # disc of radius 40
            (400, 250): black, (560, 200): black, (480, 300): black,  # box outline
            (480, 250): yellow, (401, 201): yellow, (559, 299): yellow,  # filled inside it
            (130, 300): green, (200, 340): green,  # the pen stroke
            (300, 375): purple,  # the line
            (525, 395): white, (5, 5): white,  # the undone box, the background
        }
        wrong = {p: pixel(*p) for p, c in expected.items() if pixel(*p) != c}
        self.assertEqual(wrong, {})

    def test_chat_room(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        base = [KORVRT, "--nodebug", "--nosound", copy_example("chat.korvo", self.dir)]
        popen = dict(cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE)
        # The room closes after three people have come and gone: ada, bob
        # and the test itself, which joins first to watch the room.
        server = subprocess.Popen(base + ["server", str(port), "3"], **popen)
        procs = [server]
        watcher = None
        try:
            deadline = time.time() + 15
            while watcher is None:
                try:
                    watcher = socket.create_connection(("127.0.0.1", port), timeout=1)
                except OSError:
                    self.assertLess(time.time(), deadline, "the server does not listen")
                    self.assertIsNone(server.poll(), "the server ended")
                    time.sleep(0.05)
            watcher.settimeout(20)
            received = b""

            def hear():
                nonlocal received
                while b"\r" not in received:
                    chunk = watcher.recv(1024)
                    self.assertTrue(chunk, "the server closed the connection")
                    received += chunk
                line, received = received.split(b"\r", 1)
                return line.decode()

            watcher.sendall(b"tester\r")
            self.assertEqual(hear(), "* tester joined (1 here)")
            ada = subprocess.Popen(base + ["client", "127.0.0.1", str(port), "ada", "listen", "1", "say",
                                           "thanks bob"], **popen)
            procs.append(ada)
            self.assertEqual(hear(), "* ada joined (2 here)")
            bob = subprocess.Popen(base + ["client", "127.0.0.1", str(port), "bob", "say", "hello ada", "listen",
                                           "1"], **popen)
            procs.append(bob)
            self.assertEqual([hear() for _ in range(3)], ["* bob joined (3 here)", "bob: hello ada",
                                                          "ada: thanks bob"])
            left = [hear(), hear()]
            self.assertEqual(sorted(line.split()[1] for line in left), ["ada", "bob"])
            self.assertEqual([line.split("(")[1] for line in left], ["2 here)", "1 here)"])
            watcher.close()
            outputs = {}
            for name, p in (("ada", ada), ("bob", bob), ("server", server)):
                out, err = p.communicate(timeout=30)
                self.assertEqual(p.returncode, 0, err)
                self.assertNotIn(b"rror", err, name)
                outputs[name] = out.decode("latin-1").replace(NODEBUG, "", 1)
            self.assertFalse(os.path.exists(os.path.join(self.dir, "Korvo.err")))
            self.assertEqual(outputs["ada"], "* ada joined (2 here)\n* bob joined (3 here)\nbob: hello ada\n"
                                             "ada: thanks bob\n* bye\n")
            self.assertEqual(outputs["bob"], "* bob joined (3 here)\nbob: hello ada\nada: thanks bob\n* bye\n")
            self.assertEqual(outputs["server"].splitlines(),
                             ["listening on port %d" % port, "* tester joined (1 here)", "* ada joined (2 here)",
                              "* bob joined (3 here)", "bob: hello ada", "ada: thanks bob"] + left +
                             ["* tester left (0 here)", "closing the room"])
        finally:
            if watcher:
                watcher.close()
            for p in procs:
                if p.poll() is None:
                    p.kill()
                    p.wait()

    def test_chat_without_server(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = str(s.getsockname()[1])
        code, out, err = self.run_example("chat.korvo", "client", "127.0.0.1", port, "eve", "say", "hi",
                                          switches=("--nodebug", "--nosound"))
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "chat: cannot connect to 127.0.0.1 port %s\n" % port)

    def test_addressbook(self):
        db = os.path.join(self.dir, "book.db")

        def book(*args):
            code, out, err = self.run_example("addressbook.korvo", "db", db, *args,
                                              switches=("--nodebug", "--nosound", "--nodefaults"))
            self.assertClean(code, err)
            return out

        self.assertEqual(book("add", "Ada Lovelace", "555-0101", "ada@example.org"), "added Ada Lovelace\n")
        self.assertEqual(book("add", "Miles O'Brien", "555 0199"), "added Miles O'Brien\n")
        self.assertEqual(book("add", "bob", "1"), "added bob\n")
        self.assertEqual(book("add", "bob", "2", "b@x"), "changed bob\n")
        listing = book("list").splitlines()
        self.assertEqual([line.split("  ")[0] for line in listing[1:4]], ["Ada Lovelace", "bob", "Miles O'Brien"])
        self.assertEqual(listing[-1], "3 in the book")
        self.assertEqual(len(book("find", "o'b").splitlines()), 2)
        self.assertEqual(book("find", "zzz"), "(nobody)\n")
        self.assertEqual(book("delete", "Ada Lovelace"), "deleted Ada Lovelace\n")
        self.assertEqual(book("delete", "Ada Lovelace"), "nobody called Ada Lovelace\n")
        csv = os.path.join(self.dir, "book.csv")
        self.assertEqual(book("export", csv), "wrote 2 people to %s\n" % csv)
        with open(csv) as f:
            self.assertEqual(f.read(), 'name,phone,email\n"bob","2","b@x"\n"Miles O\'Brien","555 0199",""\n')
        with sqlite3.connect(db) as con:
            rows = con.execute("SELECT name, phone, email FROM people ORDER BY name").fetchall()
        self.assertEqual(rows, [("Miles O'Brien", "555 0199", ""), ("bob", "2", "b@x")])


@unittest.skipIf(xwindow.tools_missing(), "window tools missing")
class GameInAWindow(unittest.TestCase):
    """Comet Run under Xvfb: the screens, sprites and scrolling on the real
    screen, and the ship flown with the keyboard."""

    HUD = (8, 10, 34)         # the bar's colour two rows from its top
    COCKPIT = (80, 220, 255)  # only the ship has this colour
    HILL = (70, 35, 92)       # the hills reach the bottom row

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-game-")
        self.xserver = xwindow.Xserver()
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.xserver.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, *args, env=None):
        env = dict(env or self.xserver.env(), HOME=self.dir)
        self.proc = subprocess.Popen([KORVRT, "--nodebug", copy_example("cometrun.korvo", self.dir)] + list(args),
                                     cwd=self.dir,
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        deadline = time.time() + 15
        while time.time() < deadline:
            if self.proc.poll() is not None:
                self.fail("the game ended early: %s" % self.proc.stderr.read().decode("latin-1"))
            ids = self.xdotool("search", "--name", "Comet Run")
            if ids:
                return ids[0]
            time.sleep(0.05)
        self.fail("no Comet Run window")

    def xdotool(self, *args):
        return self.xserver.xdotool(*args)

    def shot(self):
        return xwindow.screenshot(self.xserver, self.dir)

    def ship_y(self, pixel):
        """Display row of the ship's cockpit, or None when it is not shown."""
        for y in range(40, 480, 2):
            for x in range(20, 600, 3):
                if pixel(x, y) == self.COCKPIT:
                    return y
        return None

    def wait_for_ship(self, timeout=8):
        deadline = time.time() + timeout
        while time.time() < deadline:
            pixel = self.shot()
            y = self.ship_y(pixel)
            if y is not None:
                return pixel, y
            time.sleep(0.05)
        self.fail("the ship never showed")

    def test_demo_on_screen(self):
        self.start("demo", "500")
        pixel, _ = self.wait_for_ship()
        self.assertEqual(pixel(400, 2), self.HUD)
        self.assertEqual(pixel(320, 479), self.HILL)
        # The starfield scrolls: the same rows differ a moment later.
        stars = [pixel(x, y) for y in range(60, 300, 4) for x in range(0, 640, 2)]
        time.sleep(0.4)
        later = self.shot()
        self.assertNotEqual(stars, [later(x, y) for y in range(60, 300, 4) for x in range(0, 640, 2)])
        out, err = self.proc.communicate(timeout=60)
        self.assertEqual(self.proc.returncode, 0, err)
        self.assertRegex(out.decode(), r"demo: frames 500 score \d+ ")

    def test_keys_fly_the_ship(self):
        window = self.start()
        self.xdotool("mousemove", "5", "5")
        self.xdotool("windowfocus", "--sync", window)
        time.sleep(0.5)
        self.xserver.hold("space")
        _, before = self.wait_for_ship()
        self.xserver.hold("Up", 0.6)
        _, after = self.wait_for_ship()
        self.assertLess(after, before - 40)
        # Held for a while, so that a poll of once a frame sees it; the game
        # shows its end and stops.
        self.xserver.hold("Escape")
        out, err = self.proc.communicate(timeout=20)
        self.assertEqual(self.proc.returncode, 0, err)
        self.assertNotIn("error", err.decode().lower())

    def test_joystick_flies_the_ship(self):
        # A joystick the library opens for real: a pseudo-terminal named as
        # the joystick device, fed with the kernel's joystick event records
        # (time, value, type 1 button or 2 axis, number).
        master, slave = os.openpty()
        try:
            path = os.ttyname(slave)
            tty.setraw(slave)
            env = dict(self.xserver.env(), SDL_JOYSTICK_DEVICE=path, SDL_LINUX_JOYSTICK="'%s' 3 1 1" % path)
            probe = os.path.join(self.dir, "probe.korvo")
            with open(probe, "w") as f:
                f.write("print numjoysticks()\n")
            seen = subprocess.run([KORVRT, probe], cwd=self.dir, env=env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=30).stdout.split()
            if seen != ["1"]:
                self.skipTest("the library takes no joystick from a pseudo-terminal here")

            def event(value, kind, number):
                os.write(master, struct.pack("<IhBB", int(time.time() * 1000) & 0xFFFFFFFF, value, kind, number))

            window = self.start(env=env)
            self.xdotool("mousemove", "5", "5")
            self.xdotool("windowfocus", "--sync", window)
            time.sleep(0.5)
            # Fire, held until the game shows the ship: the title reads the
            # button as it stands, and under a sanitizer it may come late.
            event(1, 1, 0)
            _, before = self.wait_for_ship(timeout=30)
            event(0, 1, 0)
            event(-32767, 2, 1)  # the stick up
            time.sleep(0.6)
            event(0, 2, 1)
            _, after = self.wait_for_ship()
            self.assertLess(after, before - 40)
            self.xserver.hold("Escape")
            out, err = self.proc.communicate(timeout=20)
            self.assertEqual(self.proc.returncode, 0, err)
        finally:
            os.close(master)
            os.close(slave)


@unittest.skipIf(xwindow.tools_missing(), "window tools missing")
class PaintInAWindow(unittest.TestCase):
    """Korvo Paint with a real mouse: pick a colour and a tool in the bar,
    drag a filled box, save with S, quit with Esc."""

    def test_mouse_draws(self):
        work = tempfile.mkdtemp(prefix="korvo-paint-")
        xserver = xwindow.Xserver()
        proc = None
        try:
            picture = os.path.join(work, "mine.bmp")
            proc = subprocess.Popen([KORVRT, "--nodebug", "--nosound", copy_example("paint.korvo", work), picture],
                                    cwd=work,
                                    env=xserver.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)

            xdotool = xserver.xdotool

            deadline = time.time() + 15
            while not xdotool("search", "--name", "Korvo Paint"):
                if proc.poll() is not None:
                    self.fail("paint ended early: %s" % proc.stderr.read().decode("latin-1"))
                self.assertLess(time.time(), deadline, "no Korvo Paint window")
                time.sleep(0.05)
            window = xdotool("search", "--name", "Korvo Paint")[0]
            xdotool("windowfocus", "--sync", window)

            def click(x, y):
                xdotool("mousemove", str(x), str(y))
                time.sleep(0.15)
                xdotool("mousedown", "1")
                time.sleep(0.15)
                xdotool("mouseup", "1")
                time.sleep(0.15)

            click(120, 436)  # the red swatch
            click(418, 445)  # the filled box tool
            xdotool("mousemove", "50", "50")
            time.sleep(0.15)
            xdotool("mousedown", "1")
            for x, y in ((80, 70), (120, 100), (150, 120)):
                time.sleep(0.1)
                xdotool("mousemove", str(x), str(y))
            time.sleep(0.2)
            xdotool("mouseup", "1")
            time.sleep(0.2)
            for keysym in ("s", "Escape"):
                xserver.hold(keysym)
                time.sleep(0.2)
            out, err = proc.communicate(timeout=20)
            self.assertEqual(proc.returncode, 0, err)
            rgb = subprocess.run([CONVERT, picture, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                                 timeout=30).stdout

            def pixel(x, y):
                i = (y * 640 + x) * 3
                return tuple(rgb[i:i + 3])

            self.assertEqual([pixel(100, 85), pixel(52, 52), pixel(148, 118), pixel(160, 130), pixel(30, 30)],
                             [(0xE0, 0x20, 0x20)] * 3 + [(255, 255, 255)] * 2)
        finally:
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
            xserver.close()
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
