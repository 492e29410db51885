#!/usr/bin/env python3
"""TCP sockets from Korvo programs on 127.0.0.1: a Korvo server answered by a
Python client, a Korvo client talking to a Python server, and two Korvo
programs talking to each other. Every wait is bounded.

argv[1] = korvrt, argv[2] = source directory.
"""
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

KORVRT = sys.argv[1]
TIMEOUT = 60
NODEBUG_LINE = b"debugger disabled\n"
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (name, detail))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(work, name, source, *args):
    path = os.path.join(work, name + ".korvo")
    with open(path, "w") as f:
        f.write(source)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    return subprocess.Popen(
        [KORVRT, "--nodebug", "--nosound", name + ".korvo"] + [str(a) for a in args],
        cwd=work, env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(proc):
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        failures.append("korvrt timed out")
    if out.startswith(NODEBUG_LINE):
        out = out[len(NODEBUG_LINE):]
    return proc.returncode, out.decode("latin-1"), err.decode("latin-1")


def connect_with_retry(port):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        except OSError:
            time.sleep(0.02)
    return None


def receive_exactly(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


# A bounded wait for a client, polling readiness (each check waits 1 ms).
ACCEPT = """
function acceptwait(server)
    client = 0
    tries = 0
    while client = 0 and tries < 30000
        if isserverready(server) = 1 then
            client = acceptsock(server)
        end if
        tries = tries + 1
    wend
    return client
end function
"""

SERVER = ACCEPT + r"""
port = val(argv(2))
server = opensock(port)
print "listening "; server
print "nobody yet "; acceptsock(server)
' Only now may the peer connect, or it might be the one found above.
open "accepting" for output as #1
close #1
client = acceptwait(server)
print "client "; client
ip = getremoteip(client)
print "peer "; left(ip, len(ip) - 1); " "; asc(right(ip, 1))
a = readlinesock(client)
print "line "; left(a, len(a) - 1); " "; asc(right(a, 1))
b = readlinesock(client)
print "then "; asc(b); " "; len(b)
print "bytes "; readbytesock(client); " "; readbytesock(client); " "; readbytesock(client)
print "wrote "; writelinesock(client, "hello"); " "; writesock(client, "abcdef", 3); " "; writebytesock(client, 255)
p = readlinesock(client)
print "partial "; left(p, len(p) - 1); " "; asc(right(p, 1))
print "freed "; getfreesock() = client
print "closed "; closesock(server)
"""


def korvo_server(work):
    port = free_port()
    proc = start(work, "server", SERVER, port)
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(os.path.join(work, "accepting")) and time.monotonic() < deadline:
        time.sleep(0.01)
    conn = connect_with_retry(port)
    check("korvo server", conn is not None, "could not connect")
    got = b""
    if conn:
        with conn:
            conn.sendall(b"abc\r\n" + bytes([200, 65, 255]))
            got = receive_exactly(conn, 10)
            conn.sendall(b"tail")
    code, out, err = finish(proc)
    check("korvo server", got == b"hello\rabc\xff", "peer received %r" % got)
    expected = ("listening 1\nnobody yet 0\nclient 2\npeer 127.0.0.1 10\nline abc 13\n"
                "then 10 1\nbytes -56 65 -1\nwrote 5 3 1\npartial tail 255\nfreed 1\n"
                "closed 0\n")
    check("korvo server", out == expected, "stdout %r" % out)
    check("korvo server", "Runtime error: DIZuvoduv socket Error" in err, "stderr %r" % err)
    check("korvo server", code == 0, "exit status %d" % code)


CLIENT = r"""
port = val(argv(2))
closed = val(argv(3))
print "refused "; connectsock("127.0.0.1", closed)
print "unresolved "; connectsock("", port)
s = connectsock("127.0.0.1", port)
print "connected "; s; " "; getremoteport(s) = port
print "sent "; writelinesock(s, "hi there")
r = readlinesock(s)
print "got "; left(r, len(r) - 1); " "; asc(right(r, 1))
print "ready "; isclientready(s)
d = readsock(s, 100)
print "data "; d
print "after close ["; readsock(s, 100); "] "; getfreesock() = s
"""


def korvo_client(work):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(TIMEOUT)
    port = listener.getsockname()[1]
    proc = start(work, "client", CLIENT, port, free_port())
    got = b""
    try:
        conn, _ = listener.accept()
        with conn:
            conn.settimeout(TIMEOUT)
            got = receive_exactly(conn, 9)
            # What follows the line stays for isclientready and readsock.
            conn.sendall(b"welcome\nxyz")
    except OSError as e:
        failures.append("korvo client: %s" % e)
    finally:
        listener.close()
    code, out, err = finish(proc)
    check("korvo client", got == b"hi there\r", "peer received %r" % got)
    expected = ("refused 0\nunresolved -1\nconnected 1 1\nsent 8\ngot welcome 10\n"
                "ready 1\ndata xyz\nafter close [] 1\n")
    check("korvo client", out == expected, "stdout %r" % out)
    check("korvo client", "connectSock: SDLNet_ResolveHost" in err, "stderr %r" % err)
    check("korvo client", code == 0, "exit status %d" % code)


PEER_SERVER = ACCEPT + r"""
port = val(argv(2))
server = opensock(port)
client = acceptwait(server)
print "server got "; client
got = readlinesock(client)
print "server read "; left(got, len(got) - 1)
print "server wrote "; writelinesock(client, ucase(left(got, len(got) - 1)))
last = readlinesock(client)
print "server end "; asc(last); " "; len(last)
closesock(server)
"""

PEER_CLIENT = r"""
port = val(argv(2))
' a listener of our own gives a 1 ms pause per readiness check
pause = opensock(0)
s = 0
tries = 0
while s = 0 and tries < 30000
    s = connectsock("127.0.0.1", port)
    if s = 0 then
        r = isserverready(pause)
    end if
    tries = tries + 1
wend
print "client connected "; s > 0
print "client wrote "; writelinesock(s, "ping")
a = readlinesock(s)
print "client read "; left(a, len(a) - 1); " "; asc(right(a, 1))
closesock(s)
"""


def korvo_pair(work):
    port = free_port()
    server = start(work, "peer_server", PEER_SERVER, port)
    client = start(work, "peer_client", PEER_CLIENT, port)
    ccode, cout, cerr = finish(client)
    scode, sout, serr = finish(server)
    check("korvo pair", cout == "client connected 1\nclient wrote 4\nclient read PING 13\n",
          "client stdout %r stderr %r" % (cout, cerr))
    check("korvo pair", sout == "server got 2\nserver read ping\nserver wrote 4\nserver end 255 1\n",
          "server stdout %r stderr %r" % (sout, serr))
    check("korvo pair", ccode == 0 and scode == 0, "exit statuses %d %d" % (ccode, scode))

BURST = 200

# The server takes no client until the whole burst is waiting; then it serves
# every one.
BURST_SERVER = r"""
server = opensock(val(argv(2)))
count = val(argv(3))
open "listening" for output as #1
close #1
while not fileexists("go")
    wait(10)
wend
dim c[count]
served = 0
tries = 0
while served < count and tries < 100000
    s = acceptsock(server)
    if s > 0 then
        c[served] = s
        served = served + 1
        writelinesock(s, "served")
    else
        r = isserverready(server)
    end if
    tries = tries + 1
wend
print "served "; served
for i = 0 to served - 1
    closesock(c[i])
next
"""


def wait_for_path(path, proc):
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(path) and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    return os.path.exists(path)


def korvo_burst(work):
    # The system caps every listen queue; below the burst it cannot hold them all.
    try:
        with open("/proc/sys/net/core/somaxconn") as f:
            cap = int(f.read())
    except (OSError, ValueError):
        cap = BURST
    if cap < BURST:
        print("burst skipped: the system's listen queue holds %d connections" % cap)
        return
    port = free_port()
    proc = start(work, "burst", BURST_SERVER, port, BURST)
    check("burst", wait_for_path(os.path.join(work, "listening"), proc), "the server did not start")
    clients = []
    for _ in range(BURST):
        c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        c.setblocking(False)
        c.connect_ex(("127.0.0.1", port))
        clients.append(c)
    # Every connection is made by the system alone while the server waits; a
    # short listen backlog leaves most of them unanswered.
    pending = list(clients)
    deadline = time.monotonic() + TIMEOUT / 2
    while pending and time.monotonic() < deadline:
        _, writable, _ = select.select([], pending, [], 0.5)
        pending = [c for c in pending if c not in writable]
    connected = [c for c in clients if c not in pending and c.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0]
    check("burst", len(connected) == BURST, "%d of %d connected before the server took any" % (len(connected), BURST))
    open(os.path.join(work, "go"), "w").close()
    greeted = 0
    for c in connected:
        c.setblocking(True)
        c.settimeout(TIMEOUT)
        try:
            if receive_exactly(c, 7) == b"served\r":
                greeted += 1
        except OSError:
            pass
    for c in clients:
        c.close()
    code, out, err = finish(proc)
    check("burst", greeted == BURST, "%d of %d clients served" % (greeted, BURST))
    check("burst", out == "served %d\n" % BURST and code == 0, "stdout %r status %d stderr %r" % (out, code, err))


def blackhole():
    """A listener nobody accepts from, its queue filled: the system answers a
    further connect with nothing at all, as a host that drops packets does."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    for _ in range(4):
        f = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        f.setblocking(False)
        f.connect_ex(listener.getsockname())
        fillers.append(f)
    time.sleep(0.2)
    return listener, fillers


CONNECT = r"""
print "connecting"
s = connectsock("127.0.0.1", val(argv(2)))
print "connect "; s
print "after "; key(k_escape)
"""


def korvo_blackhole(work):
    listener, fillers = blackhole()
    port = listener.getsockname()[1]
    try:
        # No answer: the connect gives up by itself, with the family's error,
        # long before the system would, and the run goes on.
        code, out, err = finish(start(work, "hole", CONNECT, port))
        check("blackhole", out == "connecting\nconnect 0\nafter 0\n" and code == 0,
              "stdout %r status %d" % (out, code))
        check("blackhole", "connectSock: 127.0.0.1 port %d gave no answer" % port in err, "stderr %r" % err)
        # A termination signal during the wait stops the run there.
        proc = start(work, "hole", CONNECT, port)
        line = b""
        while proc.poll() is None and not line.endswith(b"connecting\n"):
            ready, _, _ = select.select([proc.stdout], [], [], TIMEOUT)
            if not ready:
                break
            line += os.read(proc.stdout.fileno(), 1)
        proc.send_signal(signal.SIGTERM)
        code, out, err = finish(proc)
        check("blackhole stop", line.endswith(b"connecting\n") and code == 2 and "connect" not in out,
              "before %r after %r status %d" % (line, out, code))
    finally:
        for f in fillers:
            f.close()
        listener.close()


# With --nosocket every socket operation fails as when networking could not
# start; the peer below sees no connection at all.
NOSOCKET = r"""
print "enabled "; isenabledsock()
print "open "; opensock(val(argv(3)))
print "connect "; connectsock("127.0.0.1", val(argv(2)))
print "free "; getfreesock()
print "accept "; acceptsock(1)
print "ready "; isclientready(1)
print "read ["; readsock(1, 10); "] "; readbytesock(1); " "; asc(readlinesock(1))
print "write "; writesock(1, "abc", 3); " "; writebytesock(1, 1); " "; writelinesock(1, "abc")
print "peer ["; getremoteip(1); "] "; getremoteport(1); " ["; getlocalip(); "]"
"""


def korvo_nosocket(work):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(0)
    free = free_port()
    path = os.path.join(work, "off.korvo")
    with open(path, "w") as f:
        f.write(NOSOCKET)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    proc = subprocess.Popen([KORVRT, "--nodebug", "--nosound", "--nosocket", "off.korvo",
                             str(listener.getsockname()[1]), str(free)],
                            cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    code, out, err = finish(proc)
    try:
        listener.accept()
        reached = True
    except OSError:
        reached = False
    listener.close()
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        listening = probe.connect_ex(("127.0.0.1", free)) == 0
    expected = ("enabled 0\nopen -1\nconnect -1\nfree -1\naccept -1\nready -1\nread [] -1 255\n"
                "write -1 -1 -1\npeer [] -1 []\n")
    check("nosocket", out == expected, "stdout %r" % out)
    check("nosocket", not reached and not listening, "the network was used")
    check("nosocket", err.count("networking is not started") == 14 and code == 0, "status %d stderr %r" % (code, err))


def main():
    for case in (korvo_server, korvo_client, korvo_pair, korvo_burst, korvo_blackhole, korvo_nosocket):
        with tempfile.TemporaryDirectory(prefix="korvo-sock-") as work:
            case(work)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
