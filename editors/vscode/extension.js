// The Korvo extension: highlighting comes from the grammar; this starts the
// language server, `korvrt --lsp`, for .korvo files.
const vscode = require("vscode");

let client;

function activate(context) {
    let languageClient;
    try {
        languageClient = require("vscode-languageclient/node");
    } catch (e) {
        // A copy of the files without the packaged client highlights only.
        return;
    }
    const runtime = vscode.workspace.getConfiguration("korvo").get("runtimePath") || "korvrt";
    const server = { command: runtime, args: ["--lsp"] };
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
