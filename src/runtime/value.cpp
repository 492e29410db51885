/*
 * Runs the interpreter's value stack and converts between numbers and text. One array is used from
 * both ends: temporaries grow upward with tos, while globals are taken from the top downward,
 * lowering stackMax. Pops read through a reference where there is one, convert to the type asked
 * for, and leave the cell vacant. Number formatting tries plain whole digits first, then exact
 * integer arithmetic, then snprintf. The growable integer stacks at the end are separate and keep
 * their own tos.
 */
#include "runtime/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/diagnostics.h"

Variant stack[STACK_CELLS];
// Index of the top cell in use. Pushes step up first and pops treat 0 as empty, so temporaries
// start at cell 1.
int tos = 0;
// Highest cell a temporary may use; the cells handed out to globals lie above it.
int stackMax = STACK_MAX_START;
int globals = 0;
int localstart = 0;

// At least one element, since an array of size zero is not valid C++ when TEXT_POOL is 0.
char* textPool[TEXT_POOL > 0 ? TEXT_POOL : 1];
int textPooled = 0;

Stack* argCountStack = nullptr;
Stack* blockStack = nullptr;
Stack* lineStack = nullptr;
Stack* sharedStack = nullptr;

static const char* const datumNames[] = {"Undefined", "Reference", "Number", "String", "Array", "Object"};

const char* datumName(int datatype) {
    if (datatype < 0 || datatype > DATA_OBJECT) return "unknown";
    return datumNames[datatype];
}

// After an overflow report the push goes into the top free cell again, so it
// never touches the global cells above stackMax.
Variant* pushCellFull(const char* overflowMessage) {
    if (tos >= stackMax) {
        ePrintf(Runtime, "%s", overflowMessage);
        clearVariant(&stack[tos]);
        return &stack[tos];
    }
    return &stack[++tos];
}

static void pushText(const char* string, const char* overflowMessage) {
    if (!string) string = "";
    size_t n = strlen(string);
    // Copied before a cell is claimed, so the source is still intact if an overflow clears the
    // cell that holds it.
    char* copy = newText(n + 1);
    memcpy(copy, string, n + 1);
    setText(pushCell(overflowMessage), copy, n);
}

void pushString(const char* string) { pushText(string, "PushString: stack overflow"); }
void pushStringCopy(const char* string) { pushText(string, "pushStringCopy: stack overflow"); }

// The stack takes over the string, so the caller must not free it. The length is passed as
// (size_t)-1 because it has not been measured.
void pushStringOwned(char* string) {
    Variant* v = pushCell("PushString: stack overflow");
    setText(v, string ? string : eCopyString(""), (size_t)-1);
}

char* copyText(const Variant* v, size_t* length) {
    size_t n = textLength(v);
    char* copy = newText(n + 1);
    memcpy(copy, v->value.string, n + 1);
    *length = n;
    return copy;
}

Number textToNumber(const char* text) {
    // A sign and up to 15 decimal digits, followed by nothing that could
    // carry the number on (a point, an exponent, a hexadecimal prefix, the
    // comma of a locale that writes one): exact in double, as strtod reads it.
    const char* p = text + (*text == '-' || *text == '+');
    uint64_t v = 0;
    int digits = 0;
    while ((unsigned)(p[digits] - '0') < 10 && digits < 16) v = v * 10 + (unsigned)(p[digits++] - '0');
    char next = p[digits];
    // "-12abc" passes and gives -12, as strtod would stop there too. "1e5", "0x1F", "2.5" and text
    // without a leading digit all go on to strtod.
    if (digits > 0 && digits < 16 && next != '.' && next != ',' && (next | 0x20) != 'e' &&
        !(digits == 1 && p[0] == '0' && (next | 0x20) == 'x')) {
        double d = (double)v;
        // The sign is applied to the double, not the integer, so "-0" keeps its sign.
        return (Number)(*text == '-' ? -d : d);
    }
    // The result has only double precision, even where Number is wider.
    return (Number)strtod(text, nullptr);
}

Number popNumberSlow() {
    if (tos <= 0) {
        ePrintf(Runtime, "popNumber: stack underflow");
        return 0;
    }
    Variant* cell = &stack[tos];
    // One step is enough, because copyStackItemSlow copies a reference instead of pointing at it.
    Variant* v = cell->datatype == DATA_REF ? cell->value.ref : cell;
    Number result = 0;
    switch (v->datatype) {
    case DATA_NUMBER:
    case DATA_OBJECT:
        result = v->value.number;
        break;
    case DATA_STRING:
        result = textToNumber(v->value.string);
        break;
    default:
        break;
    }
    // Only text held by the popped cell itself is released; text read through a reference still
    // belongs to the other cell.
    if (cell->datatype == DATA_STRING) releaseText(cell->value.string);
    vacate(cell);
    tos--;
    return result;
}

static char* numberToStringMeasured(Number n, size_t* length);

char* popStringMeasuredSlow(size_t* length) {
    if (tos <= 0) {
        ePrintf(Runtime, "PopString: stack underflow");
        *length = 0;
        return eCopyString("");
    }
    Variant* cell = &stack[tos];
    char* result;
    if (cell->datatype == DATA_STRING) {
        // The cell's own text moves to the caller without a copy. Text behind a reference is
        // copied below, since its cell keeps it.
        result = cell->value.string;
        *length = textLength(cell);
    } else {
        Variant* v = cell->datatype == DATA_REF ? cell->value.ref : cell;
        if (v->datatype == DATA_STRING) {
            result = copyText(v, length);
        } else if (v->datatype == DATA_NUMBER) {
            result = numberToStringMeasured(v->value.number, length);
        } else {
            // Objects, arrays and undefined values give empty text, although popNumberSlow does
            // return an object's number.
            result = eCopyString("");
            *length = 0;
        }
    }
    vacate(cell);
    tos--;
    return result;
}

char* popString() {
    size_t length;
    return popStringMeasured(&length);
}

// A number is written into the small buffer inside this object, which saves an allocation but ties
// text to the object's lifetime. Anything else goes through popString and is owned.
void PoppedText::popOther() {
    Variant* cell = tos > 0 ? &stack[tos] : nullptr;
    if (cell && cell->datatype == DATA_REF && cell->value.ref->datatype == DATA_NUMBER) {
        length = formatNumber(small, sizeof small, cell->value.ref->value.number);
        text = small;
        // A length that fills the buffer may mean the text was cut, so it is made again on the
        // heap.
        if (length >= sizeof small - 1) text = owned = numberToString(cell->value.ref->value.number), length = (size_t)-1;
    } else if (cell && cell->datatype == DATA_NUMBER) {
        length = formatNumber(small, sizeof small, cell->value.number);
        text = small;
        if (length >= sizeof small - 1) text = owned = numberToString(cell->value.number), length = (size_t)-1;
    } else {
        text = owned = popString();
        return;
    }
    vacate(cell);
    tos--;
}

// The caller owns the result either way. Owned text is handed over and this object left empty;
// text in the small buffer is copied and stays readable here.
char* PoppedText::release() {
    if (owned) {
        char* t = owned;
        owned = nullptr;
        text = "";
        length = 0;
        return t;
    }
    size_t n = size();
    char* copy = (char*)eMalloc(n + 1);
    memcpy(copy, text, n + 1);
    return copy;
}

void copyStackItemSlow(int index) {
    if (index < 0 || index >= STACK_CELLS) {
        ePrintf(Runtime, "copyStackItem: unknown data type: %s", "Undefined");
        pushNumber(0);
        return;
    }
    Variant* src = &stack[index];
    switch (src->datatype) {
    case DATA_UNDEFINED: {
        Variant* v = pushCell("copyStackItem: stack overflow");
        v->datatype = DATA_UNDEFINED;
        break;
    }
    case DATA_REF: {
        Variant* v = pushCell("copyStackItem: stack overflow");
        v->datatype = DATA_REF;
        v->value.ref = src->value.ref;
        break;
    }
    case DATA_NUMBER:
    case DATA_STRING:
    case DATA_OBJECT: {
        Variant* v = pushCell("copyStackItem: stack overflow");
        // The source may be the very cell reused after an overflow report.
        if (v == src) break;
        // A value is pushed as a reference to its cell, not as a copy, so a later change to that
        // cell shows through. Copying the new cell in turn gives a reference to the original,
        // never a chain.
        v->datatype = DATA_REF;
        v->value.ref = src;
        break;
    }
    case DATA_ARRAY: {
        Array* a = src->value.array;
        Variant* v = pushCell("copyStackItem: stack overflow");
        v->datatype = DATA_ARRAY;
        // Both cells now name the same Array; its elements are not copied.
        v->value.array = a;
        break;
    }
    default:
        ePrintf(Runtime, "copyStackItem: unknown data type: %s", datumName(src->datatype));
        pushNumber(0);
        break;
    }
}

int addGlobalToStack() {
    // Refused globals share the one cell nothing else uses, rather than a
    // cell that temporaries may fill.
    if (stackMax - 1 <= tos) {
        ePrintf(Runtime, "addGlobalToStack: out of stack space");
        return STACK_CELLS - 1;
    }
    // With stackMax at 100 the new global gets cell 100 and stackMax becomes 99. The test above
    // ensures that at least one cell stays free over tos.
    stackMax--;
    globals++;
    return stackMax + 1;
}

// Digits of v, right-aligned ending at end; returns the first digit.
static char* writeDigits(char* end, unsigned long long v) {
    // The test comes last so that 0 still writes one digit.
    do {
        *--end = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

// The text form of numbers below 2^63 in magnitude, written as printf's
// "%.0Lf" and "%Lf" (six decimals rounded half to even, as glibc does in the
// default rounding mode) would, without going through printf. Returns the
// length, or 0 when n is not such a number.
static size_t formatQuick(char* out, Number n) {
    // NaN fails both comparisons, so it leaves here along with the infinities.
    if (!(n > -9223372036854775808.0L && n < 9223372036854775808.0L)) return 0;
    bool negative = std::signbit(n);
    Number a = negative ? -n : n;
    char digits[48];
    char* end = digits + sizeof digits;
    char* p;
    unsigned long long whole = (unsigned long long)a;
    // A whole number that a double cannot hold takes the decimal route instead: with a 64-bit
    // mantissa, 9007199254740993 becomes "9007199254740993.0". The snprintf route in formatOther
    // makes the same distinction.
    if ((Number)whole == a && (Number)(double)a == a) {
        // Whole and exact in double precision: plain digits.
        p = writeDigits(end, whole);
    } else if (NUMBER_DIGITS > 64) {
        // Wider than the 64-bit significand below: printf's way.
        return 0;
    } else {
        // a = significand * 2^shift exactly; round a * 10^6 half to even.
        int exponent;
        // frexp gives m from 0.5 up to 1, so scaling by 2^64 yields an integer with every mantissa
        // bit. For 2.5, m is 0.625, exponent 2 and shift -62; the scaled value shifted down is
        // 2500000, which prints as "2.5".
        Number m = std::frexp(a, &exponent);
        unsigned long long significand = (unsigned long long)std::ldexp(m, 64);
        int shift = exponent - 64;
        unsigned __int128 scaled = (unsigned __int128)significand * 1000000u;
        unsigned __int128 q;
        if (shift >= 0) {
            q = scaled << shift;
        } else if (-shift >= 128) {
            // Such a number is below 2^-64 and rounds to zero even after the scaling. Shifting a
            // 128-bit value by 128 or more would be undefined.
            q = 0;
        } else {
            int down = -shift;
            q = scaled >> down;
            unsigned __int128 rest = scaled - (q << down);
            unsigned __int128 half = (unsigned __int128)1 << (down - 1);
            // Ties go to the even neighbour: 0.0078125 scales to 7812.5 and stays 7812, while
            // 0.0234375 scales to 23437.5 and becomes 23438.
            if (rest > half || (rest == half && (q & 1))) q++;
        }
        unsigned long long fraction = (unsigned long long)(q % 1000000u);
        p = writeDigits(end, (unsigned long long)(q / 1000000u));
        // Six decimals with the trailing zeros taken off, keeping one.
        char tail[8];
        int len = 6;
        // All six places are filled so that zeros after the point survive: 0.05 leaves fraction
        // 50000, which becomes "050000" and is then trimmed to "05".
        for (int i = 5; i >= 0; i--, fraction /= 10) tail[i] = (char)('0' + fraction % 10);
        while (len > 1 && tail[len - 1] == '0') len--;
        size_t head = (size_t)(end - p);
        // The whole digits end at the end of the buffer, so they move to the front to make room
        // for the decimals. The ranges may overlap, hence memmove.
        memmove(digits, p, head);
        p = digits;
        end = digits + head;
        *end++ = '.';
        memcpy(end, tail, (size_t)len);
        end += len;
    }
    size_t len = 0;
    // The sign bit decides, so -0 gives "-0" and a tiny negative that rounds away gives "-0.0".
    if (negative) out[len++] = '-';
    memcpy(out + len, p, (size_t)(end - p));
    len += (size_t)(end - p);
    out[len] = 0;
    return len;
}

// The digits of v, two at a time, written right-aligned ending at end.
template <typename Unsigned>
static void writePairs(char* end, Unsigned v) {
    static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                "8081828384858687888990919293949596979899";
    // Nothing reports where the digits begin, so the caller must know the digit count beforehand
    // to place end. 1234 writes "34", then "12".
    while (v >= 100) {
        unsigned pair = (unsigned)(v % 100) * 2;
        v /= 100;
        end -= 2;
        end[0] = pairs[pair];
        end[1] = pairs[pair + 1];
    }
    // A single remaining digit is written alone, or a leading zero would land before the start of
    // the text.
    if (v >= 10) {
        end[-2] = pairs[v * 2];
        end[-1] = pairs[v * 2 + 1];
    } else {
        end[-1] = (char)('0' + v);
    }
}

// The text form of a whole number: of every count, index and key number.
// Writes at out, which has room for 20 bytes, and returns the length (not
// terminated).
static size_t formatWhole(char* out, int64_t k) {
    static const uint64_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                      1000000000, 10000000000, 100000000000, 1000000000000,
                                      10000000000000, 100000000000000, 1000000000000000,
                                      10000000000000000, 100000000000000000, 1000000000000000000,
                                      10000000000000000000u};
    // Negating as unsigned also works for INT64_MIN, whose magnitude does not fit in int64_t.
    uint64_t v = k < 0 ? 0 - (uint64_t)k : (uint64_t)k;
    // Digits from the bit length (1233 / 4096 is just above log10 2).
    unsigned guess = (unsigned)((64 - __builtin_clzll(v | 1)) * 1233) >> 12;
    // The guess is corrected by one comparison: 999 and 1000 both have 10 bits and guess 3; 1000
    // reaches powers[3] and gets 4 digits, 999 stays at 3. The v | 1 makes 0 count as one digit
    // and keeps clz defined.
    size_t len = guess + ((v | 1) >= powers[guess]) + (k < 0);
    if (v >> 32)
        writePairs(out + len, v);
    else
        writePairs(out + len, (uint32_t)v);
    if (k < 0) out[0] = '-';
    return len;
}

[[gnu::noinline]] static size_t formatOther(char* buffer, size_t size, Number n);

// Returns the length actually stored, at most size - 1, and terminates the text unless size is 0.
// A caller that gets size - 1 back cannot tell a perfect fit from a cut.
size_t formatNumber(char* buffer, size_t size, Number n) {
    int64_t k;
    // -0 keeps its sign: the general way writes it.
    if (wholeExact(n, &k) && (k != 0 || !std::signbit(n))) {
        // formatWhole may write 20 bytes and adds no terminator, so a smaller buffer is filled
        // through a local one and cut.
        if (size > 20) {
            size_t len = formatWhole(buffer, k);
            buffer[len] = 0;
            return len;
        }
        if (size == 0) return 0;
        char whole[24];
        size_t len = formatWhole(whole, k);
        if (len >= size) len = size - 1;
        memcpy(buffer, whole, len);
        buffer[len] = 0;
        return len;
    }
    return formatOther(buffer, size, n);
}

// Every number but the whole ones above.
static size_t formatOther(char* buffer, size_t size, Number n) {
    if (size == 0) return 0;
    char quick[64];
    size_t q = formatQuick(quick, n);
    if (q) {
        if (q >= size) q = size - 1;
        memcpy(buffer, quick, q);
        buffer[q] = 0;
        return q;
    }
    if (size < NUMBER_TEXT_SIZE) {
        // Trailing zeros go before the cut, so a short buffer gets a prefix of the text form.
        char whole[NUMBER_TEXT_SIZE];
        // This calls back into formatOther just once, because the inner buffer is large enough to
        // skip this branch.
        size_t len = formatNumber(whole, sizeof whole, n);
        size_t keep = len < size ? len : size - 1;
        memcpy(buffer, whole, keep);
        buffer[keep] = 0;
        return keep;
    }
    double d = (double)n;
    // From 2^52 on a double has no fraction bits, so floor is needed only below that.
    double f = std::fabs(d) >= 4503599627370496.0 ? d : std::floor(d);
    int len;
    if (!std::isnan(n) && (Number)f == n) {
        len = snprintf(buffer, size, "%.0Lf", (long double)n);
    } else {
        len = snprintf(buffer, size, "%Lf", (long double)n);
        if (len > 0 && (size_t)len < size) {
            // Text without a point, such as that of a NaN, is left alone. Otherwise trailing zeros
            // go, but the first decimal stays.
            char* point = strchr(buffer, '.');
            if (point) {
                while (len > 0 && buffer[len - 1] == '0' && &buffer[len - 1] > point + 1) buffer[--len] = 0;
            }
        }
    }
    if (len < 0) {
        buffer[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted, which can exceed what was stored.
    return (size_t)len < size ? (size_t)len : size - 1;
}

std::string numberToText(Number n) {
    char small[64];
    size_t len = formatNumber(small, sizeof small, n);
    // 63 characters may be a cut text, so such a number is formatted again at full size.
    if (len < sizeof small - 1) return std::string(small, len);
    std::string big(NUMBER_TEXT_SIZE, '\0');
    len = formatNumber(big.data(), big.size(), n);
    big.resize(len);
    return big;
}

// The text form of n, malloc'ed, and its length.
static char* numberToStringMeasured(Number n, size_t* length) {
    char small[64];
    size_t len = formatNumber(small, sizeof small, n);
    if (len >= sizeof small - 1) {
        char* big = eCopyString(numberToText(n).c_str());
        *length = strlen(big);
        return big;
    }
    char* copy = newText(len + 1);
    memcpy(copy, small, len + 1);
    *length = len;
    return copy;
}

char* numberToString(Number n) {
    size_t length;
    return numberToStringMeasured(n, &length);
}

int32_t numberToInt32Slow(Number n) { return truncateToInt32(n); }

int64_t numberToInt64(Number n) {
    // The negated test sends NaN to INT64_MIN too. Where long double is no wider than double, the
    // lower bound rounds to -2^63, and that value itself is then refused but gives the same
    // result.
    if (!(n > -9223372036854775809.0L && n < 9223372036854775808.0L)) return INT64_MIN;
    return (int64_t)n;
}

void printStack() {
    for (int i = 0; i <= tos && i < STACK_CELLS; i++) {
        Variant* cell = &stack[i];
        char marker = ' ';
        Variant* v = cell;
        if (cell->datatype == DATA_REF) {
            // The star marks a value read through a reference; it is printed for numbers and
            // strings only.
            marker = '*';
            v = cell->value.ref;
        }
        switch (v->datatype) {
        case DATA_NUMBER:
            eConsole("(%d)->%c%Lf", i, marker, (long double)v->value.number);
            break;
        case DATA_STRING:
            eConsole("(%d)->%c", i, marker);
            eConsoleText(v->value.string);
            break;
        case DATA_ARRAY:
            eConsole("(%d)->array", i);
            break;
        case DATA_OBJECT:
            eConsole("(%d)->OBJ:%Lf", i, (long double)v->value.number);
            break;
        default:
            eConsole("(%d)->undefined", i);
            break;
        }
        eConsole(" ");
        if (i == localstart) eConsole("[LOCALS]");
    }
    eConsole("[TOS]\n");
}

// ---- small integer stack ----

Stack* newStack(int size) {
    Stack* s = (Stack*)eMalloc(sizeof(Stack));
    if (!s) return nullptr;
    s->data = (int*)eMalloc(sizeof(int) * (size_t)(size > 0 ? size : 1));
    s->size = size;
    // Empty is -1 here, unlike the value stack, where it is 0.
    s->tos = -1;
    return s;
}

// A full stack doubles: the parser's stacks follow the nesting of the program,
// which only the parser's own stack limit bounds.
static void makeRoom(Stack* s) {
    if (s->tos + 1 < s->size) return;
    int size = s->size > 0 ? s->size * 2 : 1;
    // Growing may move data, so no pointer into it may be kept across a push.
    s->data = (int*)eRealloc(s->data, sizeof(int) * (size_t)size);
    s->size = size;
}

void pushStack(Stack* s, int value) {
    makeRoom(s);
    s->data[++s->tos] = value;
}

int popStack(Stack* s) {
    if (s->tos < 0) {
        ePrintf(Runtime, "popStack: underflow");
        // The 0 returned on underflow is also a valid entry, so callers that may meet an empty
        // stack should ask isEmptyStack first.
        return 0;
    }
    return s->data[s->tos--];
}

int peekStack(Stack* s) {
    if (s->tos < 0) {
        ePrintf(Runtime, "peekStack: underflow");
        return 0;
    }
    return s->data[s->tos];
}

void dupStack(Stack* s) {
    if (s->tos < 0) {
        ePrintf(Runtime, "dupStack: underflow");
        return;
    }
    // Room comes first: the copy below writes one past the current top.
    makeRoom(s);
    s->data[s->tos + 1] = s->data[s->tos];
    s->tos++;
}

void swapStack(Stack* s) {
    if (s->tos < 1) {
        ePrintf(Runtime, "swapStack: stack underflow");
        return;
    }
    int t = s->data[s->tos];
    s->data[s->tos] = s->data[s->tos - 1];
    s->data[s->tos - 1] = t;
}

void incrStack(Stack* s, int value) {
    // On an empty stack this does nothing and reports nothing, unlike popStack and peekStack.
    if (s->tos >= 0) s->data[s->tos] += value;
}

void decrStack(Stack* s, int value) {
    if (s->tos >= 0) s->data[s->tos] -= value;
}

int isEmptyStack(Stack* s) { return s->tos == -1; }

// A linear search from the top down; maskIfHidden uses it to look for a symbol's id on
// sharedStack.
int inStack(Stack* s, int val) {
    for (int i = s->tos; i >= 0; i--)
        if (s->data[i] == val) return 1;
    return 0;
}

// Keeps the allocated space for reuse.
void clearStack(Stack* s) { s->tos = -1; }

void freeStack(Stack* s) {
    if (!s) return;
    free(s->data);
    free(s);
}
