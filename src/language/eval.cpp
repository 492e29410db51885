// Placeholder until the evaluator lands: reports every node it is given.
#include "language/eval.h"

#include "language/nodes.h"
#include "runtime/diagnostics.h"

Node* deferredCode = nullptr;

void eval(Node* node) {
    if (node) ePrintf(Runtime, "Unknown Opcode: %d", node->op);
}
