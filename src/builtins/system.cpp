// Command line, environment, shell, stop and stack dump builtins.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "runtime/arguments.h"
#include "runtime/diagnostics.h"

namespace {

// The text of an argument slot; "" for an empty slot or one outside the list.
const char* argumentSlot(int n) {
    if (n < 0 || n >= CMD_ARGS || !cmdArgv[n]) return "";
    return cmdArgv[n];
}

} // namespace

void basArgument() {
    if (argCount >= 1) pushString(argumentSlot(popInt()));
    else pushNumber(cmdArgc);
}

void basArgc() { pushNumber(cmdArgc); }

void basArgv() { pushString(argumentSlot(popInt())); }

void basCommand() {
    if (argCount < 1) {
        pushNumber(cmdArgc);
        return;
    }
    int n = popInt();
    pushString(n >= 1 && n <= cmdArgc ? argumentSlot(n - 1) : "");
}

void basSetEnv() {
    std::string value = popText();
    std::string name = popText();
    pushNumber(setenv(name.c_str(), value.c_str(), 1) == 0 ? 0 : -1);
}

void basGetEnv() {
    const char* value = getenv(popText().c_str());
    pushString(value ? value : "");
}

void basShell() {
    std::string command = popText();
    // The command writes to the same terminal: what we printed comes first.
    fflush(programOut);
    fflush(stderr);
#ifndef __EMSCRIPTEN__
    if (system(command.c_str()) == -1) {
        // The shell could not be started; the result stays 0 all the same.
    }
#else
    // A web page has no shell (and the same build run by node must not
    // reach the host's): the command is not run.
    (void)command;
#endif
    pushNumber(0);
}

void basStop() {
    debug = 1;
    statementAttention = 1;
    error_type = 2;
    snprintf(error_description, sizeof error_description, "%s", "stop encountered");
    enterDebugger();
    // The program continues: the stop is over.
    if (error_type == 2) error_type = 0;
    pushNumber(0);
}

void basPrintStack() {
    printStack();
    pushNumber(0);
}
