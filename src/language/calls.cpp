/*
 * Runs calls of program routines, builtins and methods from the syntax tree. A call evaluates its
 * arguments onto the value stack, with a list for temporary objects opened first and closed
 * afterwards, and ends with one value above where it began, dropped again when the call is a
 * statement. callInFull builds a frame and hands it to runRoutineBody; the builtin and method
 * paths instead note the stack height as mark, set argCount from it and let settle put the result
 * right.
 */
#include "language/calls.h"

#include <cstdlib>

#include "builtins/registry.h"
#include "language/arrays.h"
#include "language/classes.h"
#include "language/eval.h"
#include "language/nodes.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

namespace {

void dropTo(int mark) {
    while (tos > mark) dropTos();
}

// Leave exactly one result above mark, whatever the callee did: the top
// value if there is one, else the number 0.
void settle(int mark) {
    if (tos == mark + 1) return;
    if (tos > mark + 1) {
        // The value is moved: vacate empties its old cell so that dropTo does not free a text the
        // result still holds. With mark 10 and tos 13, cell 13 goes to 11 and 12 is dropped.
        Variant result = stack[tos];
        vacate(&stack[tos]);
        tos--;
        dropTo(mark);
        stack[++tos] = result;
        return;
    }
    while (tos < mark) pushNumber(0);
    pushNumber(0);
}

} // namespace

unsigned routineDefinitions = 1;

Variant countCells[COUNT_CELLS];

namespace {
const bool countCellsMade = [] {
    for (int i = 0; i < COUNT_CELLS; i++) {
        countCells[i].datatype = DATA_NUMBER;
        countCells[i].value.number = i;
    }
    return true;
}();
} // namespace

int listLength(const Node* n) {
    int count = 0;
    // The list a, b, c is two comma nodes ending in c: 1 + 1 + 1 = 3. A comma node whose trace is
    // not -1 ends the walk and counts as one value.
    while (n && n->op == OpComma && n->trace == -1) {
        if (n->left) count++;
        n = n->right;
    }
    return n ? count + 1 : count;
}

void callInFull(Node* node) {
    Symbol* s = node->value.symbol;
    bool statement = node->op == OpFunctionCall;
    int frameCells = frameCellsOf(s);
    int args = argumentCount(node);
    int need = 2 + (args > frameCells ? args : frameCells) + FRAME_MARGIN;
    if (tos + need > stackMax) {
        ePrintf(Runtime, "pushNumber: stack overflow");
        if (!statement) pushNumber(0);
        return;
    }
    // The result cell, then the argument count: the frame base (room checked).
    pushZero();
    pushZero();
    int base = tos;
    int callerStart = localstart;
    if (!pushCreateStack(0)) {
        releaseFrame(base, 0);
        if (statement) dropTos();
        return;
    }
    // Arguments are evaluated while currentScope and localstart are still the caller's; enterFrame
    // switches them afterwards.
    evalArgument(node->left);
    int passed = tos - base;
    if (s->forward) {
        ePrintf(Runtime, "%s has not been defined yet", s->name);
        // Its arguments are its whole frame: no second report about them.
        if (passed > frameCells) frameCells = passed;
    }
    if (oldScopeP >= MAX_OLD_SCOPES - 1) {
        ePrintf(Runtime, "stack oldScope overflow");
        clearCreateStack();
        // With 0 frame cells releaseFrame frees no array: those among the arguments belong to the
        // caller.
        releaseFrame(base, 0);
        if (statement) dropTos();
        return;
    }
    enterFrame(s, base, frameCells);
    runRoutineBody(s);
    leaveFrame(s, base, callerStart, frameCells);
    if (statement) dropTos();
}

bool beginBuiltin(bool statement) {
    if (pushCreateStack(0)) return true;
    if (!statement) pushNumber(0);
    return false;
}

void finishBuiltin(Symbol* s, int mark, bool statement) {
    if (!s || !s->builtin) {
        ePrintf(Runtime, "builtin pointer is null");
        dropTo(mark);
    } else {
        // Set right before the call, because evaluating the arguments may run other calls that set
        // argCount too.
        argCount = tos - mark;
        s->builtin();
    }
    clearCreateStack();
    // One result, the common case, needs no settling.
    if (tos != mark + 1) settle(mark);
    if (statement) dropTos();
}

void callBuiltin(Node* node) {
    bool statement = node->op == OpBuiltinCall;
    int mark = tos;
    if (!beginBuiltin(statement)) return;
    evalInner(node->left);
    finishBuiltin(node->value.symbol, mark, statement);
}

void callMethod(Node* node) {
    int op = node->op;
    bool statement = op == OpMethodCall || op == OpClassMethodCall;
    int mark = tos;
    if (!pushCreateStack(0)) {
        if (!statement) pushNumber(0);
        return;
    }
    int called = 0;
    switch (op) {
    case OpMethod:
    case OpMethodCall: {
        evalInner(node->left);
        Number handle = popNumber();
        // Only the arguments may lie above mark when argCount is taken, so leftovers of the handle
        // expression go first.
        dropTo(mark);
        evalInner(node->right);
        argCount = tos - mark;
        called = resolveMethod(handle, node->value.string);
        break;
    }
    case OpClassMethod:
    case OpClassMethodCall: {
        evalInner(node->right);
        argCount = tos - mark;
        me = 0;
        Symbol* klass = node->left ? node->left->value.symbol : nullptr;
        called = runMethod(klass ? klass->klass : 0, node->value.string);
        break;
    }
    default: { // OpNew, OpNewTmp
        evalInner(node->left);
        argCount = tos - mark;
        me = 0;
        called = runMethod(node->value.symbol ? node->value.symbol->klass : 0, "new");
        break;
    }
    }
    // Nothing was called: the arguments are still there and no result.
    if (!called) dropTo(mark);
    // Closed before keepTemporary runs, so that a new object joins the enclosing call's list and
    // not this one.
    clearCreateStack();
    settle(mark);
    // Owned by the enclosing call, which deletes it when it completes.
    if (op == OpNewTmp && (getStackType(tos) == DATA_NUMBER || getStackType(tos) == DATA_OBJECT))
        keepTemporary(getStackPointer(tos)->value.number);
    if (statement) dropTos();
}
