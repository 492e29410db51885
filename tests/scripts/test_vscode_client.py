#!/usr/bin/env python3
"""The VS Code extension's entry point, run by node against stand-ins for the
vscode module and the language client: it starts `korvrt --lsp` (or the
configured runtime) for Korvo documents, and a copy without the packaged
client still loads.

argv[1] = path of korvrt (unused), argv[2] = source directory.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SRC = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "."
EXTENSION = os.path.join(SRC, "editors", "vscode")

VSCODE = """
class DebugAdapterExecutable { constructor(command, args) { this.command = command; this.args = args; } }
module.exports = { workspace: { getConfiguration: (section) => ({
    get: (key) => (process.env.RUNTIME && section === "korvo" && key === "runtimePath") ? process.env.RUNTIME : undefined
}) }, DebugAdapterExecutable, debug: { registerDebugAdapterDescriptorFactory: (type, factory) => {
    global.adapter = { type, descriptor: factory.createDebugAdapterDescriptor({}) };
    return { dispose() {} };
} } };
"""
CLIENT = """
class LanguageClient {
    constructor(id, name, server, options) { global.made = { id, name, server, options }; }
    start() { global.made.started = true; return Promise.resolve(); }
    stop() { return Promise.resolve(); }
    dispose() {}
}
module.exports = { LanguageClient };
"""
DRIVER = """
const ext = require(process.argv[2]);
const context = { subscriptions: [] };
Promise.resolve(ext.activate(context)).then(() => {
    console.log(JSON.stringify({ made: global.made || null, adapter: global.adapter || null,
                                 subscriptions: context.subscriptions.length }));
});
"""


@unittest.skipUnless(shutil.which("node"), "node is not installed")
class Extension(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-vscode-")
        self.ext = os.path.join(self.dir, "extension")
        shutil.copytree(EXTENSION, self.ext)
        modules = os.path.join(self.ext, "node_modules")
        os.makedirs(os.path.join(modules, "vscode"))
        with open(os.path.join(modules, "vscode", "index.js"), "w") as f:
            f.write(VSCODE)
        with open(os.path.join(self.dir, "driver.js"), "w") as f:
            f.write(DRIVER)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def activate(self, runtime=None):
        env = dict(os.environ)
        if runtime:
            env["RUNTIME"] = runtime
        with open(os.path.join(self.ext, "package.json")) as f:
            main = json.load(f)["main"]
        out = subprocess.run(["node", os.path.join(self.dir, "driver.js"), os.path.join(self.ext, main)],
                             env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        return json.loads(out.stdout)

    def add_client(self):
        path = os.path.join(self.ext, "node_modules", "vscode-languageclient")
        os.makedirs(path)
        with open(os.path.join(path, "node.js"), "w") as f:
            f.write(CLIENT)

    def test_starts_the_language_server(self):
        self.add_client()
        got = self.activate()
        made = got["made"]
        self.assertEqual(made["server"]["run"], {"command": "korvrt", "args": ["--lsp"]})
        self.assertEqual(made["server"]["debug"], made["server"]["run"])
        self.assertIn({"scheme": "file", "language": "korvo"}, made["options"]["documentSelector"])
        self.assertTrue(made["started"])
        self.assertEqual(got["subscriptions"], 2)
        self.assertEqual(self.activate("/opt/korvo/korvrt")["made"]["server"]["run"]["command"], "/opt/korvo/korvrt")

    def test_package_names_what_it_needs(self):
        with open(os.path.join(EXTENSION, "package.json")) as f:
            package = json.load(f)
        self.assertEqual(package["activationEvents"], ["onLanguage:korvo", "onDebugResolve:korvo"])
        debugger = package["contributes"]["debuggers"][0]
        self.assertEqual((debugger["type"], debugger["initialConfigurations"][0]["type"]), ("korvo", "korvo"))
        self.assertIn("program", debugger["configurationAttributes"]["launch"]["required"])
        self.assertIn({"language": "korvo"}, package["contributes"]["breakpoints"])
        self.assertIn("vscode-languageclient", package["dependencies"])
        self.assertIn("korvo.runtimePath", package["contributes"]["configuration"]["properties"])
        self.assertEqual(package["contributes"]["languages"][0]["id"], "korvo")

    def test_the_debugger_runs_the_adapter(self):
        adapter = self.activate()["adapter"]
        self.assertEqual(adapter, {"type": "korvo", "descriptor": {"command": "korvrt", "args": ["--dap"]}})
        self.assertEqual(self.activate("/opt/korvo/korvrt")["adapter"]["descriptor"]["command"], "/opt/korvo/korvrt")

    def test_a_copy_without_the_client_still_loads(self):
        got = self.activate()
        self.assertEqual((got["made"], got["subscriptions"]), (None, 1))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
