// Variable load and store: every variable access goes through these.
#pragma once
#include "runtime/value.h"

struct Symbol;

// Push a reference to the variable's cell.
void getVar(Symbol* s);
// Pop the top value into the variable (through a by-reference parameter).
void setVar(Symbol* s);
// Pop the top value into cell index, or into its target if it is a reference.
void setStack(int index);
// Store of a function's result.
void setReturn();

// Direct number access for loop variables, without a trip over the stack.
void setVarNumber(Symbol* s, Number n);
Number getVarNumber(Symbol* s);
