"""Messages as the language server and the debug adapter frame them on a
child's pipes: a Content-Length header, then the JSON body."""
import json
import os
import re
import select


class FramedPipe:
    def __init__(self, proc, who, timeout):
        self.proc = proc
        self.who = who  # "the server", "the adapter": for the failures
        self.timeout = timeout
        self.buffer = b""

    def send_raw(self, body):
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def _read(self, n):
        while len(self.buffer) < n:
            ready, _, _ = select.select([self.proc.stdout], [], [], self.timeout)
            if not ready:
                raise AssertionError(f"{self.who} did not answer")
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError(f"{self.who} closed its output")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def message(self):
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            header += self._read(1)
        match = re.fullmatch(rb"Content-Length: (\d+)\r\n\r\n", header)
        assert match, header
        return json.loads(self._read(int(match.group(1))))
