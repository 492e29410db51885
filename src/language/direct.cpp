// Numbers computed straight from the tree, without the value stack, for
// the lowered evaluator's instructions and the tree walker's tests and stores.
#include "language/direct.h"

#include <cstdint>

#include "language/arrays.h"
#include "language/counting.h"
#include "language/numberops.h"
#include "language/variables.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

using namespace direct;

namespace {

// ---- numbers straight from the tree ----
//
// A subtree of number literals, variables, constants, static array elements
// and the operators on numbers is computed here without the value stack when
// its full evaluation would do nothing observable but leave that number: no
// report, no stack overflow, no text. Whenever that is not certain (a text or
// an undefined value met, a division by zero, an index out of bounds) `bailed`
// is set and the caller evaluates the subtree in full; nothing has happened in
// between, so that is always safe.

constexpr int TOO_BIG = MAX_CELLS + 1;

} // namespace

bool direct::bailed = false;

namespace {

inline Number bail() {
    bailed = true;
    return 0;
}

// A child of an expression: statements and missing operands are left to eval.
inline int analyseChild(Node* n, int budget) {
    if (!n || n->trace != -1) return TOO_BIG;
    return analyse(n, budget - 1);
}

// Index lists as the grammar builds them: OpComma(chain, OpInt count), the
// chain holding the last index deepest. The count (1 to 4) when the list has
// that shape and every index can be computed here, else 0; *cells gets the
// nodes of the list.
int analyseIndexList(Node* list, int budget, int* cells) {
    if (!list || list->op != OpComma || list->trace != -1) return 0;
    Node* count = list->right;
    if (!count || count->op != OpInt || count->trace != -1) return 0;
    int k = count->value.iValue;
    if (k < 1 || k > MAX_ARRAY_DIMENSIONS) return 0;
    int total = 2;
    Node* chain = list->left;
    for (int d = 0; d < k; d++) {
        if (!chain || chain->op != OpComma || chain->trace != -1) return 0;
        bool last = d == k - 1;
        if (last && chain->right) return 0;
        total += 1 + analyseChild(last ? chain->left : chain->right, budget);
        if (total > MAX_CELLS) return 0;
        chain = last ? nullptr : chain->left;
    }
    *cells = total;
    return k;
}

// ---- the computing routine of each node kind ----

// The element a static index list designates, or null (and bailed).
Variant* staticElement(Symbol* s, Node* list, int k) {
    int at = varStackPos(s);
    if ((unsigned)at >= (unsigned)STACK_CELLS) return bailed = true, nullptr;
    Variant* cell = &stack[at];
    if (cell->datatype != DATA_ARRAY || !cell->value.array) return bailed = true, nullptr;
    Array* a = cell->value.array;
    if (a->isDynamic || a->indexes != k) return bailed = true, nullptr;
    if (k == 1) {
        int index = numberToInt32(number(list->left->left));
        long long position = (long long)index - a->lower[0];
        if (index > a->upper[0] || position < 0 || position >= a->elements) return bailed = true, nullptr;
        return &a->data.item[position];
    }
    long long position = 0;
    Node* chain = list->left;
    for (int d = 0; d < k; d++) {
        int index = numberToInt32(number(d < k - 1 ? chain->right : chain->left));
        if (index > a->upper[d] || index < a->lower[d]) return bailed = true, nullptr;
        position += (long long)(index - a->lower[d]) * a->offset[d];
        chain = chain->left;
    }
    if (bailed || position < 0 || position >= a->elements) return bailed = true, nullptr;
    return &a->data.item[position];
}

inline Number numFloat(Node* n) { return n->value.fValue; }
Number numInt(Node* n) { return n->value.iValue; }

// The cell holding the number a cell holds itself or through a reference
// (looked at second: it is the rarer case); null (and bailed) for any other.
[[gnu::always_inline]] inline const Variant* numberCell(const Variant* v) {
    if (__builtin_expect(v->datatype != DATA_NUMBER, 0)) {
        if (v->datatype != DATA_REF) return bailed = true, nullptr;
        v = v->value.ref;
        if (v->datatype != DATA_NUMBER) return bailed = true, nullptr;
    }
    return v;
}

// A variable's number cell; the cell just above the values (or any free
// cell) would be the push's own cell in the full evaluation, so it is left
// to it.
inline const Variant* variableCell(int at) {
    if ((unsigned)at >= (unsigned)STACK_CELLS || (at > tos && at <= stackMax)) return bailed = true, nullptr;
    return numberCell(&stack[at]);
}

inline Number numberIn(const Variant* c) { return c ? c->value.number : 0; }

// Globals live above every push; aux holds the cell.
inline const Variant* globalCell(Node* n) { return numberCell(&stack[n->aux]); }
// A local's cell is aux above the frame base.
inline const Variant* localCell(Node* n) { return variableCell(localstart + n->aux); }

inline Number varValue(int at) { return numberIn(variableCell(at)); }
inline Number numGlobal(Node* n) { return numberIn(globalCell(n)); }
inline Number numLocal(Node* n) { return numberIn(localCell(n)); }

} // namespace

const Variant* countedCell = nullptr;
int32_t countedIndex = 0;

namespace {

Number numVar(Node* n) { return varValue(varStackPos(n->value.symbol)); }

Number numConst(Node* n) {
    Variant* c = &stack[n->value.symbol->stackPos];
    if (c->datatype != DATA_NUMBER) return bail();
    return c->value.number;
}

// Operands read in place: a literal, a global or a local variable, or any
// other subtree through its own routine. The binary operators are made for
// each pair of kinds, so that a leaf costs no call.
// ELEMENT: an element of a global one-index array at a global variable.
enum { ANY = 0, LITERAL = 1, GLOBAL = 2, LOCAL = 3, ELEMENT = 4 };

template <int INDEX, bool HELD>
[[gnu::always_inline]] inline Number elementNumber(Node* n);

template <int KIND>
[[gnu::always_inline]] inline Number operand(Node* n) {
    if constexpr (KIND == LITERAL) return n->value.fValue;
    else if constexpr (KIND == GLOBAL) return numGlobal(n);
    else if constexpr (KIND == LOCAL) return numLocal(n);
    else if constexpr (KIND == ELEMENT) return elementNumber<GLOBAL, true>(n);
    else return number(n);
}

// A leaf on the left is read after a computed right operand: nothing here
// changes a cell, and a number held across that call would be spilled and
// reloaded, the slow 80-bit way, in every evaluation.
template <int L, int R>
[[gnu::always_inline]] inline void operands(Node* n, Number& a, Number& b) {
    if constexpr (L != ANY && R == ANY) {
        b = operand<R>(n->right);
        a = operand<L>(n->left);
    } else {
        a = operand<L>(n->left);
        b = operand<R>(n->right);
    }
}

template <int OP, int L, int R>
Number numArith(Node* n) {
    Number a, b;
    operands<L, R>(n, a, b);
    if constexpr (OP == OpDiv || OP == OpIDiv) {
        if (b == 0) return bail();
    }
    return arith(OP, a, b);
}

// A number mod a whole literal from 2 to 65535, held in aux: the divisor
// needs no conversion and no check.
template <int L>
Number numModWhole(Node* n) {
    double x = (double)operand<L>(n->left);
    int32_t ix = truncateToInt32(x);
    if (ix == x) {
        int32_t r = ix % (int32_t)n->aux;
        return r == 0 ? std::copysign(0.0, x) : (double)r;
    }
    return modulo(x, n->aux);
}

template <int CODE, int L, int R>
Number numCompare(Node* n) {
    Number a, b;
    operands<L, R>(n, a, b);
    return compare(CODE, a, b);
}

Number numAnd(Node* n) {
    Number a = number(n->left);
    if (bailed || a == 0) return 0;
    return number(n->right) != 0 ? 1 : 0;
}

Number numOr(Node* n) {
    Number a = number(n->left);
    if (bailed || a != 0) return 1;
    return number(n->right) != 0 ? 1 : 0;
}

Number numNegate(Node* n) { return -number(n->left); }
Number numValue(Node* n) { return number(n->left); }
Number numNot(Node* n) { return number(n->left) == 0 ? 1 : 0; }

Number numElement(Node* n) {
    Variant* v = staticElement(n->value.symbol, n->left, n->aux);
    if (!v || v->datatype != DATA_NUMBER) return bail();
    return v->value.number;
}

typedef Number (*Compute)(Node*);

// An index operand as numberToInt32 makes it; the counting loop's own
// variable is known without converting it.
template <int KIND>
[[gnu::always_inline]] inline int32_t indexOperand(Node* n) {
    if constexpr (KIND == GLOBAL || KIND == LOCAL) {
        const Variant* c = KIND == GLOBAL ? globalCell(n) : localCell(n);
        if (!c) return 0;
        if (c == countedCell) return countedIndex;
        return numberToInt32(c->value.number);
    } else {
        return numberToInt32(operand<KIND>(n));
    }
}

// The element of a one-index static array, as staticElement finds it, with
// the index read in place (INDEX: its kind); false when there is none.
// HELD: the array is global, its cell held in aux (a read has one index,
// so aux is not needed for the count). A one-index static array has as many
// elements as its bounds span, so the position within them is the whole
// bounds check.
template <int INDEX, bool HELD = false>
[[gnu::always_inline]] inline bool element1(Node* n, Variant*& element) {
    int at = HELD ? n->aux : varStackPos(n->value.symbol);
    if (!HELD && (unsigned)at >= (unsigned)STACK_CELLS) return false;
    Variant* cell = &stack[at];
    Array* a = cell->value.array;
    if (cell->datatype != DATA_ARRAY || !a || a->isDynamic || a->indexes != 1) return false;
    int index = indexOperand<INDEX>(n->left->left->left);
    long long position = (long long)index - a->lower[0];
    if ((unsigned long long)position >= (unsigned long long)a->elements) return false;
    element = &a->data.item[position];
    return true;
}

template <int INDEX, bool HELD>
[[gnu::always_inline]] inline Number elementNumber(Node* n) {
    Variant* v;
    if (!element1<INDEX, HELD>(n, v) || v->datatype != DATA_NUMBER) return bail();
    // Arrays are mostly read in order: the elements four kilobytes on
    // are fetched meanwhile. Only a hint: an address past the end is never
    // touched.
    __builtin_prefetch((const void*)((uintptr_t)v + 128 * sizeof(Variant)));
    return v->value.number;
}

template <int INDEX, bool HELD>
Number numElement1(Node* n) {
    return elementNumber<INDEX, HELD>(n);
}

template <bool HELD>
Compute element1Routine(int indexKind) {
    return indexKind == GLOBAL ? numElement1<GLOBAL, HELD>
           : indexKind == LOCAL ? numElement1<LOCAL, HELD>
                                : numElement1<ANY, HELD>;
}

// The element a store into a one-index array writes.
inline Variant* storeElement1(Node* n) {
    Node* index = n->left->left->left;
    Variant* v;
    bool found = index->compute == numGlobal  ? element1<GLOBAL>(n, v)
                 : index->compute == numLocal ? element1<LOCAL>(n, v)
                                              : element1<ANY>(n, v);
    return found ? v : (bailed = true, nullptr);
}

// The kind of an analysed operand.
int operandKind(const Node* n) {
    if (n->compute == numFloat) return LITERAL;
    if (n->compute == numGlobal) return GLOBAL;
    if (n->compute == numLocal) return LOCAL;
    if (n->compute == numElement1<GLOBAL, true>) return ELEMENT;
    return ANY;
}

template <template <int, int, int> class F, int OP, int L>
Compute pickRight(int r) {
    switch (r) {
    case LITERAL: return F<OP, L, LITERAL>::routine;
    case GLOBAL: return F<OP, L, GLOBAL>::routine;
    case LOCAL: return F<OP, L, LOCAL>::routine;
    case ELEMENT: return F<OP, L, ELEMENT>::routine;
    }
    return F<OP, L, ANY>::routine;
}

template <template <int, int, int> class F, int OP>
Compute pick(int l, int r) {
    switch (l) {
    case LITERAL: return pickRight<F, OP, LITERAL>(r);
    case GLOBAL: return pickRight<F, OP, GLOBAL>(r);
    case LOCAL: return pickRight<F, OP, LOCAL>(r);
    case ELEMENT: return pickRight<F, OP, ELEMENT>(r);
    }
    return pickRight<F, OP, ANY>(r);
}

template <int OP, int L, int R>
struct Arith {
    static constexpr Compute routine = numArith<OP, L, R>;
};
template <int CODE, int L, int R>
struct Compare {
    static constexpr Compute routine = numCompare<CODE, L, R>;
};

Compute arithRoutine(int op, int l, int r) {
    switch (op) {
    case OpAdd: return pick<Arith, OpAdd>(l, r);
    case OpSub: return pick<Arith, OpSub>(l, r);
    case OpMul: return pick<Arith, OpMul>(l, r);
    case OpDiv: return pick<Arith, OpDiv>(l, r);
    case OpIDiv: return pick<Arith, OpIDiv>(l, r);
    case OpMod: return pick<Arith, OpMod>(l, r);
    case OpPower: return numArith<OpPower, ANY, ANY>;
    case OpOrBits: return numArith<OpOrBits, ANY, ANY>;
    case OpXor: return numArith<OpXor, ANY, ANY>;
    case OpShl: return numArith<OpShl, ANY, ANY>;
    case OpShr: return numArith<OpShr, ANY, ANY>;
    }
    return nullptr;
}

Compute compareRoutine(int code, int l, int r) {
    switch (code) {
    case EQ: return pick<Compare, EQ>(l, r);
    case NE: return pick<Compare, NE>(l, r);
    case GT: return pick<Compare, GT>(l, r);
    case LT: return pick<Compare, LT>(l, r);
    case GE: return pick<Compare, GE>(l, r);
    case LE: return pick<Compare, LE>(l, r);
    }
    return nullptr;
}

// Whether n can be computed straight from the tree, kept in the node with
// its computing routine, and the count of its nodes, which bounds the cells
// its full evaluation pushes. A subtree too deep for this budget is left to
// be worked out when it is evaluated itself.
inline bool indexedChild(const Node* n) { return n && (n->shape & SHAPE_INDEXED); }

} // namespace

int direct::analyse(Node* n, int budget) {
    if (n->shape) return isNumeric(n) ? n->cells : TOO_BIG;
    if (budget <= 0) return TOO_BIG;
    int cells = TOO_BIG;
    Compute routine = nullptr;
    switch (n->op) {
    case OpInt:
        cells = 1;
        routine = numInt;
        break;
    case OpFloat:
        cells = 1;
        routine = numFloat;
        break;
    case OpConstGet:
        if (n->value.symbol) {
            cells = 1;
            routine = numConst;
        }
        break;
    case OpVar: {
        Symbol* v = n->value.symbol;
        if (!v) break;
        cells = 1;
        routine = numVar;
        // A variable's kind and place never change once it exists.
        if (v->symboltype == SYM_VARIABLE && v->stackPos >= 0 && v->stackPos < STACK_CELLS) {
            n->aux = (uint16_t)v->stackPos;
            routine = v->scope ? numLocal : numGlobal;
        }
        break;
    }
    case OpAdd: case OpSub: case OpMul: case OpDiv: case OpIDiv: case OpMod: case OpPower:
    case OpOrBits: case OpXor: case OpShl: case OpShr: case OpCmp: {
        int l = analyseChild(n->left, budget);
        if (l > MAX_CELLS) break;
        cells = 1 + l + analyseChild(n->right, budget);
        if (cells > MAX_CELLS) break;
        int lk = operandKind(n->left), rk = operandKind(n->right);
        routine = n->op == OpCmp ? compareRoutine(n->value.iValue, lk, rk) : arithRoutine(n->op, lk, rk);
        if (n->op == OpMod && rk == LITERAL) {
            Number d = n->right->value.fValue;
            if (d >= 2 && d <= 0xFFFF && d == (int)d) {
                n->aux = (uint16_t)d;
                routine = lk == GLOBAL ? numModWhole<GLOBAL> : lk == LOCAL ? numModWhole<LOCAL> : numModWhole<ANY>;
            }
        }
        if (!routine) cells = TOO_BIG;
        break;
    }
    case OpAnd: case OpOr: {
        int l = analyseChild(n->left, budget);
        if (l > MAX_CELLS) break;
        cells = 1 + l + analyseChild(n->right, budget);
        routine = n->op == OpAnd ? numAnd : numOr;
        break;
    }
    case OpNegate: case OpNot:
        cells = 1 + analyseChild(n->left, budget);
        routine = n->op == OpNegate ? numNegate : numNot;
        break;
    case OpArgList:
        // A value in parentheses.
        if (!n->right) {
            cells = 1 + analyseChild(n->left, budget);
            routine = numValue;
        }
        break;
    case OpArrayGet: {
        int listCells = 0;
        int k = n->value.symbol ? analyseIndexList(n->left, budget, &listCells) : 0;
        if (k) {
            n->aux = (uint16_t)k;
            cells = 1 + listCells;
            routine = numElement;
            if (k == 1) {
                int kind = operandKind(n->left->left->left);
                // A global's cell never moves.
                Symbol* a = n->value.symbol;
                bool held = a->symboltype != SYM_FUNCTION && !a->scope && a->stackPos >= 0 && a->stackPos < STACK_CELLS;
                if (held) n->aux = (uint16_t)a->stackPos;
                routine = held ? element1Routine<true>(kind) : element1Routine<false>(kind);
            }
        }
        break;
    }
    }
    if (cells > MAX_CELLS || !routine) cells = TOO_BIG;
    n->compute = cells <= MAX_CELLS ? routine : nullptr;
    n->shape = cells <= MAX_CELLS ? SHAPE_NUMERIC : SHAPE_OTHER;
    if (cells <= MAX_CELLS && (n->op == OpArrayGet || indexedChild(n->left) || indexedChild(n->right)))
        n->shape |= SHAPE_INDEXED;
    n->cells = (uint8_t)(cells <= MAX_CELLS ? cells : 255);
    return cells;
}


namespace {

// Whether a store into a static array element can be computed straight from
// the tree (its value and its indexes), worked out once into the node.
bool staticStoreShape(Node* node) {
    Node* value = node->right;
    if (!value || !node->value.symbol) return false;
    if (!node->shape) {
        int listCells = 0;
        int k = analyseIndexList(node->left, MAX_CELLS + 1, &listCells);
        int valueCells = value->trace == -1 ? analyse(value, MAX_CELLS + 1) : TOO_BIG;
        node->aux = (uint16_t)k;
        node->shape = k && valueCells + listCells <= MAX_CELLS ? SHAPE_NUMERIC : SHAPE_OTHER;
        node->cells = isNumeric(node) ? (uint8_t)(valueCells + listCells) : 255;
    }
    return isNumeric(node);
}

// The store itself, once the room for its full evaluation is known.
inline bool storeStaticNumber(Node* node) {
    bailed = false;
    Number n = number(node->right);
    Variant* element = node->aux == 1 ? storeElement1(node) : staticElement(node->value.symbol, node->left, node->aux);
    if (bailed) return false;
    storeNumber(element, n);
    return true;
}

Array* staticArray1(Symbol* s);
bool storeElement1In(Array* a, Node* s, long long& last);

// A number stored into a static array element straight from the tree; false
// when the store must be evaluated in full. With last (the element the same
// statement stored into before), an element ahead is fetched meanwhile.
} // namespace

bool direct::setStaticNumber(Node* node, long long* last) {
    if (plainEvaluation || !staticStoreShape(node) || tos + node->cells > stackMax || !nestingRoom(node->cells, 3))
        return false;
    if (last && node->aux == 1) {
        if (Array* a = staticArray1(node->value.symbol)) return storeElement1In(a, node, *last);
    }
    return storeStaticNumber(node);
}

namespace {

// The one-index static array a symbol's cell holds itself, or null.
Array* staticArray1(Symbol* s) {
    int at = varStackPos(s);
    if ((unsigned)at >= (unsigned)STACK_CELLS) return nullptr;
    return staticArray1In(&stack[at]);
}

// The store into element1 of a, as storeStaticNumber makes it; false when
// it must be made in full. last is the element the previous pass stored
// into: the one as far again ahead, eight passes on (more for a short
// stride), is fetched meanwhile (a stride of a few kilobytes is beyond what
// the processor foresees).
bool storeElement1In(Array* a, Node* s, long long& last) {
    bailed = false;
    // The index first: neither computation changes anything, and the value,
    // worked out last, need not wait in memory meanwhile.
    Node* index = s->left->left->left;
    int k = index->compute == numGlobal ? indexOperand<GLOBAL>(index) : indexOperand<ANY>(index);
    if (bailed) return false;
    long long position = (long long)k - a->lower[0];
    if ((unsigned long long)position >= (unsigned long long)a->elements) return false;
    long long stride = position - last;
    long long ahead = position + (stride > -4 && stride < 4 ? 32 : 8) * stride;
    // Only a hint: an address outside the array is never touched.
    __builtin_prefetch((const void*)((uintptr_t)a->data.item + (uintptr_t)ahead * sizeof(Variant)), 1);
    Node* value = s->right;
    Number n = value->compute == numFloat ? value->value.fValue : number(value);
    if (bailed) return false;
    last = position;
    storeNumber(&a->data.item[position], n);
    return true;
}

} // namespace

int elementStoreCells(Node* node) { return staticStoreShape(node) && node->aux == 1 ? node->cells : -1; }

bool storeIntoArray1(Array* a, Node* node, long long& last) { return storeElement1In(a, node, last); }
