/*
 * Keeps copies of the program's arguments in a fixed table.
 */
#include "runtime/arguments.h"

#include "runtime/diagnostics.h"

char* cmdArgv[CMD_ARGS + 2];
int cmdArgc = 0;

void keepArgument(const char* arg) {
    if (cmdArgc < CMD_ARGS) cmdArgv[cmdArgc++] = eCopyString(arg);
}
