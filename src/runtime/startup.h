// Start-up: command line, program location, parse and run.
#pragma once

constexpr int CMD_ARGS = 32;
extern char* cmdArgv[CMD_ARGS + 2];
extern int cmdArgc;

int interpret(int argc, char** argv);
long findBind(const char* title);
int fileExist(const char* name);
