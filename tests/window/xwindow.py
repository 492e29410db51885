"""Helpers of the window tests: a private X server, the runtime in a window,
screenshots and the window manager's close request.

Everything here waits with a bound and cleans up after itself."""
import ctypes
import ctypes.util
import os
import select
import shutil
import subprocess
import tempfile
import time

IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"


def tools_missing():
    """Names of the programs the window tests need that are not installed."""
    needed = ["Xvfb", "xdotool"]
    missing = [n for n in needed if not shutil.which(n)]
    missing += [p for p in (IMPORT, CONVERT) if not os.path.exists(p)]
    return missing


class Xserver:
    """A private Xvfb; it picks a free display number itself (-displayfd), so
    tests running side by side never share a server."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.time() + 15
        while time.time() < deadline and not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.time()))
            if not ready:
                break
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.strip().decode()
        # Under load the server can announce its number a moment before it
        # takes connections: wait until a client gets in.
        deadline = time.time() + 15
        while not _can_connect(self.display):
            if time.time() > deadline or self.proc.poll() is not None:
                self.close()
                raise RuntimeError("Xvfb on %s takes no connections" % self.display)
            time.sleep(0.05)
        # A held key repeats by the runtime's own key repeat alone. The
        # server's repeat sends a release and a press for each repeat, which
        # the video library joins again only when both have arrived when it
        # looks: on a loaded machine a held key then seems let go and pressed
        # anew.
        _autorepeat_off(self.display)

    def env(self):
        env = dict(os.environ, DISPLAY=self.display, SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        return env

    def xdotool(self, *args):
        """xdotool on this display; its output split into words."""
        return subprocess.run(["xdotool"] + list(args), env=self.env(), capture_output=True, text=True,
                              timeout=10).stdout.split()

    def hold(self, key, seconds=0.3):
        """Press key for long enough that a poll of once a frame sees it."""
        self.xdotool("keydown", key)
        time.sleep(seconds)
        self.xdotool("keyup", key)

    def close(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def _x11():
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def _autorepeat_off(display):
    x11 = _x11()
    x11.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("Xvfb on %s takes no connections" % display)
    x11.XAutoRepeatOff(dpy)
    x11.XSync(dpy, 0)
    x11.XCloseDisplay(dpy)


def _can_connect(display):
    x11 = _x11()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    x11.XCloseDisplay(dpy)
    return True


class Program:
    """The runtime running one program text in its own directory."""

    def __init__(self, korvrt, xserver, source, name="prog"):
        self.dir = tempfile.mkdtemp(prefix="korvo-window-")
        path = os.path.join(self.dir, name + ".korvo")
        with open(path, "w") as f:
            f.write(source)
        self.xserver = xserver
        self.proc = subprocess.Popen([korvrt, "--nodebug", "--nosound", path], cwd=self.dir, env=xserver.env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def xdotool(self, *args):
        return self.xserver.xdotool(*args)

    def window(self, title="Korvo", timeout=10):
        """Id of the program's window, once it is shown."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("program ended early: %s" % self.proc.stderr.read().decode("latin-1"))
            ids = self.xdotool("search", "--name", title)
            if ids:
                return int(ids[0])
            time.sleep(0.05)
        raise RuntimeError("no window named %s" % title)

    def finish(self, timeout=10):
        """Exit status, standard output and standard error; killed after the bound."""
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            return None, out.decode("latin-1"), err.decode("latin-1")
        return self.proc.returncode, out.decode("latin-1"), err.decode("latin-1")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def repeat_until_exit(proc, act, timeout=10, period=0.5):
    """Call act() and give proc period seconds to end, again and again until
    it has ended or timeout seconds have passed. For input that can reach the
    window before the program waits for it, and so be lost or race."""
    deadline = time.time() + timeout
    while proc.poll() is None and time.time() < deadline:
        act()
        try:
            proc.wait(timeout=period)
        except subprocess.TimeoutExpired:
            pass


def screenshot(xserver, directory):
    """The whole screen as a function (x, y) -> (r, g, b)."""
    png = os.path.join(directory, "shot.png")
    subprocess.run([IMPORT, "-window", "root", png], env=xserver.env(), check=True, timeout=20)
    rgb = subprocess.run([CONVERT, png, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                         timeout=20).stdout
    width = 1024

    def pixel(x, y):
        i = (y * width + x) * 3
        return tuple(rgb[i:i + 3])

    return pixel


def wait_for_pixels(xserver, directory, expected, timeout=10):
    """Take screenshots until every (x, y): (r, g, b) of expected is shown.
    Returns the last screenshot's mismatches (empty when all matched)."""
    deadline = time.time() + timeout
    while True:
        pixel = screenshot(xserver, directory)
        wrong = {p: pixel(*p) for p, c in expected.items() if pixel(*p) != c}
        if not wrong or time.time() > deadline:
            return wrong
        time.sleep(0.1)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(xserver, window):
    """Send the window the close request a window manager sends for its close
    button (a WM_DELETE_WINDOW client message)."""
    x11 = _x11()
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(xserver.display.encode())
    if not dpy:
        raise RuntimeError("cannot open " + xserver.display)
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
