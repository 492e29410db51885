#!/usr/bin/env python3
"""korvrt --dap driven as an editor drives it, over its pipes, on real programs."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import framed

KORVRT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/korvrt"
SOURCE = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "."
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
ENV.pop("DISPLAY", None)
TIMEOUT = 30

# Line numbers matter: the tests name them.
PROGRAM = """dim squares[5]
dim names[]
total = 0
print "start"
sub accumulate(n)
  doubled = n * 2

  squares[n] = n * n
  names[n] = "n" + str$(n)
  total = total + doubled
end sub
for i = 1 to 5
  accumulate(i)
next
print "total "; total
x = 1 / 0
print "after"
"""


class Client(framed.FramedPipe):
    def __init__(self, cwd, env=ENV):
        super().__init__(subprocess.Popen([KORVRT, "--nosound", "--dap"], cwd=cwd, env=env, stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE), "the adapter", TIMEOUT)
        self.seq = 0
        self.events = []
        self.seen = 0  # events already waited for

    def request(self, command, arguments=None):
        self.seq += 1
        body = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None:
            body["arguments"] = arguments
        self.send_raw(json.dumps(body).encode())
        return self.response(self.seq)

    def response(self, seq):
        while True:
            m = self.message()
            if m["type"] == "event":
                self.events.append(m)
            elif m["type"] == "response" and m["request_seq"] == seq:
                return m

    def event(self, name):
        while True:
            for i in range(self.seen, len(self.events)):
                if self.events[i]["event"] == name:
                    self.seen = i + 1
                    return self.events[i]
            m = self.message()
            if m["type"] == "event":
                self.events.append(m)

    def output(self, category):
        return "".join(e["body"]["output"] for e in self.events
                       if e["event"] == "output" and e["body"].get("category") == category)

    def close(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


class Session(unittest.TestCase):
    ENV = ENV

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.program = os.path.join(self.dir, "game.korvo")
        with open(self.program, "w") as f:
            f.write(PROGRAM)
        self.client = Client(self.dir, self.ENV)

    def tearDown(self):
        self.client.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def launch(self, breakpoints=(), **extra):
        c = self.client
        init = c.request("initialize", {"adapterID": "korvo", "linesStartAt1": True})
        self.assertTrue(init["success"])
        self.assertTrue(init["body"]["supportsConditionalBreakpoints"])
        self.assertTrue(c.request("launch", dict({"program": self.program, "cwd": self.dir}, **extra))["success"])
        c.event("initialized")
        answer = c.request("setBreakpoints", {"source": {"path": self.program},
                                              "breakpoints": [dict(b) for b in breakpoints]})
        self.assertTrue(answer["success"], answer)
        self.assertTrue(c.request("configurationDone")["success"])
        return answer["body"]["breakpoints"]

    def stopped(self, reason):
        body = self.client.event("stopped")["body"]
        self.assertEqual(body["reason"], reason, body)
        return body

    def frames(self):
        answer = self.client.request("stackTrace", {"threadId": 1})
        self.assertTrue(answer["success"])
        return [(f["name"], f["line"]) for f in answer["body"]["stackFrames"]]

    def variables(self, reference, **paging):
        answer = self.client.request("variables", dict({"variablesReference": reference}, **paging))
        self.assertTrue(answer["success"], answer)
        return {v["name"]: v for v in answer["body"]["variables"]}

    def scopes(self):
        frame = self.client.request("stackTrace", {"threadId": 1})["body"]["stackFrames"][0]["id"]
        answer = self.client.request("scopes", {"frameId": frame})
        return frame, {s["name"]: s["variablesReference"] for s in answer["body"]["scopes"]}

    def evaluate(self, expression, frame=None):
        args = {"expression": expression, "context": "watch"}
        if frame is not None:
            args["frameId"] = frame
        return self.client.request("evaluate", args)

    def finish(self, status):
        exited = self.client.event("exited")
        self.assertEqual(exited["body"]["exitCode"], status)
        self.client.event("terminated")
        self.assertTrue(self.client.request("disconnect")["success"])
        self.assertEqual(self.client.proc.wait(timeout=TIMEOUT), status)

    def test_breakpoint_in_a_routine_called_from_a_loop(self):
        c = self.client
        # Line 7 is blank: the breakpoint moves to the statement on line 8.
        verified = self.launch([{"line": 7}])
        self.assertEqual([(b["verified"], b["line"]) for b in verified], [(True, 8)])
        self.stopped("breakpoint")
        self.assertEqual(self.frames(), [("accumulate", 8), ("(main program)", 13)])
        frame, scopes = self.scopes()
        local = self.variables(scopes["Locals"])
        self.assertEqual((local["n"]["value"], local["doubled"]["value"]), ("1", "2"))
        self.assertTrue(c.request("continue", {"threadId": 1})["success"])
        self.stopped("breakpoint")
        frame, scopes = self.scopes()
        glob = self.variables(scopes["Globals"])
        self.assertEqual(glob["total"]["value"], "2")
        self.assertEqual(glob["i"]["value"], "2")
        # The static array's elements, paged by index ranges.
        squares = glob["squares"]
        self.assertEqual(squares["indexedVariables"], 6)
        page = self.variables(squares["variablesReference"], filter="indexed", start=1, count=2)
        self.assertEqual([(k, v["value"]) for k, v in page.items()], [("[1]", "1"), ("[2]", "0")])
        names = glob["names"]
        self.assertEqual(names["indexedVariables"], 1)
        self.assertEqual({k: v["value"] for k, v in self.variables(names["variablesReference"]).items()},
                         {'"1"': '"n1"'})
        # The watch's expressions: a name, an element, a dynamic element, a name not there.
        self.assertEqual(self.evaluate("doubled", frame)["body"]["result"], "4")
        self.assertEqual(self.evaluate("squares[1]", frame)["body"]["result"], "1")
        self.assertEqual(self.evaluate("names[\"1\"]", frame)["body"]["result"], "n1")
        missing = self.evaluate("nothing", frame)
        self.assertFalse(missing["success"])
        self.assertIn("nothing", missing["message"])
        # An element out of range is an error answer, not a stop.
        self.assertFalse(self.evaluate("squares[99]", frame)["success"])
        # Arguments of the wrong shape: an answer, and the session goes on.
        self.assertFalse(c.request("stackTrace", {"threadId": 1, "startFrame": "x"})["success"])
        self.assertFalse(c.request("variables", {"variablesReference": 999})["success"])
        # The caller's frame reads its own scope.
        main = c.request("stackTrace", {"threadId": 1})["body"]["stackFrames"][1]["id"]
        self.assertEqual(self.evaluate("i", main)["body"]["result"], "2")
        # Step out: back in the main program at the loop's next statement,
        # the call of the next pass.
        self.assertTrue(c.request("stepOut", {"threadId": 1})["success"])
        self.stopped("step")
        self.assertEqual(self.frames(), [("(main program)", 13)])
        self.assertEqual(self.evaluate("i")["body"]["result"], "3")
        self.assertEqual(self.evaluate("total")["body"]["result"], "6")
        c.request("setBreakpoints", {"source": {"path": self.program}, "breakpoints": []})
        c.request("continue", {"threadId": 1})
        # The report stops the session with its text; running on finishes the program.
        body = self.stopped("exception")
        self.assertIn("Division by zero", body["text"])
        self.assertEqual(self.frames(), [("(main program)", 16)])
        c.request("continue", {"threadId": 1})
        self.finish(0)
        out = c.output("stdout")
        self.assertEqual(out, "start\ntotal 30\nafter\n")
        self.assertIn("Division by zero", c.output("stderr"))

    def test_conditions_hit_counts_and_steps(self):
        c = self.client
        verified = self.launch([{"line": 6, "condition": "n = 3"}, {"line": 10, "hitCondition": "4"}])
        self.assertEqual([b["verified"] for b in verified], [True, True])
        self.stopped("breakpoint")
        frame, scopes = self.scopes()
        self.assertEqual(self.variables(scopes["Locals"])["n"]["value"], "3")
        # Next stays in the routine, statement by statement.
        c.request("next", {"threadId": 1})
        self.stopped("step")
        self.assertEqual(self.frames()[0], ("accumulate", 8))
        c.request("continue", {"threadId": 1})
        # The hit count: the fourth arrival at line 10.
        self.stopped("breakpoint")
        frame, scopes = self.scopes()
        self.assertEqual(self.variables(scopes["Locals"])["n"]["value"], "4")
        # Terminate ends the run while it is stopped.
        self.assertTrue(c.request("terminate")["success"])
        self.finish(2)

    def test_breakpoint_in_an_included_file(self):
        c = self.client
        helper = os.path.join(self.dir, "helper.korvo")
        with open(helper, "w") as f:
            f.write("sub greet(who$)\n  print \"hi \"; who$\nend sub\n")
        with open(self.program, "w") as f:
            f.write('include "helper.korvo"\ngreet("ann")\ngreet("bob")\n')
        c.request("initialize", {})
        c.request("launch", {"program": self.program, "cwd": self.dir})
        c.event("initialized")
        answer = c.request("setBreakpoints", {"source": {"path": helper}, "breakpoints": [{"line": 2},
                                                                                          {"line": 40}]})
        self.assertEqual([b["verified"] for b in answer["body"]["breakpoints"]], [True, False])
        c.request("configurationDone")
        self.stopped("breakpoint")
        top = c.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]
        self.assertEqual([(f["name"], f["line"], f["source"]["name"]) for f in top],
                         [("greet", 2, "helper.korvo"), ("(main program)", 2, "game.korvo")])
        self.assertEqual(self.evaluate("who$", top[0]["id"])["body"]["result"], "ann")
        c.request("continue", {"threadId": 1})
        self.stopped("breakpoint")
        self.assertEqual(self.evaluate("who$")["body"]["result"], "bob")
        c.request("continue", {"threadId": 1})
        self.finish(0)
        self.assertEqual(c.output("stdout"), "hi ann\nhi bob\n")

    def test_a_syntax_error_stops_at_its_line(self):
        with open(self.program, "w") as f:
            f.write("x = 1\ny = = 2\nprint x\n")
        self.launch()
        # Each report stops with its own text and line (the parser's
        # recovery adds two), as each opens the panel.
        stops = []
        for _ in range(3):
            body = self.stopped("exception")
            self.assertEqual(body["description"], "Syntax error")
            stops.append((body["text"], self.frames()))
            self.client.request("continue", {"threadId": 1})
        self.assertEqual(stops, [("Parse error: expected an expression, but got =", [("(main program)", 2)]),
                                 ("syntax error", [("(main program)", 2)]),
                                 ("syntax error", [("(main program)", 3)])])
        self.finish(0)
        self.assertEqual(self.client.output("stdout"), "1\n")
        self.assertIn("Syntax error", self.client.output("stderr"))

    def test_a_big_array_is_paged(self):
        with open(self.program, "w") as f:
            f.write("dim big[20000]\nbig[19999] = 7\nx = 1\n")
        self.launch([{"line": 3}])
        self.stopped("breakpoint")
        frame, scopes = self.scopes()
        big = self.variables(scopes["Globals"])["big"]
        self.assertEqual(big["indexedVariables"], 20001)
        page = self.variables(big["variablesReference"], filter="indexed", start=19998, count=5)
        self.assertEqual([(k, v["value"]) for k, v in page.items()], [("[19998]", "0"), ("[19999]", "7"),
                                                                       ("[20000]", "0")])
        # Asked for all at once, the answer stays bounded.
        self.assertEqual(len(self.variables(big["variablesReference"])), 10000)
        self.client.request("continue", {"threadId": 1})
        self.finish(0)

    def test_stop_on_entry(self):
        self.launch(stopOnEntry=True)
        self.stopped("entry")
        self.assertEqual(self.frames(), [("(main program)", 1)])
        self.assertEqual(self.client.output("stdout"), "")
        self.client.request("next", {"threadId": 1})
        self.stopped("step")
        self.assertEqual(self.frames(), [("(main program)", 2)])
        self.client.request("continue", {"threadId": 1})
        self.stopped("exception")
        self.client.request("continue", {"threadId": 1})
        self.finish(0)

    def test_a_quit_signal_ends_a_stopped_run(self):
        self.launch([{"line": 8}])
        self.stopped("breakpoint")
        self.client.proc.send_signal(signal.SIGTERM)
        self.finish(2)

    def test_pause_and_step_in(self):
        c = self.client
        with open(self.program, "w") as f:
            f.write("sub tick(k)\n  k = k + 1\nend sub\nn = 0\nwhile 1\n  n = n + 1\n  tick(n)\nwend\n")
        self.launch()
        self.assertTrue(c.request("pause", {"threadId": 1})["success"])
        self.stopped("pause")
        for _ in range(4):
            c.request("stepIn", {"threadId": 1})
            self.stopped("step")
            if self.frames()[0][0] == "tick":
                break
        self.assertEqual(self.frames()[0], ("tick", 2))
        self.assertTrue(c.request("disconnect")["success"])
        self.assertEqual(c.proc.wait(timeout=TIMEOUT), 2)


class PlainWalkSession(Session):
    """The same sessions under the tree walker: both evaluators enter statements alike."""
    ENV = dict(ENV, KORVO_EVAL="plain")


class BadInput(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.program = os.path.join(self.dir, "p.korvo")
        with open(self.program, "w") as f:
            f.write('print "fine"\n')
        self.client = Client(self.dir)

    def tearDown(self):
        self.client.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_errors_are_answers(self):
        c = self.client
        self.assertTrue(c.request("initialize", {"adapterID": "korvo"})["success"])
        for raw in [b"{not json", b"[1, 2]", b'{"seq": 5, "type": "event"}', b'{"type": "request", "command": 7}']:
            c.send_raw(raw)
            answer = c.message()
            self.assertEqual((answer["type"], answer["success"]), ("response", False), raw)
            self.assertTrue(answer["message"])
        cases = [
            ("frobnicate", {}, "unknown request"),
            ("stackTrace", {"threadId": 1}, "not running"),
            ("configurationDone", None, "launch first"),
            ("launch", {"program": os.path.join(self.dir, "absent.korvo")}, "no such program"),
            ("setBreakpoints", {"source": {"path": os.path.join(self.dir, "absent.korvo")},
                                "breakpoints": [{"line": 1}]}, "no such file"),
            ("setBreakpoints", {"source": {"path": self.program}, "breakpoints": [{"line": "one"}]}, "line"),
            ("setBreakpoints", 5, "bad arguments"),
            ("launch", {"program": 5}, "needs a program"),
            ("attach", {}, "not supported"),
        ]
        for command, args, words in cases:
            answer = c.request(command, args)
            self.assertFalse(answer["success"], command)
            self.assertIn(words, answer["message"], command)
        # Still serving: a real launch runs the program to its end.
        self.assertTrue(c.request("launch", {"program": self.program})["success"])
        self.assertTrue(c.request("configurationDone")["success"])
        self.assertEqual(c.event("exited")["body"]["exitCode"], 0)
        self.assertFalse(c.request("continue", {"threadId": 1})["success"])
        self.assertIn("fine", c.output("stdout"))
        self.assertTrue(c.request("disconnect")["success"])
        self.assertEqual(c.proc.wait(timeout=TIMEOUT), 0)

    def test_client_going_away_ends_the_run(self):
        with open(self.program, "w") as f:
            f.write("while 1\n  n = n + 1\nwend\n")
        c = self.client
        c.request("initialize", {})
        c.request("launch", {"program": self.program})
        c.request("configurationDone")
        c.proc.stdin.close()
        self.assertEqual(c.proc.wait(timeout=TIMEOUT), 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
