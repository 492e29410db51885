// korvrt --lsp: a Language Server Protocol server on standard input and output.
#pragma once

// Serves until the client's exit notification or the end of standard input;
// returns the process exit status.
int lspMain();
