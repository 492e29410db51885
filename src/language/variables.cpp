/*
 * Completes the stores that the inline setStack passes on: text, objects, a cell index out of
 * range or an empty stack.
 */
#include "language/variables.h"

#include <cstdlib>

#include "runtime/diagnostics.h"

void setStackFull(int index) {
    if (index < 0 || index >= STACK_CELLS) {
        ePrintf(Runtime, "setStack: stack error");
        // The value has nowhere to go; keep the stack balanced.
        dropTos();
        return;
    }
    Variant* dst = storeCell(index);
    int type = getStackType(tos);
    if (tos <= 0) type = DATA_UNDEFINED;
    switch (type) {
    case DATA_STRING: {
        size_t length;
        // Popped before the cell is cleared, since the top may be a reference to this same
        // variable and clearing first would destroy the text.
        char* text = popStringMeasured(&length);
        clearVariant(dst);
        setText(dst, text, length);
        break;
    }
    case DATA_NUMBER:
    case DATA_OBJECT: {
        Number n = popNumber();
        clearVariant(dst);
        dst->datatype = type;
        dst->value.number = n;
        break;
    }
    default:
        ePrintf(Runtime, "setStack: can't fetch %s", datumName(dst->datatype));
        dropTos();
        break;
    }
}
