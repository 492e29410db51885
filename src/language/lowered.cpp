// The lowered evaluator on trial. A statement (or a routine body) becomes an
// array of instructions whose operands are resolved: constants inline, a
// global's cell, a local's offset in the frame, or the value on top of the
// value stack. Expression temporaries, frames and reports are the tree
// walker's own: the same cells are pushed in the same order, and wherever a
// value is not a number the instruction pushes its operands and hands them to
// the operator's shared rule. A call of a lowered routine pushes a record on
// the frame stack below instead of recursing in C.
//
// Two dispatches run the same instructions: one loop with computed goto
// (every handler inlined into it), and threaded handlers (each instruction
// holds its handler; the loop calls it and goes where it says).
#include "language/lowered.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "language/arrays.h"
#include "language/calls.h"
#include "language/eval.h"
#include "language/nodes.h"
#include "language/numberops.h"
#include "language/variables.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

namespace {

// Operand kinds: a constant, a global's cell, a local's offset, the stack top.
enum Kind { K = 0, G = 1, L = 2, S = 3 };
// Where a result goes: pushed, or stored into a global or a local.
enum Dest { PUSH = 0, TO_G = 1, TO_L = 2 };

struct Ins;
typedef const Ins* (*Handler)(const Ins*);

struct Ins {
    Handler fn = nullptr;
    int op = 0;
    int a = 0, b = 0; // operand cells (global index or local offset)
    int dstKind = PUSH, dst = 0;
    int line = -1;
    int count = 0; // arguments of a call, loop slot of a For
    int target = -1;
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
};

struct Code {
    std::vector<Ins> ins;
    int slots = 0; // the ends of its For loops
};

// The frame of a lowered call.
struct Frame {
    const Ins* ret; // null: entered from C, whose caller closes the frame
    Symbol* s;
    int base;
    int callerStart;
    int slotBase;
};

constexpr int MAX_FRAMES = 2 * MAX_OLD_SCOPES + 8;
Frame frames[MAX_FRAMES];
int fp = -1;
std::vector<Number> slots(256);
int slotTop = 0;

Ins haltIns;

inline int cellOf(int kind, int at) { return kind == G || kind == TO_G ? at : localstart + at; }

// ---- the instructions ----

template <int KIND>
[[gnu::always_inline]] inline bool readAt(const Ins* ip, bool second, int stackAt, Number& out) {
    if constexpr (KIND == K) {
        out = second ? ip->kb : ip->ka;
        return true;
    } else {
        Variant* v;
        if constexpr (KIND == G) v = &stack[second ? ip->b : ip->a];
        else if constexpr (KIND == L) v = &stack[localstart + (second ? ip->b : ip->a)];
        else v = &stack[stackAt];
        if (v->datatype == DATA_REF) v = v->value.ref;
        if (__builtin_expect(v->datatype != DATA_NUMBER, 0)) return false;
        out = v->value.number;
        return true;
    }
}

template <int KIND>
void pushLeaf(const Ins* ip, bool second) {
    if constexpr (KIND == K) pushNumber(second ? ip->kb : ip->ka);
    else if constexpr (KIND != S) pushVariable(second ? ip->symB : ip->symA);
}

// The operands pushed as the tree walker pushes them (a leaf operand is never
// held across a computed right one: the lowering pushes it first).
template <int KA, int KB>
void materialize(const Ins* ip) {
    if constexpr (KA != S) pushLeaf<KA>(ip, false);
    if constexpr (KB != S) pushLeaf<KB>(ip, true);
}

// Pop the operands read in place from the stack.
template <int KA, int KB>
[[gnu::always_inline]] inline void popOperands() {
    constexpr int n = (KA == S) + (KB == S);
    if constexpr (n >= 1) stack[tos].datatype = DATA_UNDEFINED;
    if constexpr (n == 2) stack[tos - 1].datatype = DATA_UNDEFINED;
    tos -= n;
}

template <int KA, int KB>
[[gnu::always_inline]] inline bool numbers(const Ins* ip, Number& a, Number& b) {
    constexpr int n = (KA == S) + (KB == S);
    // The tree walker's pushes of the leaf operands need the room.
    return tos - n + 2 <= stackMax && readAt<KA>(ip, false, KB == S ? tos - 1 : tos, a) &&
           readAt<KB>(ip, true, tos, b);
}

[[gnu::always_inline]] inline void deliver(const Ins* ip, Number r) {
    if (ip->dstKind == PUSH) {
        Variant* v = &stack[++tos];
        v->datatype = DATA_NUMBER;
        v->value.number = r;
    } else {
        storeNumber(storeCell(cellOf(ip->dstKind, ip->dst)), r);
    }
}

template <int OP, int KA, int KB>
[[gnu::noinline]] const Ins* binSlow(const Ins* ip) {
    materialize<KA, KB>(ip);
    operateOnTop(OP, 0);
    if (ip->dstKind != PUSH) setStack(cellOf(ip->dstKind, ip->dst));
    return ip + 1;
}

template <int OP, int KA, int KB>
[[gnu::always_inline]] inline const Ins* bin(const Ins* ip) {
    Number a, b;
    if (__builtin_expect(numbers<KA, KB>(ip, a, b), 1) && !((OP == OpDiv || OP == OpIDiv) && b == 0)) {
        popOperands<KA, KB>();
        deliver(ip, OP == OpAdd ? a + b : arith(OP, a, b));
        return ip + 1;
    }
    return binSlow<OP, KA, KB>(ip);
}

template <int CODE, int KA, int KB>
[[gnu::noinline]] const Ins* testSlow(const Ins* ip) {
    materialize<KA, KB>(ip);
    operateOnTop(OpCmp, CODE);
    return popNumber() != 0 ? ip + 1 : ip->jump;
}

// A comparison that goes on when it holds, else jumps.
template <int CODE, int KA, int KB>
[[gnu::always_inline]] inline const Ins* test(const Ins* ip) {
    Number a, b;
    if (__builtin_expect(numbers<KA, KB>(ip, a, b), 1)) {
        popOperands<KA, KB>();
        return compare(CODE, a, b) ? ip + 1 : ip->jump;
    }
    return testSlow<CODE, KA, KB>(ip);
}

// The statement entry: the running line, the quit signal, the step debugger,
// and the release of retired arrays once nothing can refer to them.
[[gnu::always_inline]] inline const Ins* stmt(const Ins* ip) {
    runLineId = ip->line;
    if (__builtin_expect(quitSignal != 0, 0)) quitProgram();
    if (__builtin_expect(debug == 1, 0)) enterDebugger();
    if (__builtin_expect(retiredArraysWaiting, 0) && tos == 0) releaseRetiredArrays();
    return ip + 1;
}

// Only the running line (to measure what the rest of the entry costs).
[[gnu::always_inline]] inline const Ins* stmtLine(const Ins* ip) {
    runLineId = ip->line;
    return ip + 1;
}

inline const Ins* halt(const Ins*) { return nullptr; }

[[gnu::always_inline]] inline const Ins* pushK(const Ins* ip) {
    pushNumber(ip->ka);
    return ip + 1;
}
[[gnu::always_inline]] inline const Ins* pushVar(const Ins* ip) {
    pushVariable(ip->symA);
    return ip + 1;
}
// A header's line again before its test is repeated.
[[gnu::always_inline]] inline const Ins* jumpLine(const Ins* ip) {
    // A body without statements never reaches a line: the pass itself sees a signal.
    if (__builtin_expect(quitSignal != 0, 0)) quitProgram();
    runLineId = ip->line;
    return ip->jump;
}
[[gnu::always_inline]] inline const Ins* setG(const Ins* ip) {
    setStack(ip->a);
    return ip + 1;
}
[[gnu::always_inline]] inline const Ins* setL(const Ins* ip) {
    setStack(localstart + ip->a);
    return ip + 1;
}
[[gnu::always_inline]] inline const Ins* jumpIfZero(const Ins* ip) { return popNumber() != 0 ? ip + 1 : ip->jump; }
[[gnu::always_inline]] inline const Ins* jump(const Ins* ip) { return ip->jump; }
[[gnu::always_inline]] inline const Ins* opTop(const Ins* ip) {
    operateOnTop(ip->a, ip->b);
    return ip + 1;
}
[[gnu::always_inline]] inline const Ins* pop(const Ins* ip) {
    dropTos();
    return ip + 1;
}
// A subtree of number operators without calls, computed in registers by the
// tree walker's own routines (an 80-bit number is only stored at the end);
// in full when that cannot be.
const Ins* numberTree(const Ins* ip) {
    Number v;
    if (__builtin_expect(numberFromTree(ip->node, v), 1)) {
        deliver(ip, v);
    } else {
        evalInner(ip->node);
        if (ip->dstKind != PUSH) setStack(cellOf(ip->dstKind, ip->dst));
    }
    return ip + 1;
}

const Ins* tree(const Ins* ip) {
    evalInner(ip->node);
    return ip + 1;
}

inline int frameSlots() { return fp >= 0 ? frames[fp].slotBase : 0; }

// For without Step: the end is popped, then the start; the variable is set to
// 0, and to the start when the loop runs at all.
const Ins* forPrep(const Ins* ip) {
    Number end = popNumber();
    Number start = popNumber();
    int at = cellOf(ip->dstKind, ip->dst);
    setCellNumber(at, 0);
    if (end < start) return ip->jump;
    setCellNumber(at, start);
    slots[frameSlots() + ip->count] = end;
    return ip + 1;
}

// The variable read again (the body may have changed it) and one added.
[[gnu::always_inline]] inline const Ins* forNext(const Ins* ip) {
    if (__builtin_expect(quitSignal != 0, 0)) quitProgram();
    int at = cellOf(ip->dstKind, ip->dst);
    Number next = getCellNumber(at) + 1;
    if (slots[frameSlots() + ip->count] >= next) {
        setCellNumber(at, next);
        return ip->jump;
    }
    return ip + 1;
}

// Before a call's arguments: its result and count cells, or, when the frame
// cannot open, the whole call with its reports.
[[gnu::always_inline]] inline const Ins* open(const Ins* ip) {
    if (__builtin_expect(!frameOpens(ip->sym, ip->count), 0)) {
        callInFull(ip->node);
        return ip->jump;
    }
    openFrame();
    return ip + 1;
}

Code* bodyOf(Symbol* s);

// The callee found again once a definition has been made.
[[gnu::noinline]] void resolveCallee(const Ins* ip) {
    ip->callee = bodyOf(ip->sym);
    ip->calleeFor = routineDefinitions;
}

// A routine that is not lowered runs in the tree walker, inside its frame.
[[gnu::noinline]] const Ins* callTree(const Ins* ip, int base, int callerStart) {
    evalBlock(ip->sym->code);
    leaveFrame(ip->sym, base, callerStart);
    return ip + 1;
}

[[gnu::always_inline]] inline const Ins* call(const Ins* ip) {
    Symbol* s = ip->sym;
    int base = tos - ip->count;
    int callerStart = localstart;
    enterFrame(s, base);
    if (__builtin_expect(ip->calleeFor != routineDefinitions, 0)) resolveCallee(ip);
    Code* body = ip->callee;
    if (__builtin_expect(!body, 0)) return callTree(ip, base, callerStart);
    Frame& f = frames[++fp];
    f.ret = ip + 1;
    f.s = s;
    f.base = base;
    f.callerStart = callerStart;
    f.slotBase = slotTop;
    if (__builtin_expect(body->slots != 0, 0)) {
        slotTop += body->slots;
        if ((size_t)slotTop > slots.size()) slots.resize(slotTop * 2);
    }
    return body->ins.data();
}

// Out of the running routine: its frame closed as the call closes it (a
// frame entered from C is closed there).
[[gnu::always_inline]] inline const Ins* leave() {
    Frame& f = frames[fp--];
    slotTop = f.slotBase;
    if (__builtin_expect(!f.ret, 0)) return &haltIns;
    // A frame of numbers (and references) has nothing to release.
    // Its cells are released from the top while they hold numbers and
    // references; the rest, if any, as they may hold anything.
    Variant* c = &stack[tos];
    for (Variant* first = &stack[f.base + 1]; c >= first && c->datatype <= DATA_NUMBER; c--)
        c->datatype = DATA_UNDEFINED;
    if (__builtin_expect(c == &stack[f.base], 1)) leaveFrame<RELEASED>(f.s, f.base, f.callerStart);
    else leaveFrame(f.s, f.base, f.callerStart);
    return f.ret;
}

[[gnu::always_inline]] inline const Ins* retS(const Ins*) {
    setReturn();
    return leave();
}
[[gnu::always_inline]] inline const Ins* retK(const Ins* ip) {
    if (__builtin_expect(tos < stackMax, 1)) storeNumber(storeCell(localstart - 1), ip->ka);
    else {
        pushNumber(ip->ka);
        setReturn();
    }
    return leave();
}
template <int KIND>
[[gnu::always_inline]] inline const Ins* retVar(const Ins* ip) {
    Number n;
    if (__builtin_expect(tos < stackMax, 1) && readAt<KIND>(ip, false, 0, n)) {
        storeNumber(storeCell(localstart - 1), n);
    } else {
        pushLeaf<KIND>(ip, false);
        setReturn();
    }
    return leave();
}
[[gnu::always_inline]] inline const Ins* end(const Ins*) { return leave(); }

// ---- the instruction set ----

#define FAMILY(X, NAME, F, ARG)                                                                     \
    X(NAME##_K_K, F<ARG, K, K>) X(NAME##_K_G, F<ARG, K, G>) X(NAME##_K_L, F<ARG, K, L>)               \
    X(NAME##_K_S, F<ARG, K, S>) X(NAME##_G_K, F<ARG, G, K>) X(NAME##_G_G, F<ARG, G, G>)               \
    X(NAME##_G_L, F<ARG, G, L>) X(NAME##_G_S, F<ARG, G, S>) X(NAME##_L_K, F<ARG, L, K>)               \
    X(NAME##_L_G, F<ARG, L, G>) X(NAME##_L_L, F<ARG, L, L>) X(NAME##_L_S, F<ARG, L, S>)               \
    X(NAME##_S_K, F<ARG, S, K>) X(NAME##_S_G, F<ARG, S, G>) X(NAME##_S_L, F<ARG, S, L>)               \
    X(NAME##_S_S, F<ARG, S, S>)

#define OPS(X)                                                                                      \
    X(STMT, stmt) X(STMTLINE, stmtLine) X(PUSHK, pushK) X(PUSHVAR, pushVar) X(JMP_LINE, jumpLine)    \
    X(SET_G, setG) X(SET_L, setL) X(JZ, jumpIfZero) X(JMP, jump) X(OPTOP, opTop) X(POP, pop)          \
    X(TREE, tree) X(NUMBERS, numberTree) X(FORPREP, forPrep) X(FORNEXT, forNext) X(OPEN, open)        \
    X(CALL, call) X(RET_S, retS) X(RET_K, retK) X(RET_G, retVar<G>) X(RET_L, retVar<L>) X(END, end)   \
    FAMILY(X, ADD, bin, OpAdd) FAMILY(X, SUB, bin, OpSub) FAMILY(X, MUL, bin, OpMul)                  \
    FAMILY(X, DIV, bin, OpDiv) FAMILY(X, IDIV, bin, OpIDiv) FAMILY(X, MOD, bin, OpMod)                \
    FAMILY(X, TEQ, test, EQ) FAMILY(X, TNE, test, NE) FAMILY(X, TGT, test, GT)                        \
    FAMILY(X, TLT, test, LT) FAMILY(X, TGE, test, GE) FAMILY(X, TLE, test, LE)

#define AS_ENUM(NAME, ...) NAME,
enum Op { HALT, OPS(AS_ENUM) OP_TOTAL };
#undef AS_ENUM

// The threaded form's handlers: the instruction's own semantics as a function.
#define AS_HANDLER(NAME, ...) [](const Ins* ip) -> const Ins* { return __VA_ARGS__(ip); },
const Handler handlers[OP_TOTAL] = {halt, OPS(AS_HANDLER)};
#undef AS_HANDLER
const bool haltReady = (haltIns.fn = halt, true);

void runSwitch(const Ins* ip) {
#define AS_LABEL(NAME, ...) &&L_##NAME,
    static void* const labels[OP_TOTAL] = {&&L_HALT, OPS(AS_LABEL)};
#undef AS_LABEL
    goto* labels[ip->op];
L_HALT:
    return;
#define AS_CASE(NAME, ...)                                                                          \
    L_##NAME : ip = __VA_ARGS__(ip);                                                                \
    goto* labels[ip->op];
    OPS(AS_CASE)
#undef AS_CASE
}

void runThreaded(const Ins* ip) {
    while (ip) ip = ip->fn(ip);
}

inline void run(const Ins* ip) {
    if (loweredMode == 1) runSwitch(ip);
    else runThreaded(ip);
}

// ---- lowering ----

// What the statement entry does: 0 nothing, 1 the line only, 2 all of it.
const int entryChecks = [] {
    const char* e = getenv("KORVO_ENTRY");
    if (e && strcmp(e, "none") == 0) return 0;
    if (e && strcmp(e, "line") == 0) return 1;
    return 2;
}();

// Whether call-free subtrees of operators are computed by the tree walker's
// routines (KORVO_TREES=0: one instruction per operator instead).
const bool useNumberTrees = [] {
    const char* e = getenv("KORVO_TREES");
    return !(e && strcmp(e, "0") == 0);
}();

struct Operand {
    int kind;
    int at = 0;
    double k = 0;
    Symbol* sym = nullptr;
};

// Opcodes that raise a control flag: a tree-walked part holding one would
// need the flags looked at after it, which the trial does not do.
bool raisesFlags(const Node* n) {
    if (!n) return false;
    switch (n->op) {
    case OpExitFor: case OpExitWhile: case OpExitDo: case OpExitRoutine: case OpContinue:
    case OpReturnValue: case OpReturnSetValue:
        return true;
    }
    return raisesFlags(n->left) || raisesFlags(n->right);
}

bool isVariable(const Node* n) {
    return n->op == OpVar && n->value.symbol &&
           (n->value.symbol->symboltype == SYM_VARIABLE || n->value.symbol->symboltype == SYM_FUNCTION);
}
bool isOperator(const Node* n) {
    return n->op == OpAdd || n->op == OpSub || n->op == OpMul || n->op == OpDiv || n->op == OpIDiv ||
           n->op == OpMod || n->op == OpCmp;
}

// Operators in a subtree of operators and leaves; -1 when anything else is in it.
int operatorCount(const Node* n);

bool isLeaf(const Node* n) {
    return n && ((n->op == OpFloat && (Number)(double)n->value.fValue == n->value.fValue) || n->op == OpInt ||
                 isVariable(n));
}

int operatorCount(const Node* n) {
    if (isLeaf(n)) return 0;
    if (!n || !isOperator(n)) return -1;
    int l = operatorCount(n->left), r = l < 0 ? -1 : operatorCount(n->right);
    return r < 0 ? -1 : l + r + 1;
}

struct Lowering {
    Code* code;
    bool inBody;
    bool failed = false;
    int depth = 0;

    int here() const { return (int)code->ins.size(); }
    Ins& emit(int op) {
        code->ins.emplace_back();
        code->ins.back().op = op;
        return code->ins.back();
    }

    Operand leafOf(const Node* n) {
        if (n->op == OpFloat) return {K, 0, (double)n->value.fValue};
        if (n->op == OpInt) return {K, 0, (double)n->value.iValue};
        Symbol* s = n->value.symbol;
        if (s->symboltype == SYM_FUNCTION) return {L, 0, 0, s};
        if (s->scope) return {L, s->stackPos, 0, s};
        return {G, s->stackPos, 0, s};
    }

    void materialize(Operand& o) {
        if (o.kind == K) emit(PUSHK).ka = o.k;
        else if (o.kind != S) emit(PUSHVAR).symA = o.sym;
        o.kind = S;
    }

    void treeValue(Node* n) {
        if (raisesFlags(n)) failed = true;
        emit(TREE).node = n;
    }

    // A value, pushed.
    void value(Node* n) {
        Operand o = expr(n);
        materialize(o);
    }

    void call(Node* n, bool drop) {
        Symbol* s = n->value.symbol;
        int count = argumentCount(n);
        int open = here();
        emit(OPEN).sym = s;
        code->ins[open].count = count;
        code->ins[open].node = n;
        int pushed = 0;
        Node* list = n->left;
        auto argument = [&](Node* e) {
            pushed++;
            // A plain variable is passed by reference, anything else by value.
            if (isVariable(e) && e->value.symbol->symboltype == SYM_VARIABLE) {
                Operand o = leafOf(e);
                materialize(o);
            } else {
                value(e);
            }
        };
        while (list && list->op == OpComma && list->trace == -1) {
            if (list->left) argument(list->left);
            list = list->right;
        }
        if (list) argument(list);
        if (pushed != count) failed = true;
        Ins& c = emit(CALL);
        c.sym = s;
        c.count = count;
        if (drop) emit(POP);
        code->ins[open].target = here();
    }

    Operand expr(Node* n) {
        if (++depth > 200) failed = true;
        Operand result{S};
        if (!n || failed) {
            failed = true;
        } else if (isLeaf(n)) {
            result = leafOf(n);
        } else if (n->op == OpFunction) {
            call(n, false);
        } else if (useNumberTrees && operatorCount(n) >= 2) {
            emit(NUMBERS).node = n;
        } else if (isOperator(n)) {
            Operand a = expr(n->left);
            if (a.kind != S && !isLeaf(n->right)) materialize(a);
            Operand b = expr(n->right);
            if (n->op == OpCmp) {
                materialize(a);
                materialize(b);
                Ins& i = emit(OPTOP);
                i.a = OpCmp;
                i.b = n->value.iValue;
            } else {
                int family = n->op == OpAdd ? ADD_K_K : n->op == OpSub ? SUB_K_K : n->op == OpMul ? MUL_K_K
                           : n->op == OpDiv ? DIV_K_K : n->op == OpIDiv ? IDIV_K_K : MOD_K_K;
                operands(emit(family + a.kind * 4 + b.kind), a, b);
            }
        } else {
            treeValue(n);
        }
        depth--;
        return result;
    }

    void operands(Ins& i, const Operand& a, const Operand& b) {
        i.a = a.at;
        i.ka = a.k;
        i.symA = a.sym;
        i.b = b.at;
        i.kb = b.k;
        i.symB = b.sym;
    }

    // The condition of an If or While: goes on when it holds, else jumps to
    // the target patched in later (the index returned).
    int condition(Node* c) {
        if (c && c->op == OpCmp && c->value.iValue >= EQ && c->value.iValue <= LE) {
            Operand a = expr(c->left);
            if (a.kind != S && !isLeaf(c->right)) materialize(a);
            Operand b = expr(c->right);
            static const int family[] = {0, TEQ_K_K, TNE_K_K, TGT_K_K, TLT_K_K, TGE_K_K, TLE_K_K};
            operands(emit(family[c->value.iValue] + a.kind * 4 + b.kind), a, b);
        } else {
            value(c);
            emit(JZ);
        }
        return here() - 1;
    }

    void patch(int at) { code->ins[at].target = here(); }

    bool handled(const Node* n) {
        switch (n->op) {
        case OpComma: case OpAssign: case OpIf: case OpWhile: case OpFor: case OpFunctionCall:
            return true;
        case OpReturnValue:
            return inBody;
        }
        return false;
    }

    void statement(Node* n) {
        if (!n || failed) return;
        if (!handled(n) || (n->op == OpAssign && (!n->value.symbol || n->value.symbol->symboltype != SYM_VARIABLE)) ||
            (n->op == OpFor && n->value.symbol->symboltype != SYM_VARIABLE)) {
            if (raisesFlags(n)) failed = true;
            emit(TREE).node = n;
            return;
        }
        if (++depth > 200) {
            failed = true;
            return;
        }
        if (n->trace != -1 && entryChecks) emit(entryChecks == 2 ? STMT : STMTLINE).line = n->trace;
        switch (n->op) {
        case OpComma:
            // The spine of a sequence leans right: walked, not recursed.
            for (Node* p = n;;) {
                statement(p->left);
                Node* r = p->right;
                if (r && r->op == OpComma && r->trace == -1) {
                    p = r;
                    continue;
                }
                statement(r);
                break;
            }
            break;
        case OpAssign: {
            Operand target = leafOf(opNodeLike(n));
            Operand v = expr(n->right);
            Ins& last = code->ins.back();
            if (v.kind == S && !failed && ((last.op >= ADD_K_K && last.op <= MOD_S_S) || last.op == NUMBERS) && last.dstKind == PUSH) {
                last.dstKind = target.kind == G ? TO_G : TO_L;
                last.dst = target.at;
            } else {
                materialize(v);
                emit(target.kind == G ? SET_G : SET_L).a = target.at;
            }
            break;
        }
        case OpIf: {
            if (!n->left || n->left->op != OpIfTrue) {
                failed = true;
                break;
            }
            int test = condition(n->left->left);
            statement(n->left->right);
            if (n->right) {
                int over = here();
                emit(JMP);
                patch(test);
                statement(n->right);
                patch(over);
            } else {
                patch(test);
            }
            break;
        }
        case OpWhile: {
            int top = here();
            int test = condition(n->left);
            statement(n->right);
            // The test is the header's again, not the body's last line.
            Ins& again = emit(JMP_LINE);
            again.line = n->trace;
            again.target = top;
            patch(test);
            break;
        }
        case OpFor: {
            Node* bounds = n->left;
            if (!bounds || bounds->op != OpComma) {
                failed = true;
                break;
            }
            value(bounds->left);
            value(bounds->right);
            Operand var = leafOf(opNodeLike(n));
            int slot = code->slots++;
            int prep = here();
            Ins& p = emit(FORPREP);
            p.dstKind = var.kind == G ? TO_G : TO_L;
            p.dst = var.at;
            p.count = slot;
            int body = here();
            statement(n->right);
            Ins& x = emit(FORNEXT);
            x.dstKind = var.kind == G ? TO_G : TO_L;
            x.dst = var.at;
            x.count = slot;
            x.target = body;
            patch(prep);
            break;
        }
        case OpFunctionCall:
            call(n, true);
            break;
        case OpReturnValue: {
            Operand v = expr(n->left);
            if (v.kind == K) emit(RET_K).ka = v.k;
            else if (v.kind == G || v.kind == L) operands(emit(v.kind == G ? RET_G : RET_L), v, v);
            else if (!failed && ((code->ins.back().op >= ADD_K_K && code->ins.back().op <= MOD_S_S) || code->ins.back().op == NUMBERS) &&
                     code->ins.back().dstKind == PUSH) {
                // Stored straight into the result cell, as the push and setReturn would.
                code->ins.back().dstKind = TO_L;
                code->ins.back().dst = -1;
                emit(END);
            } else {
                emit(RET_S);
            }
            break;
        }
        }
        depth--;
    }

    // The variable a statement node names, as an OpVar would.
    Node scratch{};
    const Node* opNodeLike(const Node* n) {
        scratch.op = OpVar;
        scratch.value.symbol = n->value.symbol;
        return &scratch;
    }

    // Jump targets made pointers, handlers filled in.
    void finish() {
        for (Ins& i : code->ins) {
            i.fn = handlers[i.op];
            if (i.target >= 0) i.jump = &code->ins[i.target];
        }
    }
};

struct LoweredBody {
    Node* from;
    Code* code; // null: not lowered
};
std::unordered_map<Symbol*, LoweredBody> bodies;

Code* bodyOf(Symbol* s) {
    auto found = bodies.find(s);
    if (found != bodies.end() && found->second.from == s->code) return found->second.code;
    if (found != bodies.end()) delete found->second.code;
    Code* code = new Code;
    Lowering l{code, true};
    l.statement(s->code);
    l.emit(END);
    if (l.failed) {
        delete code;
        code = nullptr;
    } else {
        l.finish();
    }
    bodies[s] = {s->code, code};
    return code;
}

} // namespace

const int loweredMode = [] {
    const char* e = getenv("KORVO_EVAL");
    if (e && strcmp(e, "switch") == 0) return 1;
    if (e && strcmp(e, "threaded") == 0) return 2;
    return 0;
}();

bool runLowered(Node* statement) {
    // A statement budget needs every entry counted, empty loop bodies too.
    if (evalBudget >= 0 || !statement) return false;
    Code code;
    Lowering l{&code, false};
    l.statement(statement);
    l.emit(HALT);
    if (l.failed) return false;
    l.finish();
    int slotBase = slotTop;
    slotTop += code.slots;
    if ((size_t)slotTop > slots.size()) slots.resize(slotTop * 2);
    // Top-level loops keep their ends past the frames' slots.
    Frame& f = frames[++fp];
    f = {nullptr, nullptr, 0, 0, slotBase};
    run(code.ins.data());
    fp--;
    slotTop = slotBase;
    return true;
}

bool runLoweredBody(Symbol* s) {
    if (evalBudget >= 0) return false;
    Code* body = bodyOf(s);
    if (!body) return false;
    Frame& f = frames[++fp];
    f = {nullptr, s, localstart, 0, slotTop};
    slotTop += body->slots;
    if ((size_t)slotTop > slots.size()) slots.resize(slotTop * 2);
    run(body->ins.data());
    return true;
}
