// The lowered evaluator: statements, loops and routine bodies turned once
// into an instruction array, run by one loop with an explicit frame stack.
// Off under KORVO_EVAL=plain; what it cannot lower it leaves to the tree
// walker.
#pragma once
struct Node;
struct Symbol;

// Set once at start-up: on unless KORVO_EVAL=plain.
extern bool loweredEvaluation;

// Run a top-level statement lowered; false when it was not (the tree walker
// runs it then).
bool runLowered(Node* statement);
// Run a loop the tree walker has entered (its line, its level) lowered;
// false when it was not.
bool runLoweredLoop(Node* loop);
// A node freed: its lowered code, if any, goes too.
void forgetLowered(const Node* node);
// Run the body of s, whose frame is entered, lowered; false when it was not.
bool runLoweredBody(Symbol* s);
// After a run abandoned in the middle (a harness that turns End into a jump
// back to itself): no frame or loop record of it is left.
void restartLowered();
