// Predefined constants registered before the program is parsed.
#pragma once

void initConsts();
void addConst(const char* name, int value);
void addStrConst(const char* name, const char* value);
// A constant holding the handle of a new object of that class for a native
// pointer (0 when the object could not be made).
void addConstPtr(const char* name, int classIndex, int pointer);
