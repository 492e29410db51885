// The lowered evaluator's code: instructions with their operands resolved,
// made by the lowering (lowering.cpp) and run by one loop (lowered.cpp).
#pragma once
#include <vector>

#include "runtime/value.h"

struct Node;
struct Symbol;

namespace lowered {

// Operand kinds: a constant, a global's cell, a local's offset, the stack top.
enum Kind { K = 0, G = 1, L = 2, S = 3 };
// Where a result goes: pushed, or stored into a global or a local.
enum Dest { PUSH = 0, TO_G = 1, TO_L = 2 };

struct Ins {
    int op = 0;
    int a = 0, b = 0; // operand cells (global index or local offset)
    int dstKind = PUSH, dst = 0;
    int line = -1;
    int count = 0; // arguments of a call, loop slot of a For
    int target = -1;
    // The nesting level the tree walker enters the instruction's node at,
    // counted from the code's first node.
    int level = 0;
    const Ins* jump = nullptr;
    // Constant operands, held as doubles (they are lowered so only when exact):
    // loading a double is much quicker than loading an 80-bit number.
    double ka = 0, kb = 0;
    Node* node = nullptr;
    Symbol* sym = nullptr;
    Symbol* symA = nullptr; // the variables of the operands
    Symbol* symB = nullptr;
    // A call's lowered routine, for the count of definitions it was found for.
    mutable struct Code* callee = nullptr;
    mutable unsigned calleeFor = 0;
    // The element an array store stored into last.
    mutable long long lastElement = 0;
    // A For whose body stores into no cell but these (kind and place, in
    // pairs): storeCount of them.
    const int* stores = nullptr;
    int storesAt = 0, storeCount = 0;
    // A global destination's own cell, resolved once.
    Variant* cell = nullptr;
    // For an assignment computed straight from the tree: the nesting depth
    // its computation reaches below the code's first node, and the cells it
    // needs on the value stack (both worked out when it was lowered).
    int reach = 0, cells = 0;
    bool indexed = false;
    // Where a raised control flag sends the code (an Exit, a Continue, or a
    // flag a routine left raised): the landing of the innermost loop around
    // the instruction, or the code's end. A landing itself also has the place
    // its loop goes on at after a Continue.
    int land = 0;
    const Ins* landing = nullptr;
    int againAt = -1;
    const Ins* again = nullptr;
};

struct Code {
    std::vector<Ins> ins;
    int slots = 0; // its For loops' records
    std::vector<int> stores; // the Fors' lists of cells stored into
    // The deepest level of a node whose entry the code itself stands for: run
    // only where that is within the nesting limit, it has no nesting report
    // to make.
    int maxLevel = 0;
};

// ---- the instruction set ----

#define FAMILY(X, NAME, F, ARG)                                                                     \
    X(NAME##_K_K, F<ARG, K, K>) X(NAME##_K_G, F<ARG, K, G>) X(NAME##_K_L, F<ARG, K, L>)               \
    X(NAME##_K_S, F<ARG, K, S>) X(NAME##_G_K, F<ARG, G, K>) X(NAME##_G_G, F<ARG, G, G>)               \
    X(NAME##_G_L, F<ARG, G, L>) X(NAME##_G_S, F<ARG, G, S>) X(NAME##_L_K, F<ARG, L, K>)               \
    X(NAME##_L_G, F<ARG, L, G>) X(NAME##_L_L, F<ARG, L, L>) X(NAME##_L_S, F<ARG, L, S>)               \
    X(NAME##_S_K, F<ARG, S, K>) X(NAME##_S_G, F<ARG, S, G>) X(NAME##_S_L, F<ARG, S, L>)               \
    X(NAME##_S_S, F<ARG, S, S>)

#define LEAVES(X, NAME, F, ARG)                                                                     \
    X(NAME##_K_K, F<ARG, K, K>) X(NAME##_K_G, F<ARG, K, G>) X(NAME##_K_L, F<ARG, K, L>)               \
    X(NAME##_G_K, F<ARG, G, K>) X(NAME##_G_G, F<ARG, G, G>) X(NAME##_G_L, F<ARG, G, L>)               \
    X(NAME##_L_K, F<ARG, L, K>) X(NAME##_L_G, F<ARG, L, G>) X(NAME##_L_L, F<ARG, L, L>)

#define OPS(X)                                                                                      \
    X(STMT, stmt) X(PUSHK, pushK) X(PUSHVAR, pushVar) X(JMP_LINE, jumpLine)    \
    X(SET_G, setG) X(SET_L, setL) X(JZ, jumpIfZero) X(JMP, jump) X(OPTOP, opTop) X(POP, pop)          \
    X(TREE, tree) X(NUMBERS, numberTree) X(JZN, testNumber) X(ASSIGN, assign) X(ASSIGN_NG, assignNumber<TO_G>) X(ASSIGN_NL, assignNumber<TO_L>) X(STORE, storeElement) X(STORE1, storeElement1) X(FORPREP, forPrep) X(FORNEXT, forNext<TO_G>) X(FORNEXT_L, forNext<TO_L>)   \
    X(FORNEXT_AG, forNext<TO_G, ASSIGN_TO_G>) X(FORNEXT_AL, forNext<TO_G, ASSIGN_TO_L>)                 \
    X(FORNEXT_SG, forNext<TO_G, STORE_1>) X(FORNEXT_L_AG, forNext<TO_L, ASSIGN_TO_G>)                   \
    X(FORNEXT_L_AL, forNext<TO_L, ASSIGN_TO_L>) X(FORNEXT_L_SG, forNext<TO_L, STORE_1>)                 \
    X(FORNEXT_IF, forNext<TO_G, IF_TEST>) X(FORNEXT_L_IF, forNext<TO_L, IF_TEST>) X(OPEN, open)        \
    X(CHECK, checkFlags) X(JMP_DO, loopAgain) X(LAND_FOR, landAt<0>) X(LAND_WHILE, landAt<1>)              \
    X(LAND_DO, landAt<2>) X(PRINT_TO, printTo) X(PRINT_VALUE, printValue) X(PRINT_SEP, printSep)           \
    X(PRINT_END, printEnd) X(BOPEN, builtinOpen) X(BCALL, builtinCall) X(SELECT_HOLD, selectHold) X(CASE_TEST, caseTest)  \
    X(SELECT_END, selectEnd) X(LAND_SELECT, selectLanding) X(RET_OUT, returnOut) X(EACH_PREP, eachPrep) X(EACH_KEY, eachNext)    \
    X(EACH_BACK, loopAgain) X(NEGATE, onTop<negateTop>) X(NOT, onTop<notTop>)             \
    X(DETACH, onTop<detachTop>) X(CONCAT, onTop<concatTop>) X(CALL, call) X(RET_S, retS) X(RET_K, retK) X(RET_G, retVar<G>) X(RET_L, retVar<L>) X(END, end)   \
    FAMILY(X, ADD, bin, OpAdd) FAMILY(X, SUB, bin, OpSub) FAMILY(X, MUL, bin, OpMul)                  \
    FAMILY(X, DIV, bin, OpDiv) FAMILY(X, IDIV, bin, OpIDiv) FAMILY(X, MOD, bin, OpMod)                \
    FAMILY(X, TEQ, test, EQ) FAMILY(X, TNE, test, NE) FAMILY(X, TGT, test, GT)                        \
    FAMILY(X, TLT, test, LT) FAMILY(X, TGE, test, GE) FAMILY(X, TLE, test, LE)                        \
    LEAVES(X, CALL_ADD, callFused, OpAdd) LEAVES(X, CALL_SUB, callFused, OpSub)

#define AS_ENUM(NAME, ...) NAME,
enum Op { HALT, OPS(AS_ENUM) OP_TOTAL };
#undef AS_ENUM

// Lower n (inBody: a routine's body; entered: a statement whose entry the
// tree walker has made) into code, ended by the instruction last; false when
// it cannot be lowered.
bool lower(Code& code, Node* n, bool inBody, const Node* entered, int last);

} // namespace lowered
