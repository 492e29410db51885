// The builtin table and its registration.
#pragma once
#include "runtime/symbol.h"

struct BuiltinEntry {
    const char* name;
    BuiltinRoutine routine;
    int args;
    int optargs;
};

extern const BuiltinEntry builtin[];
extern int argCount; // arguments of the builtin call in progress

void initBuiltins();
void addBuiltin(const char* name, BuiltinRoutine routine, int args, int optargs);
void notYet(const char* name);
