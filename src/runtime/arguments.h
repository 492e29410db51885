// The program's own arguments, as start-up keeps them for argc/argv.
#pragma once

constexpr int CMD_ARGS = 32;
// Room for the kept arguments, the program name stored one past them and the
// extra entry the reshaping of a bound run needs.
extern char* cmdArgv[CMD_ARGS + 2];
extern int cmdArgc;

// Keep an argument for the program (beyond the table's room it is dropped).
void keepArgument(const char* arg);
