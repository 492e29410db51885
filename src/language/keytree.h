// The cells of a dynamic array in ascending byte order of their keys: a
// B+-tree whose inner nodes count the cells under each child, so that finding
// a key, finding a position, inserting and erasing each take a logarithmic
// number of steps. A small array is a single leaf: a sorted array.
#pragma once

struct ArrayCell;
struct KeyTree;

KeyTree* newKeyTree();
// Releases every cell with its value.
void freeKeyTree(KeyTree* tree);
int keyTreeSize(const KeyTree* tree);

// Keys are texts of length bytes (none of them 0), compared as unsigned bytes.
// The cell of key, or null; *position (when given) gets its place in order.
ArrayCell* findCell(KeyTree* tree, const char* key, int length, int* position);
// The cell of key, a new Undefined one when there was none (*added says so).
ArrayCell* insertCell(KeyTree* tree, const char* key, int length, bool* added);
// Releases the cell of key with its value; false when there was none.
bool eraseCell(KeyTree* tree, const char* key, int length);
// The cell at a position, 0 <= position < keyTreeSize.
ArrayCell* cellAt(KeyTree* tree, int position);
