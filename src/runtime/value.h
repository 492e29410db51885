// Value cells and the value stack shared by the evaluator and every builtin.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

typedef long double Number;

enum DataType {
    DATA_UNDEFINED = 0,
    DATA_REF = 1,
    DATA_NUMBER = 2,
    DATA_STRING = 3,
    DATA_ARRAY = 4,
    DATA_OBJECT = 5
};

struct Array;
struct Variant;

union Value {
    Number number;
    char* string;
    Array* array;
    Variant* ref;
};

struct Variant {
    int datatype;
    Value value;
};

constexpr int STACK_CELLS = 4096;
constexpr int STACK_MAX_START = 4094;

extern Variant stack[STACK_CELLS];
extern int tos;        // topmost value; 0 when empty
extern int stackMax;   // highest cell a push may fill
extern int globals;    // global cells handed out
extern int localstart; // base of the running routine's frame

const char* datumName(int datatype);

void pushNumber(Number value);
Number popNumber();
void pushString(const char* string);
void pushStringCopy(const char* string);
// Push a text the stack takes over (no copy); string must come from malloc.
void pushStringOwned(char* string);
char* popString();
void copyStackItem(int index);
// Reserve the next cell for a push (reporting overflowMessage when full; the
// top cell is then reused) and return it, Undefined, for the caller to fill.
Variant* pushCell(const char* overflowMessage);
void dropTos();
int getStackType(int index);
Variant* getStackPointer(int index);
int addGlobalToStack();
void printStack();

// Release what a cell owns and leave it Undefined.
void clearVariant(Variant* v);

// Text form of a number: integral values without a point, others with
// trailing zeros removed. Returns the length written (always NUL-terminated,
// cut to size - 1 when the buffer is too small; NUMBER_TEXT_SIZE always fits).
constexpr size_t NUMBER_TEXT_SIZE = 5120;
size_t formatNumber(char* buffer, size_t size, Number n);
std::string numberToText(Number n);
char* numberToString(Number n); // malloc'ed

// Strict conversions used wherever an operation needs an integer:
// truncation toward zero; out of range or NaN gives the minimum value.
int32_t numberToInt32(Number n);
int64_t numberToInt64(Number n);

// Parse a text as a number the way popNumber does (strtod at double precision).
Number textToNumber(const char* text);

// Small integer stack used by the parser and the symbol table.
struct Stack {
    int tos;
    int size;
    int* data;
};

Stack* newStack(int size);
void pushStack(Stack* s, int value);
int popStack(Stack* s);
int peekStack(Stack* s);
void dupStack(Stack* s);
void swapStack(Stack* s);
void incrStack(Stack* s, int value);
void decrStack(Stack* s, int value);
int isEmptyStack(Stack* s);
int inStack(Stack* s, int val);
void clearStack(Stack* s);
void freeStack(Stack* s);

extern Stack* argCountStack;
extern Stack* blockStack;
extern Stack* lineStack;
extern Stack* sharedStack;
