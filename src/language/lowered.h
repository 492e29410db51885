// A trial of the lowered evaluator: statements and routine bodies turned once
// into an instruction array, run by one loop with an explicit frame stack.
// Off unless KORVO_EVAL names a dispatch ("switch" or "threaded"); what it
// cannot lower it leaves to the tree walker.
#pragma once
struct Node;
struct Symbol;

// 0: off, 1: one dispatch loop with computed goto, 2: threaded handlers.
extern const int loweredMode;

// Run a top-level statement lowered; false when it was not (the tree walker
// runs it then).
bool runLowered(Node* statement);
// Run the body of s, whose frame is entered, lowered; false when it was not.
bool runLoweredBody(Symbol* s);
