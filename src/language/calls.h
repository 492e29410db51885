// Calls of program routines (frames on the value stack) and of builtins.
#pragma once
#include "language/arrays.h"
#include "language/classes.h"
#include "language/eval.h"
#include "language/nodes.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

// OpBuiltin (result stays) and OpBuiltinCall (result dropped).
void callBuiltin(Node* node);
// The method and object-creation opcodes, through the object layer.
void callMethod(Node* node);

// Routine definitions made so far: what is worked out about a body holds
// for one count.
extern unsigned routineDefinitions;

// ---- the frame of a routine call ----
//
// A frame on the value stack: the result cell, the cell of the argument
// count (the frame base), the arguments, then the routine's other cells.

// Cells a new frame keeps free above itself for the temporaries of its body,
// so that a recursion that fills the stack stops at a call, with its report.
constexpr int FRAME_MARGIN = 16;

// Number of values an argument list pushes.
int listLength(const Node* n);

// The number of values a call's argument list pushes, worked out once.
inline int argumentCount(Node* node) {
    if (node->aux) return node->aux - 1;
    int args = listLength(node->left);
    if (args < 0xFFFF) node->aux = (uint16_t)(args + 1);
    return args;
}

inline int frameCellsOf(const Symbol* s) { return s->locals + s->optargs; }

// Whether a call of s with that many arguments opens its frame without a
// report: room on every stack, and a body defined.
[[gnu::always_inline]] inline bool frameOpens(const Symbol* s, int args) {
    int frameCells = frameCellsOf(s);
    int need = 2 + (args > frameCells ? args : frameCells) + FRAME_MARGIN;
    return tos + need <= stackMax && createTos < CREATE_STACK_SIZE - 1 && oldScopeP < MAX_OLD_SCOPES - 1 &&
           !s->forward;
}

inline void pushZero() { setZero(&stack[++tos]); }

// The result cell and the count cell, and the call's frame of temporaries;
// returns the frame base. Only after frameOpens.
[[gnu::always_inline]] inline int openFrame() {
    pushZero();
    pushZero();
    createStack[++createTos] = 0;
    return tos;
}

// The cells of the argument counts most calls have, made once: copied, they
// spare the FPU's slow store of an 80-bit number.
constexpr int COUNT_CELLS = 16;
extern Variant countCells[COUNT_CELLS];

// After the arguments: their count, then the routine's scope and frame
// current with its remaining cells 0 (cells: the frame's size, when not the
// routine's own).
[[gnu::always_inline]] inline void enterFrame(Symbol* s, int base, int cells = -1) {
    int frameCells = cells < 0 ? frameCellsOf(s) : cells;
    int passed = tos - base;
    if ((unsigned)passed < (unsigned)COUNT_CELLS) {
        stack[base] = countCells[passed];
    } else {
        stack[base].datatype = DATA_NUMBER;
        stack[base].value.number = passed;
    }
    // Calls made by the arguments have given the scope table back as it was.
    oldScope[++oldScopeP] = currentScope;
    currentScope = s;
    while (tos - base < frameCells) pushZero();
    localstart = base;
}

// Pop a frame down to its result cell: arrays that a Dim of this call made
// are released with it; passed arrays belong to the caller.
inline void releaseFrame(int base, int frameCells) {
    for (int i = tos; i > base; i--) {
        Variant* c = &stack[i];
        if (c->datatype == DATA_ARRAY) {
            if (i <= base + frameCells && c->value.array && c->value.array->owner == base) freeArray(c->value.array);
        } else if (c->datatype == DATA_STRING) {
            free(c->value.string);
            vacate(c);
        }
        c->datatype = DATA_UNDEFINED;
    }
    if (tos >= base) clearVariant(&stack[base]);
    // Whatever popped into the frame also took the result cell: give it back.
    for (int i = tos + 1; i < base; i++) {
        clearVariant(&stack[i]);
        setZero(&stack[i]);
    }
    tos = base - 1;
}

// releaseFrame of a frame that holds only numbers.
inline void releaseNumbers(int base) {
    for (Variant *c = &stack[base + 1], *last = &stack[tos]; c <= last; c++) c->datatype = DATA_UNDEFINED;
    vacate(&stack[base]);
    tos = base - 1;
}

// How leaveFrame releases the frame's cells: any of them, only numbers and
// references, or none left to release (the caller has left them Undefined).
enum { RELEASE_ANY = 0, RELEASE_NUMBERS = 1, RELEASED = 2 };

// After the body: the caller's scope and frame back, the result on top.
template <int CELLS = RELEASE_ANY>
[[gnu::always_inline]] inline void leaveFrame(Symbol* s, int base, int callerStart, int cells = -1) {
    int frameCells = cells < 0 ? frameCellsOf(s) : cells;
    exitRoutineFlag = 0;
    currentScope = oldScope[oldScopeP--];
    clearCreateStack();
    if (__builtin_expect(tos != base + frameCells, 0)) {
        if (tos < base + frameCells)
            ePrintf(Runtime, "callFunction: %s(): stack underflow", s->name);
        else
            ePrintf(Runtime, "callFunction: %s(): garbage on stack", s->name);
    }
    if constexpr (CELLS == RELEASED) {
        vacate(&stack[base]);
        tos = base - 1;
    } else if constexpr (CELLS == RELEASE_NUMBERS) {
        releaseNumbers(base);
    } else {
        releaseFrame(base, frameCells);
    }
    localstart = callerStart;
}

// A builtin's call in two parts, around its arguments: its frame of
// temporaries (false, with the result of an expression pushed, when it cannot
// open), then the call of the arguments above mark, its result settled as the
// one value left (and dropped for a statement).
bool beginBuiltin(bool statement);
void finishBuiltin(Symbol* s, int mark, bool statement);

// The tree walker's call of a routine (OpFunction, OpFunctionCall), with
// every case and its reports: the result (0 after a report) is left on top
// of an OpFunction.
void callInFull(Node* node);
