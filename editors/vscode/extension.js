// The Korvo extension: highlighting comes from the grammar; this starts the
// language server, `korvrt --lsp`, for .korvo files, and runs programs under
// the debug adapter, `korvrt --dap`.
const vscode = require("vscode");

let client;

function runtimePath() {
    return vscode.workspace.getConfiguration("korvo").get("runtimePath") || "korvrt";
}

function activate(context) {
    // The debugger needs nothing packaged: the runtime is the adapter.
    context.subscriptions.push(
        vscode.debug.registerDebugAdapterDescriptorFactory("korvo", {
            createDebugAdapterDescriptor: () => new vscode.DebugAdapterExecutable(runtimePath(), ["--dap"]),
        })
    );
    let languageClient;
    try {
        languageClient = require("vscode-languageclient/node");
    } catch (e) {
        // A copy of the files without the packaged client highlights and debugs only.
        return;
    }
    const server = { command: runtimePath(), args: ["--lsp"] };
    client = new languageClient.LanguageClient(
        "korvo",
        "Korvo",
        { run: server, debug: server },
        { documentSelector: [{ scheme: "file", language: "korvo" }, { scheme: "untitled", language: "korvo" }] }
    );
    context.subscriptions.push(client);
    return client.start();
}

function deactivate() {
    return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
