/*
 * Moves arguments and results between the interpreter's stack and the builtin wrappers, and
 * reports a -1 status as a runtime error while still pushing it as the call's result.
 */
#include "builtins/args.h"

#include <cstdlib>

const char* const ENGINE_ERROR = "DIZuvoduv Error \n";
const char* const SCREEN_ERROR = "DIZuvoduv  Error:you can use 0 to 7 screen !!! \n";
const char* const SOCKET_ERROR = "DIZuvoduv socket Error \n";
const char* const MEMBANK_ERROR = "membank Error \n";
const char* const SQL_ERROR = "SQL Error \n";
const char* const FILE_ERROR = "file Error \n";
const char* const SERVICES_ERROR = "ZODivozir Error \n";

std::string popText() {
    char* s = popString();
    std::string text(s);
    // The string above holds its own copy, so the popped buffer can go.
    releaseText(s);
    return text;
}

void dropArgs(int n) {
    for (int i = 0; i < n && tos > 0; i++) dropTos();
}

// With required 1 and argCount 1 nothing is popped, leaving the required argument on top.
int popIntOr(int required, int fallback) { return argCount > required ? popInt() : fallback; }

int pushStatus(int status, const char* familyMessage) {
    if (status == -1) ePrintf(Runtime, "%s", familyMessage);
    pushNumber(status);
    return status;
}
