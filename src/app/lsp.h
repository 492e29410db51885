// korvrt --lsp: a Language Server Protocol server on standard input and output.
#pragma once
#include <optional>
#include <string>

#include "app/check.h"

// Serves until the client's exit notification or the end of standard input;
// returns the process exit status.
int lspMain();

// checkProgram of path (of text, read under that name, when given) in a child
// process, since the front end checks once per process; none when the child
// fails or takes too long. prepare: the interpreter's tables are made there
// first (a process that has not made them, and will make them itself later).
std::optional<CheckResult> checkInChild(const std::string& path, const std::string* text, bool prepare);
