// Predefined constants registered before the program is parsed.
#pragma once

void initConsts();
void addConst(const char* name, int value);
void addStrConst(const char* name, const char* value);
