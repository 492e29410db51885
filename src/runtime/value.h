// Value cells and the value stack shared by the evaluator and every builtin.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <string_view>

#include "runtime/diagnostics.h"
#include "runtime/number.h"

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
    // A text and its length, where whoever stored the text knew it: a text
    // that grows by appends, or is measured again and again, is not walked
    // each time. The check ties the length to the pointer (see textLength).
    struct {
        char* string;
        uint32_t length;
        uint32_t check;
    } measured;
};

struct Variant {
    int datatype;
    Value value;
};

inline uint32_t textCheck(const char* text, uint32_t length) {
    return ((uint32_t)((uintptr_t)text >> 4) * 2654435761u) ^ length ^ 0x5bd1e995u;
}

// Leave a cell Undefined without releasing anything (its text has moved on).
inline void vacate(Variant* v) {
    v->datatype = DATA_UNDEFINED;
    v->value.measured.string = nullptr;
    v->value.measured.length = 0;
    v->value.measured.check = 0;
}

// The number 0 in a cell (the cell holds nothing to release).
inline void setZero(Variant* v) {
    v->datatype = DATA_NUMBER;
    storeZeroNumber(&v->value.number);
}

// Store a text the cell takes over, with its length when known (npos: not).
inline void setText(Variant* v, char* text, size_t length) {
    v->datatype = DATA_STRING;
    v->value.measured.string = text;
    if (length < UINT32_MAX) {
        v->value.measured.length = (uint32_t)length;
        v->value.measured.check = textCheck(text, (uint32_t)length);
    } else {
        v->value.measured.length = 0;
        v->value.measured.check = ~textCheck(text, 0);
    }
}

// The length of a text cell's text: the stored one when it still belongs to
// that very text, else measured.
inline bool storedLength(const Variant* v, size_t* length) {
    const char* text = v->value.measured.string;
    uint32_t n = v->value.measured.length;
    if (v->value.measured.check != textCheck(text, n) || text[n] != 0) return false;
    *length = n;
    return true;
}

inline size_t textLength(const Variant* v) {
    size_t n;
    return storedLength(v, &n) ? n : strlen(v->value.measured.string);
}

constexpr int STACK_CELLS = 4096;
constexpr int STACK_MAX_START = 4094;

extern Variant stack[STACK_CELLS];
extern int tos;        // topmost value; 0 when empty
extern int stackMax;   // highest cell a push may fill
extern int globals;    // global cells handed out
extern int localstart; // base of the running routine's frame

const char* datumName(int datatype);

// The common cases of the stack operations are inline; the rest (reports,
// conversions) is in value.cpp.
Variant* pushCellFull(const char* overflowMessage);
Number popNumberSlow();
void copyStackItemSlow(int index);

// Reserve the next cell for a push (reporting overflowMessage when full; the
// top cell is then reused) and return it, Undefined, for the caller to fill.
inline Variant* pushCell(const char* overflowMessage) {
    if (__builtin_expect(tos >= stackMax, 0)) return pushCellFull(overflowMessage);
    return &stack[++tos];
}

// Texts of a few bytes (a character, a key, the digits of a number) are
// made and dropped by the million: their blocks go to a small pool for the
// next one instead of back to malloc. They are malloc blocks all the same,
// so a text let go with free() does no harm. A sanitizer build keeps none,
// so that it sees every use after release.
#if defined(__SANITIZE_ADDRESS__)
constexpr int TEXT_POOL = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int TEXT_POOL = 0;
#else
constexpr int TEXT_POOL = 64;
#endif
#else
constexpr int TEXT_POOL = 64;
#endif
// The usable size of malloc's smallest block on this system, the one pooled.
constexpr size_t SHORT_TEXT_BLOCK = 24;
extern char* textPool[TEXT_POOL > 0 ? TEXT_POOL : 1];
extern int textPooled;

// Room for size bytes, the NUL included, as eMalloc gives it.
inline char* newText(size_t size) {
    if (size <= SHORT_TEXT_BLOCK && textPooled > 0) return textPool[--textPooled];
    return (char*)eMalloc(size);
}

// A text nothing holds any more (null: nothing to do).
inline void releaseText(char* text) {
    if (textPooled < TEXT_POOL && text && malloc_usable_size(text) == SHORT_TEXT_BLOCK)
        textPool[textPooled++] = text;
    else
        free(text);
}

// Release what a cell owns and leave it Undefined.
[[gnu::always_inline]] inline void clearVariant(Variant* v) {
    if (v->datatype == DATA_STRING) releaseText(v->value.string);
    vacate(v);
}

inline void pushNumber(Number value) {
    Variant* v = pushCell("pushNumber: stack overflow");
    v->datatype = DATA_NUMBER;
    v->value.number = value;
}

inline Number popNumber() {
    if (__builtin_expect(tos > 0, 1)) {
        Variant* cell = &stack[tos];
        Variant* v = cell->datatype == DATA_REF ? cell->value.ref : cell;
        if (v->datatype == DATA_NUMBER) {
            cell->datatype = DATA_UNDEFINED;
            tos--;
            return v->value.number;
        }
    }
    return popNumberSlow();
}

void pushString(const char* string);
void pushStringCopy(const char* string);
// Push a text the stack takes over (no copy); string must come from malloc.
void pushStringOwned(char* string);
// The same with its length.
inline void pushStringOwned(char* string, size_t length) {
    Variant* v = pushCell("PushString: stack overflow");
    if (__builtin_expect(string != nullptr, 1))
        setText(v, string, length);
    else
        setText(v, eCopyString(""), 0);
}
char* popString();
// popString, telling the text's length as well.
char* popStringMeasuredSlow(size_t* length);
inline char* popStringMeasured(size_t* length) {
    // A text of the cell's own, the common case, is handed over as it is.
    if (__builtin_expect(tos > 0, 1) && stack[tos].datatype == DATA_STRING) {
        Variant* cell = &stack[tos];
        char* result = cell->value.string;
        *length = textLength(cell);
        vacate(cell);
        tos--;
        return result;
    }
    return popStringMeasuredSlow(length);
}
// A new copy of a text cell's text, and its length.
char* copyText(const Variant* v, size_t* length);

inline void copyStackItem(int index) {
    // A push onto the source cell itself is left to the full version.
    if ((unsigned)index < (unsigned)STACK_CELLS && tos < stackMax && index != tos + 1) {
        Variant* src = &stack[index];
        int type = src->datatype;
        if (type == DATA_NUMBER || type == DATA_STRING || type == DATA_OBJECT) {
            Variant* v = &stack[++tos];
            v->datatype = DATA_REF;
            v->value.ref = src;
            return;
        }
        if (type == DATA_REF) {
            Variant* v = &stack[++tos];
            v->datatype = DATA_REF;
            v->value.ref = src->value.ref;
            return;
        }
    }
    copyStackItemSlow(index);
}

inline void dropTos() {
    if (tos <= 0) return;
    clearVariant(&stack[tos]);
    tos--;
}

inline Variant* getStackPointer(int index) {
    if ((unsigned)index >= (unsigned)STACK_CELLS) return nullptr;
    Variant* v = &stack[index];
    return v->datatype == DATA_REF ? v->value.ref : v;
}

inline int getStackType(int index) {
    Variant* v = getStackPointer(index);
    return v ? v->datatype : DATA_UNDEFINED;
}

int addGlobalToStack();
void printStack();

// The top value popped as text, as popString pops it, but read in place where
// popString would copy: a variable's text is borrowed (valid while the
// variable keeps it) and a number's text form is written into a buffer of
// its own. The length is measured on demand.
class PoppedText {
  public:
    // A text of the cell's own or a variable's text, the common cases, here;
    // the rest in popOther.
    PoppedText() {
        Variant* cell = &stack[tos];
        if (__builtin_expect(tos > 0, 1)) {
            if (cell->datatype == DATA_STRING) {
                text = owned = cell->value.string;
                if (!storedLength(cell, &length)) length = (size_t)-1;
                vacate(cell);
                tos--;
                return;
            }
            if (cell->datatype == DATA_REF && cell->value.ref->datatype == DATA_STRING) {
                text = cell->value.ref->value.string;
                if (!storedLength(cell->value.ref, &length)) length = (size_t)-1;
                vacate(cell);
                tos--;
                return;
            }
        }
        popOther();
    }
    ~PoppedText() {
        if (owned) releaseText(owned);
    }
    PoppedText(const PoppedText&) = delete;
    PoppedText& operator=(const PoppedText&) = delete;
    const char* c_str() const { return text; }
    size_t size() {
        if (length == (size_t)-1) length = strlen(text);
        return length;
    }
    std::string_view view() { return std::string_view(text, size()); }
    // Whether the length is known without walking the text.
    bool measured() const { return length != (size_t)-1; }
    // A malloc'ed text the caller owns: the popped one itself, or a copy.
    char* release();

  private:
    void popOther();
    const char* text;
    size_t length = (size_t)-1;
    char* owned = nullptr;
    char small[40];
};

// Text form of a number: integral values without a point, others with
// trailing zeros removed. Returns the length written (always NUL-terminated,
// cut to size - 1 when the buffer is too small; NUMBER_TEXT_SIZE always fits).
constexpr size_t NUMBER_TEXT_SIZE = 5120;
size_t formatNumber(char* buffer, size_t size, Number n);
std::string numberToText(Number n);
char* numberToString(Number n); // malloc'ed

// Parse a text as a number the way popNumber does (strtod at double precision).
Number textToNumber(const char* text);

// Small integer stack used by the parser and the symbol table; it grows
// when full.
struct Stack {
    int tos;
    int size;  // room in data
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
