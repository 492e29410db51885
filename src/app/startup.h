// Start-up: command line, program location, parse and run.
#pragma once

#include "runtime/arguments.h"

// Engine, DATA and memory banks as a run starts them: 0, or the engine's error number.
int startEngine(int audio, int socket, int defaults);
// Parser stacks, scopes and the one symbol table (keywords, builtins, constants).
void prepareInterpreter();
// Parse what the reader holds, running it as it goes, then any deferred code.
void parseProgram();
int interpret(int argc, char** argv);
long findBind(const char* title);
int fileExist(const char* name);
// The last six characters of the name are the runtime's own name.
bool namedLikeRuntime(const char* title);
