// Variable load and store: every variable access goes through these.
#pragma once
#include "language/eval.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

// Push a reference to the variable's cell.
inline void getVar(Symbol* s) { copyStackItem(varStackPos(s)); }

// The cell a store into cell index writes: the cell itself, or the variable
// a reference in it stands for.
[[gnu::always_inline]] inline Variant* storeCell(int index) {
    Variant* d = &stack[index];
    return d->datatype == DATA_REF ? d->value.ref : d;
}

// A number stored into a cell, releasing what it held.
[[gnu::always_inline]] inline void storeNumber(Variant* dst, Number n) {
    clearVariant(dst);
    dst->datatype = DATA_NUMBER;
    dst->value.number = n;
}

// Pop the top value into cell index, or into its target if it is a reference.
void setStackFull(int index);
inline void setStack(int index) {
    // A number on top, the common case.
    if ((unsigned)index < (unsigned)STACK_CELLS && tos > 0) {
        Variant* top = &stack[tos];
        Variant* v = top->datatype == DATA_REF ? top->value.ref : top;
        if (v->datatype == DATA_NUMBER) {
            Number n = v->value.number;
            Variant* dst = storeCell(index);
            top->datatype = DATA_UNDEFINED;
            tos--;
            storeNumber(dst, n);
            return;
        }
    }
    setStackFull(index);
}
// Pop the top value into the variable (through a by-reference parameter).
inline void setVar(Symbol* s) { setStack(varStackPos(s)); }
// Store of a function's result.
inline void setReturn() { setStack(localstart - 1); }

// Direct number access for loop variables, without a trip over the stack,
// by the variable's cell index (varStackPos).
inline void setCellNumber(int index, Number n) { storeNumber(storeCell(index), n); }
// The variable read and popped as a number.
inline Number getCellNumber(int index) {
    // Reading pushes a reference: only with room for it is the shortcut the same.
    if (!plainEvaluation && (unsigned)index < (unsigned)STACK_CELLS && tos < stackMax && index != tos + 1) {
        Variant* v = storeCell(index);
        if (v->datatype == DATA_NUMBER) return v->value.number;
    }
    copyStackItem(index);
    return popNumber();
}
inline void setVarNumber(Symbol* s, Number n) { setCellNumber(varStackPos(s), n); }
inline Number getVarNumber(Symbol* s) { return getCellNumber(varStackPos(s)); }
