// Parse-tree node constructors and release.
#include "language/nodes.h"
#include "language/lowered.h"

#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "runtime/diagnostics.h"

// Allocates parse-tree nodes, releases whole trees and holds the printable name of each opcode.
// The typed constructors take a blank node from opNode and then set one member of its value union.
// A node has no tag for that member other than op, and freeNode goes by op alone when it decides
// whether value holds a text to free. The name table is indexed by opcode, so its order must match
// the Opcode enum: entry 69 is OpSub.
const char* const opcodeName[OP_COUNT] = {
    "Undefined",      "OpAdd",          "OpAnd",           "OpArgList",         "OpArrayGet",
    "OpArrayPtr",     "OpArraySet",     "OpAssign",        "OpBuiltin",         "OpBuiltinCall",
    "OpCase",         "OpCaseCmp",      "OpCaseElse",      "OpCaseRange",       "OpCaseSelect",
    "OpClassMethod",  "OpClassMethodCall", "OpClose",      "OpCmp",             "OpComma",
    "OpConcat",       "OpConstGet",     "OpConstSet",      "OpContinue",        "OpDelete",
    "OpDestroy",      "OpDiv",          "OpDo",            "OpEnd",             "OpErase",
    "OpExitDo",       "OpExitFor",      "OpExitRoutine",   "OpExitWhile",       "OpFloat",
    "OpFor",          "OpForEach",      "OpForStep",       "OpFunction",        "OpFunctionCall",
    "OpIDiv",         "OpIf",           "OpIfTrue",        "OpIn",              "OpInitArray",
    "OpInput",        "OpInt",          "OpInv",           "OpLineInput",       "OpMethod",
    "OpMethodCall",   "OpMod",          "OpMul",           "OpNegate",          "OpNew",
    "OpNewTmp",       "OpNoOp",         "OpNot",           "OpOpen",            "OpOr",
    "OpOrBits",       "OpPower",        "OpPrint",         "OpPrintValue",      "OpReturnValue",
    "OpReturnSetValue", "OpShl",        "OpShr",           "OpString",          "OpSub",
    "OpUndefined",    "OpVar",          "OpWhile",         "OpXor"};

Node* opNode(int op, Node* left, Node* right) {
    // The memory is not taken to be zeroed, so a field added to Node needs its starting value here
    // too.
    Node* n = (Node*)eMalloc(sizeof(Node));
    n->op = op;
    n->shape = 0;
    n->cells = 0;
    n->aux = 0;
    n->compute = nullptr;
    n->value.fValue = 0;
    // -1 means no source line; the profiler steps through OpComma nodes marked so to find a
    // routine's first statement.
    n->trace = -1;
    n->left = left;
    n->right = right;
    n->next = nullptr;
    return n;
}

Node* intNode(int op, int value, Node* left, Node* right) {
    Node* n = opNode(op, left, right);
    n->value.iValue = value;
    return n;
}

Node* floatNode(int op, Number value, Node* left, Node* right) {
    Node* n = opNode(op, left, right);
    n->value.fValue = value;
    return n;
}

Node* stringNode(int op, char* string, Node* left, Node* right) {
    Node* n = opNode(op, left, right);
    // The pointer is kept, not copied. For the opcodes listed in freeNode the node owns the text,
    // which must therefore be releasable with free and have no other owner.
    n->value.string = string;
    return n;
}

Node* symbolNode(int op, Symbol* symbol, Node* left, Node* right) {
    Node* n = opNode(op, left, right);
    // The symbol is only borrowed: freeNode leaves it alone.
    n->value.symbol = symbol;
    return n;
}

// Iterative, so a statement chain or expression of any depth cannot exhaust
// the C stack; a compound assignment to an array element shares its index
// list between the read and the write, so each node is released only once.
void freeNode(Node* node) {
    if (!node) return;
    std::vector<Node*> pending{node};
    std::unordered_set<Node*> seen;
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        if (!seen.insert(n).second) continue;
        // Only left and right are followed; a node reachable solely through next is not released.
        if (n->left) pending.push_back(n->left);
        if (n->right) pending.push_back(n->right);
    }
    // Freeing waits until the walk is over, because a shared node may still be pending and its
    // address must stay unique in seen.
    for (Node* n : seen) {
        forgetLowered(n);
        // These carry a text of their own: a literal or a member name.
        switch (n->op) {
        case OpString: case OpMethod: case OpMethodCall: case OpClassMethod: case OpClassMethodCall:
            free(n->value.string);
            break;
        }
        free(n);
    }
}
