// Static arrays (up to 4 dimensions, dense, row-major) and dynamic arrays
// (associative, keyed by text, kept in key order for For Each).
#pragma once
#include "runtime/value.h"

struct Symbol;
struct KeyTree;

constexpr int MAX_ARRAY_DIMENSIONS = 4;
constexpr int DYNAMIC_INITIAL_CELLS = 32;
constexpr int MAX_KEY_LENGTH = 255;
// A Dim asking for more elements than this is refused rather than
// exhausting memory.
constexpr long long MAX_ARRAY_ELEMENTS = 1LL << 24;

// One element of a dynamic array, allocated with its key in one block.
struct ArrayCell {
    Variant data;
    char* key; // the text right after the cell
};

struct Array {
    int indexes;
    int elements;
    int lower[MAX_ARRAY_DIMENSIONS]; // dynamic: lower[0] cells in use
    // Dynamic: upper[0] cells reckoned as room, doubled when the cells in use
    // reach it less one (the tree itself grows a node at a time).
    int upper[MAX_ARRAY_DIMENSIONS];
    int offset[MAX_ARRAY_DIMENSIONS];
    int isDynamic;
    union {
        Variant* item;
        // Dynamic: the lower[0] cells in key order (language/keytree.h).
        KeyTree* keys;
    } data;
    // Frame base of the routine call whose Dim made it (0 for the main
    // program); that call releases it when it returns.
    int owner;
};

// Parse time: the symbol of a Dim (dimensions 0: dynamic).
Symbol* createArraySymbol(const char* name, int args);

// Run time (OpInitArray): the bounds list is on the stack for a static array.
void createStaticArray(Symbol* s);
void createDynamicArray(Symbol* s);

// The array of a symbol's cell, or null after the report.
Array* getArray(Symbol* s);

void getArrayElement(Symbol* s);   // pops an index list, pushes the element
void setArrayElement(Symbol* s);   // pops an index list, then the value
void eraseArrayElement(Symbol* s); // pops an index list
void eraseArray(Symbol* s);
int inArray(Symbol* s);            // pops a key
void pushArray(Symbol* s);

// Element position of a static array from the index list on the stack;
// -1 after a count or bounds report (the list is popped in every case).
int getStaticIndex(Array* array, Symbol* s);
// Key of a dynamic element from the index list on the stack, written into
// key (MAX_KEY_LENGTH + 1 bytes); returns its length.
int buildKey(Array* array, Symbol* s, char* key);
// Position of key among the cells in use, or -1.
int findKey(Array* array, Symbol* s, const char* key);
// The cell of key (length bytes), a new Undefined one in its place in order
// when there was none.
ArrayCell* insertDynamicCell(Array* array, const char* key, int length);
void resizeDynamicArray(Array* array);
void getDynamicValue(Array* array, Symbol* s);
void setDynamicValue(Array* array, Symbol* s);
int getDynamicKey(Array* array, int index);
void freeArray(Array* array);

// Behind the builtins indexes, lbound and ubound: pop the array argument
// (and nothing else); 0 after a report.
int getArrayIndexes();
int getArrayBound(int index, int upper);

// Element storage of arrays re-dimensioned while references to their old
// elements may still be on the value stack; released once the stack is empty.
void releaseRetiredArrays();
// Whether any such storage waits.
extern bool retiredArraysWaiting;

// The one-index static array a cell holds itself, or null.
inline Array* staticArray1In(const Variant* cell) {
    Array* a = cell->value.array;
    return cell->datatype == DATA_ARRAY && a && !a->isDynamic && a->indexes == 1 ? a : nullptr;
}
