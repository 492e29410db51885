#!/usr/bin/env python3
"""korvrt --lsp driven as an editor drives it, over its pipes."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import framed

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
SOURCE = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "."
# No display: the server never starts the engine.
ENV = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
ENV.update(SDL_VIDEODRIVER="none-such", SDL_AUDIODRIVER="none-such")
TIMEOUT = 30

MAIN = """dim scores[10]
limit = 3
sub award(points, bonus)
  subtotal = points + bonus
  dim history[4]
  '
end sub
if limit = then
  print 1
end if
include "inc.korvo"
award(1, 2)
bob(1, 100, 50, 3)
z = 5 5
helper(1, 2)
"""
INCLUDE = "sub helper(a, b)\n  total = a +* b\nend sub\n"


class Client(framed.FramedPipe):
    def __init__(self, cwd, switches=()):
        super().__init__(subprocess.Popen([KORVRT, *switches, "--lsp"], cwd=cwd, env=ENV, stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE), "the server", TIMEOUT)
        self.next_id = 0
        self.notes = []

    def send(self, message):
        self.send_raw(json.dumps(dict(message, jsonrpc="2.0")).encode())

    def request(self, method, params=None):
        self.next_id += 1
        self.send({"id": self.next_id, "method": method, "params": params or {}})
        return self.answer(self.next_id)

    def answer(self, id):
        while True:
            m = self.message()
            if "method" in m:
                self.notes.append(m)
            elif m.get("id") == id:
                return m

    def diagnostics(self, uris):
        """The next publishDiagnostics for each of the uris."""
        got = {}
        pending = [n for n in self.notes if n["method"] == "textDocument/publishDiagnostics"]
        self.notes = [n for n in self.notes if n not in pending]
        while set(uris) - set(got):
            note = pending.pop(0) if pending else self.message()
            if note.get("method") == "textDocument/publishDiagnostics":
                got[note["params"]["uri"]] = note["params"]["diagnostics"]
        return got

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=TIMEOUT)
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except BrokenPipeError:
                pass


def reference_entry(name):
    """The text of a builtin's entry in docs/reference.md, below its heading."""
    with open(os.path.join(SOURCE, "docs", "reference.md")) as f:
        text = f.read()
    heading = re.search(r"^#### (`[^\n]*`, )?`%s`(, `[^\n]*`)?\n\n" % re.escape(name), text, re.M)
    assert heading, name
    rest = text[heading.end():]
    end = re.search(r"^(<a id=|### )", rest, re.M)
    return rest[:end.start()].strip()


class LanguageServer(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-lsp-")
        self.client = Client(self.dir)
        self.uri = "file://" + os.path.join(self.dir, "main.korvo")
        answer = self.client.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
        self.assertTrue(answer["result"]["capabilities"]["hoverProvider"])
        self.client.send({"method": "initialized", "params": {}})

    def tearDown(self):
        self.client.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def open(self, text):
        self.client.send({"method": "textDocument/didOpen", "params": {"textDocument": {
            "uri": self.uri, "languageId": "korvo", "version": 1, "text": text}}})

    def at(self, method, line, character):
        return self.client.request(method, {"textDocument": {"uri": self.uri},
                                            "position": {"line": line, "character": character}})

    def test_diagnostics_follow_the_buffer_and_the_include(self):
        self.write("main.korvo", "print 1\n")  # the editor's buffer, not the file, is checked
        self.write("inc.korvo", INCLUDE)
        inc_uri = "file://" + os.path.join(self.dir, "inc.korvo")
        self.open(MAIN)
        got = self.client.diagnostics([self.uri, inc_uri])
        main = [(d["range"]["start"]["line"], d["range"]["start"]["character"], d["message"]) for d in got[self.uri]]
        self.assertEqual(main, [
            (7, 11, "Parse error: expected an expression, but got then"),
            (13, 6, "Parse error: expected end-of-line, but got 5"),
            (13, 7, "result of expression not assigned")])
        self.assertEqual([(d["range"]["start"]["line"], d["message"]) for d in got[inc_uri]],
                         [(1, "Parse error: expected an expression, but got *")])
        self.assertEqual(got[self.uri][0]["range"]["end"]["character"], 15)  # the whole token "then"
        # Nothing of the program ran: no report file, no window needed.
        self.assertFalse(os.path.exists(os.path.join(self.dir, "Korvo.err")))

        # Fixed in the editor: both files are cleared.
        fixed = MAIN.replace("if limit = then", "if limit = 3 then").replace("z = 5 5", "z = 5")
        self.write("inc.korvo", INCLUDE.replace("+*", "+"))
        self.client.send({"method": "textDocument/didChange", "params": {
            "textDocument": {"uri": self.uri, "version": 2}, "contentChanges": [{"text": fixed}]}})
        got = self.client.diagnostics([self.uri, inc_uri])
        self.assertEqual(got, {self.uri: [], inc_uri: []})

    def test_hover_signature_completion_definition_symbols(self):
        self.write("inc.korvo", INCLUDE)
        self.open(MAIN)
        hover = self.at("textDocument/hover", 12, 1)["result"]
        self.assertEqual(hover["contents"]["kind"], "markdown")
        self.assertEqual(hover["contents"]["value"].strip(), reference_entry("bob"))

        help = self.at("textDocument/signatureHelp", 12, 9)["result"]
        self.assertEqual(help["activeParameter"], 1)
        self.assertEqual(help["signatures"][0]["label"], reference_entry("bob").split("`")[1])
        own = self.at("textDocument/signatureHelp", 11, 9)["result"]
        self.assertEqual((own["signatures"][0]["label"], own["activeParameter"]), ("sub award(points, bonus)", 1))

        def labels(line, character):
            items = self.at("textDocument/completion", line, character)["result"]["items"]
            return {i["label"]: i for i in items}
        inside = labels(5, 2)
        for local in ("points", "bonus", "subtotal", "history"):
            self.assertIn(local, inside)
            self.assertEqual(inside[local]["detail"].split()[-1], "award")
        for name, kind in (("scores", 6), ("limit", 6), ("award", 3), ("helper", 3), ("bob", 3), ("k_esc", 21),
                           ("while", 14)):
            self.assertEqual(inside[name]["kind"], kind, name)
        outside = labels(11, 0)
        self.assertNotIn("subtotal", outside)
        self.assertNotIn("points", outside)
        self.assertIn("award", outside)

        definition = self.at("textDocument/definition", 11, 2)["result"]
        self.assertEqual((definition["uri"], definition["range"]["start"]), (self.uri, {"line": 2, "character": 4}))
        # Names declared by use start where the name does, not at the "=" read after it.
        for line, character, target in ((7, 4, (1, 0)), (3, 14, (2, 10)), (3, 5, (3, 2))):
            found = self.at("textDocument/definition", line, character)["result"]
            self.assertEqual(found["range"]["start"], {"line": target[0], "character": target[1]}, (line, character))
        helper = self.at("textDocument/definition", 14, 1)["result"]
        self.assertEqual((helper["uri"], helper["range"]["start"]),
                         ("file://" + os.path.join(self.dir, "inc.korvo"), {"line": 0, "character": 4}))

        symbols = self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": self.uri}})["result"]
        award = [s for s in symbols if s["name"] == "award"][0]
        self.assertEqual((award["kind"], award["range"]["start"]["line"], award["range"]["end"]["line"]), (12, 2, 6))
        self.assertEqual([c["name"] for c in award["children"]], ["points", "bonus", "subtotal", "history"])
        self.assertNotIn("helper", [s["name"] for s in symbols])  # it lives in the included file

    def test_constant_hover_shows_the_reference_row(self):
        with open(os.path.join(SOURCE, "docs", "reference.md")) as f:
            rows = dict(re.findall(r"^\| `([a-z_0-9]+)` \| (.*) \|$", f.read(), re.M))
        names = ["k_esc", "gl_lines", "num_sprites", "vireo_version"]
        self.open("".join("x = %s\n" % n for n in names))
        for line, name in enumerate(names):
            hover = self.at("textDocument/hover", line, 5)["result"]["contents"]["value"]
            self.assertEqual(hover, "`%s` = %s" % (name, rows[name]))

    def test_bad_input_gets_error_answers(self):
        self.client.send_raw(b"{not json")
        answer = self.client.message()
        self.assertEqual((answer["id"], answer["error"]["code"]), (None, -32700))
        unknown = self.client.request("textDocument/noSuchThing", {})
        self.assertEqual(unknown["error"]["code"], -32601)
        closed = self.at("textDocument/hover", 0, 0)  # a document that was never opened
        self.assertEqual(closed["error"]["code"], -32602)
        self.client.proc.stdin.write(b"Content-Length: nonsense\r\n\r\n")
        self.client.proc.stdin.flush()
        self.assertEqual(self.client.message()["error"]["code"], -32700)
        self.client.send_raw(b"[1, 2]")
        self.assertEqual(self.client.message()["error"]["code"], -32600)
        # Still serving, and it ends as the protocol says.
        self.assertIsNone(self.client.request("shutdown")["result"])
        self.assertEqual(self.client.request("textDocument/hover", {})["error"]["code"], -32600)
        self.client.send({"method": "exit"})
        self.assertEqual(self.client.proc.wait(timeout=TIMEOUT), 0)
        self.assertEqual(self.client.proc.stderr.read(), b"")

    def test_requests_wait_for_initialize(self):
        early = Client(self.dir, ["--nodebug"])
        try:
            early.send({"id": 1, "method": "textDocument/completion", "params": {}})
            answer = early.message()  # the first bytes out are this answer: nothing else was written
            self.assertEqual((answer["id"], answer["error"]["code"]), (1, -32002))
            early.next_id = 1
            self.assertIn("capabilities", early.request("initialize", {"capabilities": {}})["result"])
        finally:
            early.close()

    def test_end_of_input_without_shutdown(self):
        self.client.proc.stdin.close()
        self.assertEqual(self.client.proc.wait(timeout=TIMEOUT), 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
