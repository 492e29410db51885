/*
 * Implements the arrays of the interpreted language on its value stack. At parse time a Dim gets a
 * symbol with a stack cell; at run time the create functions hang an Array record on that cell,
 * and element access fetches it through getArray, then turns the popped index list into a position
 * (static) or a text key (dynamic). Operands come off the stack in a fixed order: index count,
 * indexes from the first on, then any value to store. Static elements are handed out as pointers,
 * which is why a repeated Dim parks the old storage in a shared list until releaseRetiredArrays.
 */
#include "language/arrays.h"

#include <sys/mman.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "language/keytree.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"

namespace {

struct RetiredStorage {
    int isDynamic;
    int count;
    void* storage;
};

std::vector<RetiredStorage> retired;

void freeItems(Variant* item, int count) {
    if (!item) return;
    for (int i = 0; i < count; i++) clearVariant(&item[i]);
    free(item);
}

// Element storage; a large array asks for huge pages, so that walking it
// with a long stride does not miss the address translation at every step.
Variant* allocateItems(size_t count) {
    const size_t huge = 2u << 20;
    size_t bytes = sizeof(Variant) * count;
    // Only blocks of 8 MB or more ask for huge pages of 2 MB. aligned_alloc wants a multiple of
    // the alignment, so 9 MB is rounded up to 10 MB. madvise is a hint, hence its result is
    // ignored; if the aligned request fails, eMalloc serves the block.
    if (bytes >= 4 * huge) {
        size_t rounded = (bytes + huge - 1) / huge * huge;
        void* p = aligned_alloc(huge, rounded);
        if (p) {
            madvise(p, rounded, MADV_HUGEPAGE);
            return (Variant*)p;
        }
    }
    return (Variant*)eMalloc(bytes);
}

// The cell of an array symbol: locals live in the running frame.
Variant* arrayCell(Symbol* s) { return &stack[varStackPos(s)]; }

// Pop n values that can no longer be used (after a report).
void dropValues(int n) {
    for (int i = 0; i < n && tos > 0; i++) dropTos();
}

// The array a Dim writes into: the record already in the cell is reused, so
// callers sharing it (an array passed to a routine) keep a valid pointer;
// its old elements wait until no reference to them can remain.
Array* arrayForDim(Symbol* s) {
    Variant* cell = arrayCell(s);
    // On reuse only the storage is swapped out: the owner stays the frame that first made the
    // record, even when a called routine runs the Dim. The caller must set the bounds and counts
    // afresh, as the old ones are still there.
    if (cell->datatype == DATA_ARRAY && cell->value.array) {
        Array* a = cell->value.array;
        if (a->isDynamic)
            retired.push_back({1, a->lower[0], a->data.keys});
        else
            retired.push_back({0, a->elements, a->data.item});
        retiredArraysWaiting = true;
        statementAttention = 1;
        a->data.item = nullptr;
        return a;
    }
    Array* a = (Array*)eMalloc(sizeof(Array));
    memset(a, 0, sizeof(Array));
    a->owner = s->scope ? localstart : 0;
    clearVariant(cell);
    cell->datatype = DATA_ARRAY;
    cell->value.array = a;
    return a;
}

// Append one index's text form to the key without allocating.
int appendKeyPart(char* key, int len, bool first, bool* reported) {
    char part[NUMBER_TEXT_SIZE];
    const char* text = "";
    Variant* v = getStackPointer(tos);
    // Indexes 1 and "a" make the key 1,a. A value that is neither text nor number adds an empty
    // part.
    if (v && v->datatype == DATA_STRING) {
        text = v->value.string;
    } else if (v && v->datatype == DATA_NUMBER) {
        formatNumber(part, sizeof part, v->value.number);
        text = part;
    }
    size_t need = strlen(text) + (first ? 0 : 1);
    // need counts the separating comma. With len 250 and a later index of 5 characters, 250 + 6
    // exceeds 255: this is reported once per key, and the copy below cuts the text at 255, leaving
    // the last byte for the terminator.
    if (len + need > (size_t)MAX_KEY_LENGTH) {
        if (!*reported) ePrintf(Runtime, "Array key exceeds 256 characters");
        *reported = true;
    }
    if (!first && len < MAX_KEY_LENGTH) key[len++] = ',';
    for (const char* p = text; *p && len < MAX_KEY_LENGTH; p++) key[len++] = *p;
    key[len] = 0;
    // text may point into the stack cell itself, so the cell is dropped only after the copy.
    dropTos();
    return len;
}

} // namespace

Symbol* createArraySymbol(const char* name, int args) {
    Symbol* s = findSymbol(name, currentScope);
    if (s) {
        if (s->symboltype == SYM_ARRAY) return s;
        ePrintf(Syntax, "%s is already defined as %s", name, symbolName(s->symboltype));
    }
    s = addSymbol(name, currentScope, SYM_ARRAY);
    if (args == 0) {
        s->args = 1;
        s->optargs = 4;
    } else {
        s->args = args;
    }
    if (currentScope) {
        currentScope->locals++;
        // Positions count from the frame base, and the new cell is the last of the locals +
        // optargs cells that enterFrame makes: with optargs 2 the first local gets 3.
        s->stackPos = currentScope->locals + currentScope->optargs;
        addChildSymbol(currentScope, s);
    } else {
        int cell = addGlobalToStack();
        clearVariant(&stack[cell]);
        // A global cell is an array from the start, with no record until its Dim runs; getArray
        // and arrayForDim both test for that null.
        stack[cell].datatype = DATA_ARRAY;
        stack[cell].value.array = nullptr;
        s->stackPos = cell;
    }
    return s;
}

// Pops the dimension count, then the lower and upper bound of each dimension. An existing array is
// touched only once all bounds are accepted, so a refused Dim leaves it as it was.
void createStaticArray(Symbol* s) {
    int n = numberToInt32(popNumber());
    if (n > MAX_ARRAY_DIMENSIONS || n < 1) {
        ePrintf(Runtime, "array %s has %d dimensions, maximum is %d", s->name, n, MAX_ARRAY_DIMENSIONS);
        if (n > 0) dropValues(2 * n);
        return;
    }
    int lower[MAX_ARRAY_DIMENSIONS], upper[MAX_ARRAY_DIMENSIONS];
    long long total = 1;
    bool ok = true;
    // The loop runs on after a bad dimension to take the remaining bounds off the stack.
    // Multiplying stops once the total is over the limit, so the worst product is 2^24 * 2^32 =
    // 2^56, which fits a long long.
    for (int d = 0; d < n; d++) {
        lower[d] = numberToInt32(popNumber());
        upper[d] = numberToInt32(popNumber());
        if (lower[d] > upper[d]) {
            ePrintf(Runtime, "index %d of array %s: lower index (%d) greater than upper(%d) index", d + 1, s->name,
                    lower[d], upper[d]);
            ok = false;
        } else if (ok) {
            total *= (long long)upper[d] - lower[d] + 1;
            if (total > MAX_ARRAY_ELEMENTS) ok = false;
        }
    }
    if (!ok) {
        if (total > MAX_ARRAY_ELEMENTS)
            ePrintf(Runtime, "array %s is too large (more than %lld elements)", s->name, MAX_ARRAY_ELEMENTS);
        return;
    }
    Array* a = arrayForDim(s);
    a->isDynamic = 0;
    a->indexes = n;
    a->elements = (int)total;
    // Each offset is the number of elements that one step of its index skips. For bounds 1 to 3
    // and 1 to 4 the total is 12, so the offsets are 12 / 3 = 4 and 4 / 4 = 1.
    int multiplier = (int)total;
    for (int d = 0; d < MAX_ARRAY_DIMENSIONS; d++) {
        if (d < n) {
            a->lower[d] = lower[d];
            a->upper[d] = upper[d];
            multiplier /= upper[d] - lower[d] + 1;
            a->offset[d] = multiplier;
        } else {
            a->lower[d] = a->upper[d] = a->offset[d] = 0;
        }
    }
    a->data.item = allocateItems((size_t)total);
    for (long long i = 0; i < total; i++) setZero(&a->data.item[i]);
}

void createDynamicArray(Symbol* s) {
    Array* a = arrayForDim(s);
    a->isDynamic = 1;
    a->indexes = 1;
    a->elements = 0;
    for (int d = 0; d < MAX_ARRAY_DIMENSIONS; d++) a->lower[d] = a->upper[d] = a->offset[d] = 0;
    a->upper[0] = DYNAMIC_INITIAL_CELLS;
    a->data.keys = newKeyTree();
}

Array* getArray(Symbol* s) {
    Variant* cell = arrayCell(s);
    if (cell->datatype == DATA_ARRAY && cell->value.array) return cell->value.array;
    // An array whose Dim has not run holds no record yet.
    int type = cell->datatype == DATA_ARRAY ? DATA_UNDEFINED : getStackType(varStackPos(s));
    ePrintf(Runtime, "getArray: %s is %s, not an Array", s->name, datumName(type));
    return nullptr;
}

int getStaticIndex(Array* array, Symbol* s) {
    int count = numberToInt32(popNumber());
    if (count != array->indexes) {
        ePrintf(Runtime, "getStaticIndex: array %s expects %d indexes, not %d", s->name, array->indexes, count);
        if (count > 0) dropValues(count);
        return -1;
    }
    long long position = 0;
    bool ok = true;
    // With bounds 1 to 3 and 1 to 4, element (2,3) is at (2 - 1) * 4 + (3 - 1) * 1 = 6. A bad
    // index does not end the loop, as the remaining ones must still be popped.
    for (int d = 0; d < count; d++) {
        int index = numberToInt32(popNumber());
        if (index > array->upper[d]) {
            ePrintf(Runtime, "getStaticIndex: index %d of array %s above upper bounds (%d>%d)", d + 1, s->name, index,
                    array->upper[d]);
            ok = false;
        } else if (index < array->lower[d]) {
            ePrintf(Runtime, "getStaticIndex: index %d of array %s under lower bounds (%d<%d)", d + 1, s->name, index,
                    array->lower[d]);
            ok = false;
        } else {
            position += (long long)(index - array->lower[d]) * array->offset[d];
        }
    }
    if (!ok || position < 0 || position >= array->elements) return -1;
    return (int)position;
}

int buildKey(Array*, Symbol* s, char* key) {
    int n = numberToInt32(popNumber());
    key[0] = 0;
    if (n == 0) {
        ePrintf(Runtime, "Array %s[]x expects at least 1 index, not 0", s->name);
        return 0;
    }
    if (n < 0) return 0;
    int len = 0;
    bool reported = false;
    for (int i = 0; i < n && tos > 0; i++) len = appendKeyPart(key, len, i == 0, &reported);
    return len;
}

int findKey(Array* array, Symbol*, const char* key) {
    int at = -1;
    findCell(array->data.keys, key, (int)strlen(key), &at);
    return at;
}

void resizeDynamicArray(Array* array) {
    // Only the figure grows; no memory is moved. Above INT_MAX / 2 it stays as it is, since
    // doubling would overflow.
    if (array->upper[0] <= INT_MAX / 2) array->upper[0] *= 2;
}

ArrayCell* insertDynamicCell(Array* array, const char* key, int length) {
    if (array->lower[0] >= array->upper[0] - 1) resizeDynamicArray(array);
    bool added;
    ArrayCell* cell = insertCell(array->data.keys, key, length, &added);
    if (added) array->lower[0]++;
    return cell;
}

void getDynamicValue(Array* array, Symbol* s) {
    char key[MAX_KEY_LENGTH + 1];
    int length = buildKey(array, s, key);
    ArrayCell* cell = findCell(array->data.keys, key, length, nullptr);
    if (!cell) {
        pushStringCopy("");
        return;
    }
    Variant* v = &cell->data;
    if (v->datatype == DATA_NUMBER) {
        pushNumber(v->value.number);
    } else if (v->datatype == DATA_STRING) {
        pushStringCopy(v->value.string);
    } else {
        ePrintf(Runtime, "getDynamicElement: Array %s[%s] is corrupt", s->name, key);
        pushStringCopy("");
    }
}

void setDynamicValue(Array* array, Symbol* s) {
    char key[MAX_KEY_LENGTH + 1];
    int length = buildKey(array, s, key);
    if (tos <= 0) {
        ePrintf(Runtime, "setDynamicValue: stack underflow");
        return;
    }
    // The index list is gone by now, so the value is on top. It is checked before the cell is
    // made; otherwise a refused value would leave an Undefined cell, which getDynamicValue reports
    // as corrupt.
    int type = getStackType(tos);
    if (type != DATA_NUMBER && type != DATA_STRING) {
        ePrintf(Runtime, "Can't assign %s to a Dynamic Array", datumName(type));
        dropTos();
        return;
    }
    Variant* v = &insertDynamicCell(array, key, length)->data;
    if (type == DATA_NUMBER) {
        Number n = popNumber();
        clearVariant(v);
        v->datatype = DATA_NUMBER;
        v->value.number = n;
    } else {
        size_t length;
        char* text = popStringMeasured(&length);
        clearVariant(v);
        setText(v, text, length);
    }
}

int getDynamicKey(Array* array, int index) {
    // index counts from 0 in key order, so inserting or erasing an earlier key shifts the ones
    // after it. When the result is 0, nothing is pushed.
    if (!array->isDynamic || index < 0 || index >= array->lower[0]) return 0;
    pushStringCopy(cellAt(array->data.keys, index)->key);
    return 1;
}

void getArrayElement(Symbol* s) {
    Array* a = getArray(s);
    if (!a) {
        dropValues(numberToInt32(popNumber()));
        pushNumber(0);
        return;
    }
    if (a->isDynamic) {
        getDynamicValue(a, s);
        return;
    }
    int at = getStaticIndex(a, s);
    if (at < 0) {
        pushNumber(0);
        return;
    }
    // A reference, so that an element passed to a routine is passed by reference.
    Variant* v = pushCell("copyStackItem: stack overflow");
    v->datatype = DATA_REF;
    v->value.ref = &a->data.item[at];
}

void setArrayElement(Symbol* s) {
    Array* a = getArray(s);
    if (!a) {
        // The extra one is the value to store, which lies below the indexes.
        dropValues(numberToInt32(popNumber()) + 1);
        return;
    }
    if (a->isDynamic) {
        setDynamicValue(a, s);
        return;
    }
    int at = getStaticIndex(a, s);
    int type = getStackType(tos);
    if (at < 0) {
        dropTos();
        return;
    }
    if (type != DATA_NUMBER && type != DATA_STRING) {
        ePrintf(Runtime, "setArrayElement: can't store %s %s into Array", datumName(type), s->name);
        dropTos();
        return;
    }
    Variant* v = &a->data.item[at];
    if (type == DATA_NUMBER) {
        // The value is read before the cell is cleared: in a(1) = a(1) it can be a reference to
        // this very cell.
        Number n = popNumber();
        clearVariant(v);
        v->datatype = DATA_NUMBER;
        v->value.number = n;
    } else {
        size_t length;
        char* text = popStringMeasured(&length);
        clearVariant(v);
        setText(v, text, length);
    }
}

void eraseArrayElement(Symbol* s) {
    Array* a = getArray(s);
    if (!a) {
        dropValues(numberToInt32(popNumber()));
        return;
    }
    if (!a->isDynamic) {
        int at = getStaticIndex(a, s);
        if (at < 0) return;
        // A static element cannot vanish, so it goes back to the number 0; a dynamic cell is
        // removed below, and the count falls only if the key was there.
        clearVariant(&a->data.item[at]);
        a->data.item[at].datatype = DATA_NUMBER;
        a->data.item[at].value.number = 0;
        return;
    }
    char key[MAX_KEY_LENGTH + 1];
    int length = buildKey(a, s, key);
    if (eraseCell(a->data.keys, key, length)) a->lower[0]--;
}

void eraseArray(Symbol* s) {
    Array* a = getArray(s);
    if (!a) return;
    if (!a->isDynamic) {
        for (int i = 0; i < a->elements; i++) {
            clearVariant(&a->data.item[i]);
            a->data.item[i].datatype = DATA_NUMBER;
            a->data.item[i].value.number = 0;
        }
        return;
    }
    freeKeyTree(a->data.keys);
    a->data.keys = newKeyTree();
    a->lower[0] = 0;
}

int inArray(Symbol* s) {
    Array* a = getArray(s);
    if (!a) {
        dropValues(1);
        return 0;
    }
    if (!a->isDynamic) {
        ePrintf(Runtime, "%s is a static array", s->name);
        dropValues(1);
        return 0;
    }
    size_t length;
    // The key is looked up as given, so an element with two indexes is found by the joined form,
    // such as 1,a. The popped text belongs to this function, which frees it after the search.
    char* key = popStringMeasured(&length);
    int found = findCell(a->data.keys, key, (int)length, nullptr) != nullptr;
    free(key);
    return found;
}

void pushArray(Symbol* s) {
    Variant* cell = arrayCell(s);
    if (cell->datatype != DATA_ARRAY) {
        ePrintf(Runtime, "pushArray: %s %s is not an Array", datumName(getStackType(varStackPos(s))), s->name);
        pushNumber(0);
        return;
    }
    // The record is shared, not copied, so changes made through the pushed value show in the
    // original. It is null for a global array whose Dim has not run.
    Array* a = cell->value.array;
    Variant* v = pushCell("pushArray: stack overflow");
    v->datatype = DATA_ARRAY;
    v->value.array = a;
}

void freeArray(Array* array) {
    if (!array) return;
    if (array->isDynamic)
        freeKeyTree(array->data.keys);
    else
        freeItems(array->data.item, array->elements);
    free(array);
}

bool retiredArraysWaiting = false;

// Must run only when no reference to the old elements is left on the stack, because the blocks are
// freed here for good.
void releaseRetiredArrays() {
    retiredArraysWaiting = false;
    if (retired.empty()) return;
    for (const RetiredStorage& r : retired) {
        if (r.isDynamic)
            freeKeyTree((KeyTree*)r.storage);
        else
            freeItems((Variant*)r.storage, r.count);
    }
    retired.clear();
}

// The array argument of a bounds builtin: the array itself, never a reference.
static Array* popArrayArgument() {
    if (tos <= 0) {
        ePrintf(Runtime, "First argument must be an array, not %s", datumName(DATA_UNDEFINED));
        return nullptr;
    }
    Variant* top = &stack[tos];
    Array* a = top->datatype == DATA_ARRAY ? top->value.array : nullptr;
    if (!a) {
        int type = top->datatype == DATA_ARRAY ? DATA_UNDEFINED : getStackType(tos);
        ePrintf(Runtime, "First argument must be an array, not %s", datumName(type));
    }
    dropTos();
    return a;
}

int getArrayIndexes() {
    Array* a = popArrayArgument();
    if (!a) return 0;
    return a->isDynamic ? 1 : a->indexes;
}

int getArrayBound(int index, int upper) {
    Array* a = popArrayArgument();
    if (!a) return 0;
    if (a->isDynamic) {
        if (index != 1) {
            ePrintf(Runtime, "Subscript out of range");
            return 0;
        }
        // The bounds of a dynamic array are 1 and its number of cells: three keys give 1 and 3,
        // and an empty array gives 1 and 0.
        return upper ? a->lower[0] : 1;
    }
    if (index < 1 || index > a->indexes) {
        ePrintf(Runtime, "Subscript out of range");
        return 0;
    }
    return upper ? a->upper[index - 1] : a->lower[index - 1];
}
