// The lowered evaluator. A statement (or a loop, or a routine body) becomes an
// array of instructions whose operands are resolved: constants inline, a
// global's cell, a local's offset in the frame, or the value on top of the
// value stack. Expression temporaries, frames and reports are the tree
// walker's own: the same cells are pushed in the same order, and wherever a
// value is not a number the instruction pushes its operands and hands them to
// the operator's shared rule. A call of a lowered routine pushes a record on
// the frame stack below instead of recursing in C.
//
// One loop runs them, dispatching with computed goto, every handler inlined
// into it.
#include "language/lowered.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "language/arrays.h"
#include "language/calls.h"
#include "language/counting.h"
#include "language/direct.h"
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

// The frame of a lowered call.
struct Frame {
    const Ins* ret; // null: entered from C, whose caller closes the frame
    Symbol* s;
    int base;
    int callerStart;
    int slotBase;
    int callerBase; // the caller's levelBase
};

constexpr int MAX_FRAMES = 2 * MAX_OLD_SCOPES + 8;
Frame frames[MAX_FRAMES];
int fp = -1;
// A running For loop: where it stops, how it counts, and the count kept as
// an integer while the body leaves the variable as the count set it.
struct ForSlot {
    Number bound, step;
    WholeCount whole;
    int64_t k;
    bool up, counted;
    bool aliased; // a cell the body stores into is the variable's
};
std::vector<ForSlot> slots(64);
int slotTop = 0;
// The nesting level of the running code's first node: a node at level n of
// the code is entered by the tree walker at levelBase + n. evalDepth is set
// so wherever the tree walker takes over.
int levelBase = 0;
// Where the running code's For records start in slots (its frame's).
int slotBase = 0;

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
// A raised control flag is looked at there too: the statement is then not
// entered, and the code goes to its landing (true).
[[gnu::noinline]] bool entryChecks(const Ins* ip) {
    if (direct::flagRaised()) return true;
    runLineId = ip->line;
    statementAttention = 0;
    if (quitSignal != 0) quitProgram();
    // The step debugger may change any variable.
    countedCell = nullptr;
    if (debug == 1) enterDebugger();
    if (retiredArraysWaiting && tos == 0) releaseRetiredArrays();
    if (debug == 1 || retiredArraysWaiting || quitSignal != 0 || direct::flagRaised()) statementAttention = 1;
    return false;
}

// The entry of the statement whose line ip holds: true when a raised flag
// sends the code to ip's landing instead.
[[gnu::always_inline]] inline bool entryDiverts(const Ins* ip) {
    if (__builtin_expect(statementAttention != 0, 0)) return entryChecks(ip);
    runLineId = ip->line;
    return false;
}

// Whatever runs outside these instructions (the tree walker, a routine) may
// leave a control flag raised: the next statement entry or back edge looks.
[[gnu::always_inline]] inline void noteFlags() {
    if (__builtin_expect(direct::flagRaised(), 0)) statementAttention = 1;
}

[[gnu::always_inline]] inline const Ins* stmt(const Ins* ip) { return entryDiverts(ip) ? ip->landing : ip + 1; }

// Between the statements of one line: only a raised flag is looked at.
[[gnu::always_inline]] inline const Ins* checkFlags(const Ins* ip) {
    return __builtin_expect(statementAttention != 0, 0) && direct::flagRaised() ? ip->landing : ip + 1;
}

// A loop's back edge: the signal, then a flag raised in the pass, as the
// tree walker looks at them after each pass; true when the code goes to the
// loop's landing.
[[gnu::always_inline]] inline bool passEnds() {
    if (__builtin_expect(statementAttention != 0, 0)) {
        if (quitSignal != 0) quitProgram();
        return direct::flagRaised();
    }
    return false;
}

// Where a loop's flags are consumed (OWN: its exit flag): its own Exit ends
// it, a Continue goes on with the next pass, any other flag passes through.
template <int OWN>
[[gnu::noinline]] const Ins* landAt(const Ins* ip) {
    countedCell = nullptr;
    int& own = OWN == 0 ? exitForFlag : OWN == 1 ? exitWhileFlag : exitDoFlag;
    if (own) {
        own = 0;
        return ip->jump;
    }
    if (continueFlag) {
        continueFlag = 0;
        return ip->again;
    }
    return ip->landing;
}

// The back edge of a Do loop.
[[gnu::always_inline]] inline const Ins* doAgain(const Ins* ip) { return passEnds() ? ip->landing : ip->jump; }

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
    if (passEnds()) return ip->landing;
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
    evalDepth = levelBase + ip->level;
    if (__builtin_expect(direct::numberOf(ip->node, v), 1)) {
        deliver(ip, v);
    } else {
        evalInner(ip->node);
        noteFlags();
        if (ip->dstKind != PUSH) setStack(cellOf(ip->dstKind, ip->dst));
    }
    return ip + 1;
}

// A condition computed straight from the tree, as a pushed value tested by
// JZ: goes on when it holds, else jumps; in full when it cannot be.
[[gnu::always_inline]] inline const Ins* testNumber(const Ins* ip) {
    Node* c = ip->node;
    if (__builtin_expect(tos + ip->cells <= stackMax && levelBase + ip->reach <= nestingLimit &&
                             !(ip->indexed && direct::flagRaised()), 1)) {
        direct::bailed = false;
        Number v = direct::number(c);
        if (__builtin_expect(!direct::bailed, 1)) return v != 0 ? ip + 1 : ip->jump;
    }
    evalDepth = levelBase + ip->level;
    evalInner(c);
    noteFlags();
    return jumpIfZero(ip);
}

// An assignment of a call-free value: its number straight into the cell, or
// the whole assignment by the tree walker.
[[gnu::always_inline]] inline const Ins* assign(const Ins* ip) {
    // A statement of its own: its entry first.
    if (ip->line >= 0 && entryDiverts(ip)) return ip->landing;
    Number v;
    evalDepth = levelBase + ip->level + 1;
    if (__builtin_expect(direct::numberOf(ip->node->right, v), 1)) {
        storeNumber(storeCell(cellOf(ip->dstKind, ip->dst)), v);
    } else {
        assignByTree(ip->node);
        noteFlags();
    }
    return ip + 1;
}

// The same for a value whose shape was found computable when lowered: only
// what can change from pass to pass (room on the stacks, a raised flag for
// an index list) is looked at before its routine runs.
// Whether there is room to compute it directly (nothing such a computation
// does changes that).
[[gnu::always_inline]] inline bool roomFor(const Ins* ip) {
    return tos + ip->cells <= stackMax && levelBase + ip->reach <= nestingLimit && !(ip->indexed && direct::flagRaised());
}

// Its number computed and stored, once there is room; false when it cannot be.
template <int DST>
[[gnu::always_inline]] inline bool assignComputed(const Ins* ip) {
    Node* r = ip->node->right;
    direct::bailed = false;
    Number v = direct::number(r);
    if (__builtin_expect(direct::bailed, 0)) return false;
    Variant* c = DST == TO_G ? ip->cell : &stack[localstart + ip->dst];
    if (c->datatype == DATA_REF) c = c->value.ref;
    storeNumber(c, v);
    return true;
}

template <int DST>
[[gnu::always_inline]] inline bool assignDirect(const Ins* ip) {
    return __builtin_expect(roomFor(ip), 1) && assignComputed<DST>(ip);
}

[[gnu::noinline]] void assignInFull(const Ins* ip) {
    // Only the tree walker looks at the depth.
    evalDepth = levelBase + ip->level + 1;
    assignByTree(ip->node);
    noteFlags();
}

template <int DST>
[[gnu::always_inline]] inline const Ins* assignNumber(const Ins* ip) {
    if (ip->line >= 0 && entryDiverts(ip)) return ip->landing;
    if (!assignDirect<DST>(ip)) assignInFull(ip);
    return ip + 1;
}

const Ins* storeElement(const Ins* ip) {
    if (ip->line >= 0 && entryDiverts(ip)) return ip->landing;
    evalDepth = levelBase + ip->level + 1;
    storeElementByTree(ip->node, ip->lastElement);
    noteFlags();
    return ip + 1;
}

// A store into a one-index static array of the program's: its cell resolved
// when lowered, the array found in it again each pass (a Dim may put another
// there).
[[gnu::always_inline]] inline bool storeDirect(const Ins* ip) {
    Array* a = staticArray1In(ip->cell);
    return a && roomFor(ip) && storeIntoArray1(a, ip->node, ip->lastElement);
}

[[gnu::noinline]] void storeInFull(const Ins* ip) {
    evalDepth = levelBase + ip->level + 1;
    storeElementByTree(ip->node, ip->lastElement);
    noteFlags();
}

[[gnu::always_inline]] inline const Ins* storeElement1(const Ins* ip) {
    if (ip->line >= 0 && entryDiverts(ip)) return ip->landing;
    if (__builtin_expect(!storeDirect(ip), 0)) storeInFull(ip);
    return ip + 1;
}

// The body of a loop made of one such statement: what its passes take for
// granted, looked at once (a pass computed directly changes none of it), and
// a pass once its entry is made.
// IF_TEST: an If without Else whose test is computed directly; a pass whose
// test holds goes on into the branch, as the instructions do.
enum Body { ANY_BODY, ASSIGN_TO_G, ASSIGN_TO_L, STORE_1, IF_TEST };
template <int BODY>
[[gnu::always_inline]] inline bool bodyRoom(const Ins* b, Array*& a) {
    if constexpr (BODY == STORE_1) {
        a = staticArray1In(b->cell);
        if (!a) return false;
    }
    return roomFor(BODY == IF_TEST ? b + 1 : b);
}
template <int BODY>
[[gnu::always_inline]] inline bool bodyComputed(const Ins* b, Array* a) {
    if constexpr (BODY == ASSIGN_TO_G) return assignComputed<TO_G>(b);
    else if constexpr (BODY == ASSIGN_TO_L) return assignComputed<TO_L>(b);
    else return storeIntoArray1(a, b->node, b->lastElement);
}
template <int BODY>
void bodyInFull(const Ins* b) {
    if constexpr (BODY == STORE_1) storeInFull(b);
    else assignInFull(b);
}

[[gnu::noinline]] const Ins* tree(const Ins* ip) {
    evalDepth = levelBase + ip->level;
    evalInner(ip->node);
    noteFlags();
    return ip + 1;
}

// The running frame's records again, after one was left.
inline void callerSlots() { slotBase = fp >= 0 ? frames[fp].slotBase : 0; }

// A body that leaves its loop's variable alone reads it as the count.
[[gnu::always_inline]] inline void counting(const Variant* cell, int64_t k) {
    countedCell = cell;
    countedIndex = k >= INT32_MIN && k <= INT32_MAX ? (int32_t)k : INT32_MIN;
}

// The bounds popped (the last first): for a loop without Step the variable is
// set to 0 first; when it runs at all, to the start.
const Ins* forPrep(const Ins* ip) {
    bool stepped = ip->b;
    Number step = stepped ? popNumber() : 1;
    Number end = popNumber();
    Number start = popNumber();
    int at = cellOf(ip->dstKind, ip->dst);
    ForSlot& f = slots[slotBase + ip->count];
    if (stepped) {
        f.up = step > 0;
        f.bound = steppedBound(end, step);
        if (steppedSkips(f.up, f.bound, start)) return ip->jump;
    } else {
        setCellNumber(at, 0);
        if (end < start) return ip->jump;
        f.up = true;
        f.bound = end;
    }
    f.step = step;
    f.counted = f.whole.set(f.up, start, step, f.bound);
    f.k = f.whole.first;
    setCellNumber(at, start);
    if (f.counted && ip->a) {
        // A local may refer to the variable itself.
        const Variant* cell = storeCell(at);
        f.aliased = false;
        for (int i = 0; i < ip->storeCount; i++)
            if (storeCell(cellOf(ip->stores[2 * i], ip->stores[2 * i + 1])) == cell) f.aliased = true;
        if (!f.aliased) counting(cell, f.k);
    }
    return ip + 1;
}

// The variable read again (the body may have changed it) and the step added.
[[gnu::noinline]] const Ins* forNextInFull(const Ins* ip, ForSlot& f, int at) {
    f.counted = false;
    countedCell = nullptr;
    Number next = getCellNumber(at) + f.step;
    if (!countGoesOn(f.up, f.bound, next)) return ip + 1;
    setCellNumber(at, next);
    return ip->jump;
}

// The bits a whole count leaves in the variable.
inline NumberBits countBits(int64_t k) {
    Number n;
    storeWholeNumber(&n, k);
    return numberBits(&n);
}

// The back edge: the next count and its test in one, in integers while the
// variable holds what the count stored.
// BODY: the kind of the loop's body when it is that one statement, run pass
// after pass here with the count in registers while each pass is computed
// directly; the back edge and the body's entry as their instructions make them.
template <int DST, int BODY = ANY_BODY>
[[gnu::always_inline]] inline const Ins* forNext(const Ins* ip) {
    // A body without statements never reaches a line: the pass itself sees a signal.
    if (passEnds()) return ip->landing;
    ForSlot& f = slots[slotBase + ip->count];
    Variant* v = DST == TO_G ? ip->cell : &stack[localstart + ip->dst];
    if (v->datatype == DATA_REF) v = v->value.ref;
    // The variable is still the count's: nothing since the last count but a
    // body that leaves it alone (the step debugger's stop clears countedCell).
    if (__builtin_expect(countedCell == v, 1)) {
        const Ins* b = ip->jump;
        Array* a = nullptr;
        if (BODY != ANY_BODY && __builtin_expect(bodyRoom<BODY>(b, a), 1)) {
            const WholeCount whole = f.whole;
            const bool up = f.up;
            for (int64_t k = f.k;;) {
                int64_t next = k + whole.step;
                if (!whole.goesOn(up, next)) {
                    f.k = k;
                    countedCell = nullptr;
                    return ip + 1;
                }
                k = next;
                storeWholeNumber(&v->value.number, k);
                countedIndex = k >= INT32_MIN && k <= INT32_MAX ? (int32_t)k : INT32_MIN;
                if (__builtin_expect(statementAttention != 0, 0)) {
                    f.k = k;
                    return b;
                }
                runLineId = b->line;
                if constexpr (BODY == IF_TEST) {
                    Node* c = b[1].node;
                    direct::bailed = false;
                    Number test = direct::number(c);
                    if (__builtin_expect(direct::bailed || test != 0, 0)) {
                        f.k = k;
                        // A test that cannot be computed directly is made by its instructions.
                        return direct::bailed ? b : b + 2;
                    }
                } else if (__builtin_expect(!bodyComputed<BODY>(b, a), 0)) {
                    f.k = k;
                    bodyInFull<BODY>(b);
                    return ip;
                }
                // A signal raises statementAttention too: the next pass's entry sees it.
            }
        }
        int64_t k = f.k + f.whole.step;
        if (!f.whole.goesOn(f.up, k)) {
            countedCell = nullptr;
            return ip + 1;
        }
        f.k = k;
        storeWholeNumber(&v->value.number, k);
        countedIndex = k >= INT32_MIN && k <= INT32_MAX ? (int32_t)k : INT32_MIN;
        return ip->jump;
    }
    // A pass that cleared countedCell (an inner loop, the debugger): the
    // variable compared with what the count stored last.
    if (__builtin_expect(f.counted && v->datatype == DATA_NUMBER && numberBits(&v->value.number) == countBits(f.k), 1)) {
        int64_t k = f.k + f.whole.step;
        if (!f.whole.goesOn(f.up, k)) {
            countedCell = nullptr;
            return ip + 1;
        }
        f.k = k;
        storeWholeNumber(&v->value.number, k);
        if (ip->a && !f.aliased) counting(v, k);
        return ip->jump;
    }
    return forNextInFull(ip, f, cellOf(ip->dstKind, ip->dst));
}

// Before a call's arguments: its result and count cells, or, when the frame
// cannot open, the whole call with its reports.
[[gnu::always_inline]] inline const Ins* open(const Ins* ip) {
    if (__builtin_expect(!frameOpens(ip->sym, ip->count), 0)) {
        evalDepth = levelBase + ip->level + 1;
        callInFull(ip->node);
        noteFlags();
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

// A routine that is not lowered, or would reach the nesting limit, runs in
// the tree walker, inside its frame.
[[gnu::noinline]] const Ins* callTree(const Ins* ip, int base, int callerStart, const Ins* ret) {
    evalDepth = levelBase + ip->level + 1;
    evalBlock(ip->sym->code);
    leaveFrame(ip->sym, base, callerStart);
    noteFlags();
    return ret;
}

// The call once its arguments are pushed; the caller goes on at ret.
[[gnu::always_inline]] inline const Ins* enterCall(const Ins* ip, const Ins* ret) {
    Symbol* s = ip->sym;
    int base = tos - ip->count;
    int callerStart = localstart;
    enterFrame(s, base);
    if (__builtin_expect(ip->calleeFor != routineDefinitions, 0)) resolveCallee(ip);
    Code* body = ip->callee;
    // The body's first node is one below the call's.
    int bodyBase = levelBase + ip->level + 1;
    if (__builtin_expect(!body || bodyBase + body->maxLevel >= nestingLimit, 0))
        return callTree(ip, base, callerStart, ret);
    Frame& f = frames[++fp];
    f.ret = ret;
    f.s = s;
    f.base = base;
    f.callerStart = callerStart;
    f.slotBase = slotBase = slotTop;
    f.callerBase = levelBase;
    levelBase = bodyBase;
    if (__builtin_expect(body->slots != 0, 0)) {
        slotTop += body->slots;
        if ((size_t)slotTop > slots.size()) slots.resize(slotTop * 2);
    }
    return body->ins.data();
}

[[gnu::always_inline]] inline const Ins* call(const Ins* ip) { return enterCall(ip, ip + 1); }

// A call of one argument that adds or subtracts two leaves, in one: the
// frame opened, the argument pushed, the call made, as the instructions that
// follow it would (where it goes on). When the argument is not two numbers or
// the frame cannot open, nothing has happened: those instructions run.
template <int OP, int KA, int KB>
[[gnu::always_inline]] inline const Ins* callFused(const Ins* ip) {
    Number a, b;
    if (__builtin_expect(!readAt<KA>(ip, false, 0, a) || !readAt<KB>(ip, true, 0, b) || !frameOpens(ip->sym, 1), 0))
        return ip + 1;
    openFrame();
    Variant* v = &stack[++tos];
    v->datatype = DATA_NUMBER;
    v->value.number = OP == OpAdd ? a + b : a - b;
    return enterCall(ip, ip->jump);
}

// Out of the running routine: its frame closed as the call closes it (a
// frame entered from C is closed there).
[[gnu::always_inline]] inline const Ins* leave() {
    Frame& f = frames[fp--];
    slotTop = f.slotBase;
    levelBase = f.callerBase;
    callerSlots();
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
    X(CHECK, checkFlags) X(JMP_DO, doAgain) X(LAND_FOR, landAt<0>) X(LAND_WHILE, landAt<1>)              \
    X(LAND_DO, landAt<2>) X(CALL, call) X(RET_S, retS) X(RET_K, retK) X(RET_G, retVar<G>) X(RET_L, retVar<L>) X(END, end)   \
    FAMILY(X, ADD, bin, OpAdd) FAMILY(X, SUB, bin, OpSub) FAMILY(X, MUL, bin, OpMul)                  \
    FAMILY(X, DIV, bin, OpDiv) FAMILY(X, IDIV, bin, OpIDiv) FAMILY(X, MOD, bin, OpMod)                \
    FAMILY(X, TEQ, test, EQ) FAMILY(X, TNE, test, NE) FAMILY(X, TGT, test, GT)                        \
    FAMILY(X, TLT, test, LT) FAMILY(X, TGE, test, GE) FAMILY(X, TLE, test, LE)                        \
    LEAVES(X, CALL_ADD, callFused, OpAdd) LEAVES(X, CALL_SUB, callFused, OpSub)

#define AS_ENUM(NAME, ...) NAME,
enum Op { HALT, OPS(AS_ENUM) OP_TOTAL };
#undef AS_ENUM

void run(const Ins* ip) {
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

// ---- lowering ----

struct Operand {
    int kind;
    int at = 0;
    double k = 0;
    Symbol* sym = nullptr;
};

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

// Whether a subtree calls a routine of the program: a call is lowered (its
// frame on the frame stack), so an expression holding one is lowered around it.
bool callsRoutine(const Node* n) {
    if (!n) return false;
    if (n->op == OpFunction) return true;
    return callsRoutine(n->left) || callsRoutine(n->right);
}

// Opcodes that only read variables and compute (a report aside), whatever
// their operands hold.
bool pureTree(const Node* n) {
    if (!n) return true;
    switch (n->op) {
    case OpVar: case OpInt: case OpFloat: case OpString: case OpAdd: case OpSub: case OpMul: case OpDiv:
    case OpIDiv: case OpMod: case OpCmp: case OpAnd: case OpOr: case OpNot: case OpNegate: case OpConcat:
    case OpArrayGet: case OpArraySet: case OpComma: case OpPower: case OpOrBits: case OpXor: case OpShl:
    case OpShr:
        return pureTree(n->left) && pureTree(n->right);
    }
    return false;
}

// A left-leaning chain of statements (the collected main program) this long
// is entered by the tree walker element by element at one level.
constexpr int LONG_SPINE = 64;

// C stack a level of lowering may take, with what the tree walker needs to
// make its own report should it take over there.
constexpr size_t LOWERING_ROOM = 16 * 1024;

struct Lowering {
    Code* code;
    bool inBody;
    bool failed = false;
    int depth = 0;
    // The loops' landings, laid out after the code once it is complete; the
    // landing of the instructions being emitted (0: the code's end, k: lands[k - 1]).
    std::vector<Ins> lands;
    int landing = 0;
    // A statement whose entry the tree walker has made already.
    const Node* entered = nullptr;

    int here() const { return (int)code->ins.size(); }
    Ins& emit(int op, int level) {
        code->ins.emplace_back();
        code->ins.back().op = op;
        code->ins.back().level = level;
        code->ins.back().land = landing;
        return code->ins.back();
    }
    // A loop's landing (OP: its kind), the landing of what it holds until
    // leaveLoop; returns the landing around it.
    int enterLoop(int op) {
        lands.emplace_back();
        lands.back().op = op;
        lands.back().land = landing;
        int outer = landing;
        landing = (int)lands.size();
        return outer;
    }
    // Its exit at the instruction after the loop, a Continue at again.
    void leaveLoop(int outer, int again) {
        Ins& l = lands[landing - 1];
        l.target = here();
        l.againAt = again;
        landing = outer;
    }
    // The line of the statement entry just emitted, taken into the
    // instruction that follows it (-1: there was none).
    int takeEntry() {
        if (code->ins.empty() || code->ins.back().op != STMT) return -1;
        int line = code->ins.back().line;
        code->ins.pop_back();
        return line;
    }
    // A node whose entry the code stands for, at that level.
    void covers(int level) {
        if (level > code->maxLevel) code->maxLevel = level;
    }

    Operand leafOf(const Node* n) {
        if (n->op == OpFloat) return {K, 0, (double)n->value.fValue};
        if (n->op == OpInt) return {K, 0, (double)n->value.iValue};
        Symbol* s = n->value.symbol;
        if (s->symboltype == SYM_FUNCTION) return {L, 0, 0, s};
        if (s->scope) return {L, s->stackPos, 0, s};
        return {G, s->stackPos, 0, s};
    }

    void materialize(Operand& o, int level) {
        if (o.kind == K) emit(PUSHK, level).ka = o.k;
        else if (o.kind != S) emit(PUSHVAR, level).symA = o.sym;
        o.kind = S;
    }

    void treeValue(Node* n, int level) {
        emit(TREE, level).node = n;
    }

    // A value, pushed.
    void value(Node* n, int level) {
        Operand o = expr(n, level);
        materialize(o, level);
    }

    void call(Node* n, bool drop, int level) {
        covers(level);
        Symbol* s = n->value.symbol;
        int count = argumentCount(n);
        Node* only = n->left;
        int fused = -1;
        if (count == 1 && only && (only->op == OpAdd || only->op == OpSub) && isLeaf(only->left) &&
            isLeaf(only->right)) {
            // Tried first; the instructions below are its way out.
            covers(level + 2);
            Operand a = leafOf(only->left), b = leafOf(only->right);
            fused = here();
            Ins& f = emit((only->op == OpAdd ? CALL_ADD_K_K : CALL_SUB_K_K) + a.kind * 3 + b.kind, level);
            operands(f, a, b);
            f.sym = s;
            f.count = 1;
        }
        int open = here();
        emit(OPEN, level).sym = s;
        code->ins[open].count = count;
        code->ins[open].node = n;
        int pushed = 0;
        Node* list = n->left;
        // A list of arguments is a sequence one level below the call, its
        // items one further; a lone argument is the list itself.
        int at = list && list->op == OpComma && list->trace == -1 ? level + 2 : level + 1;
        if (at == level + 2) covers(level + 1);
        auto argument = [&](Node* e) {
            pushed++;
            // A plain variable is passed by reference, anything else by value.
            if (isVariable(e) && e->value.symbol->symboltype == SYM_VARIABLE) {
                covers(at);
                Operand o = leafOf(e);
                materialize(o, at);
            } else if (e->op == OpArrayGet) {
                // An element is passed by reference too: pushed as the tree walker pushes it.
                treeValue(e, at);
            } else {
                value(e, at);
            }
        };
        while (list && list->op == OpComma && list->trace == -1) {
            if (list->left) argument(list->left);
            list = list->right;
        }
        if (list) argument(list);
        if (pushed != count) failed = true;
        Ins& c = emit(CALL, level);
        c.sym = s;
        c.count = count;
        if (fused >= 0) code->ins[fused].target = here();
        if (drop) emit(POP, level);
        code->ins[open].target = here();
    }

    Operand expr(Node* n, int level) {
        if (++depth > 200 || !cStackRoom(LOWERING_ROOM)) failed = true;
        Operand result{S};
        if (!n || failed) {
            failed = true;
        } else if (isLeaf(n)) {
            covers(level);
            result = leafOf(n);
        } else if (n->op == OpFunction) {
            call(n, false, level);
        } else if (!callsRoutine(n) && (operatorCount(n) != 1 || !isOperator(n))) {
            // Computed in one go, straight from the tree where it can be.
            emit(NUMBERS, level).node = n;
        } else if (isOperator(n)) {
            covers(level);
            Operand a = expr(n->left, level + 1);
            if (a.kind != S && !isLeaf(n->right)) materialize(a, level + 1);
            Operand b = expr(n->right, level + 1);
            if (n->op == OpCmp) {
                materialize(a, level + 1);
                materialize(b, level + 1);
                Ins& i = emit(OPTOP, level);
                i.a = OpCmp;
                i.b = n->value.iValue;
            } else {
                int family = n->op == OpAdd ? ADD_K_K : n->op == OpSub ? SUB_K_K : n->op == OpMul ? MUL_K_K
                           : n->op == OpDiv ? DIV_K_K : n->op == OpIDiv ? IDIV_K_K : MOD_K_K;
                operands(emit(family + a.kind * 4 + b.kind, level), a, b);
            }
        } else {
            treeValue(n, level);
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
    int condition(Node* c, int level) {
        if (c && c->op == OpCmp && c->value.iValue >= EQ && c->value.iValue <= LE && callsRoutine(c)) {
            covers(level);
            Operand a = expr(c->left, level + 1);
            if (a.kind != S && !isLeaf(c->right)) materialize(a, level + 1);
            Operand b = expr(c->right, level + 1);
            static const int family[] = {0, TEQ_K_K, TNE_K_K, TGT_K_K, TLT_K_K, TGE_K_K, TLE_K_K};
            operands(emit(family[c->value.iValue] + a.kind * 4 + b.kind, level), a, b);
        } else if (c && c->op == OpCmp && c->value.iValue >= EQ && c->value.iValue <= LE &&
                   operatorCount(c) == 1) {
            covers(level + 1);
            Operand a = leafOf(c->left), b = leafOf(c->right);
            static const int family[] = {0, TEQ_K_K, TNE_K_K, TGT_K_K, TLT_K_K, TGE_K_K, TLE_K_K};
            operands(emit(family[c->value.iValue] + a.kind * 4 + b.kind, level), a, b);
        } else if (Ins* t = numericCondition(c, level)) {
            (void)t;
        } else {
            value(c, level);
            emit(JZ, level);
        }
        return here() - 1;
    }

    // The values computed straight from the tree, worked out when lowered:
    // its cells, and the nesting it reaches (as nestingRoom(cells, 3) at level).
    bool numericShape(Node* n, Ins& i, int level) {
        if (plainEvaluation) return false;
        if (!n->shape) direct::analyse(n, direct::MAX_CELLS + 1);
        if (!direct::isNumeric(n)) return false;
        i.cells = n->cells;
        i.reach = level + n->cells + 3;
        i.indexed = n->shape & direct::SHAPE_INDEXED;
        return true;
    }

    // A condition of that kind as one instruction, or null.
    Ins* numericCondition(Node* c, int level) {
        if (!c || isLeaf(c) || c->op == OpFunction || callsRoutine(c) || (operatorCount(c) == 1 && isOperator(c)))
            return nullptr;
        Ins probe;
        if (!numericShape(c, probe, level)) return nullptr;
        Ins& i = emit(JZN, level);
        i.node = c;
        i.cells = probe.cells;
        i.reach = probe.reach;
        i.indexed = probe.indexed;
        return &i;
    }

    void patch(int at) { code->ins[at].target = here(); }

    bool handled(const Node* n) {
        switch (n->op) {
        case OpComma: case OpAssign: case OpArraySet: case OpIf: case OpWhile: case OpDo: case OpFor:
        case OpForStep: case OpFunctionCall:
            return true;
        case OpReturnValue:
            return inBody;
        }
        return false;
    }

    // An assignment the tree walker appends in place (a text joined onto the
    // variable itself).
    static bool appends(const Node* n) {
        const Node* join = n->right;
        return join && (join->op == OpConcat || join->op == OpAdd) && join->trace == -1 && join->left &&
               join->left->op == OpVar && join->left->value.symbol == n->value.symbol;
    }

    // A statement of a sequence: one without a line of its own (the
    // statements of one line) has no entry, so a flag raised before it is
    // looked at here.
    void element(Node* n, int level) {
        if (n && n->trace == -1 && handled(n) && here() > 0 && code->ins.back().op != STMT) emit(CHECK, level);
        statement(n, level);
    }

    void statement(Node* n, int level) {
        if (!n || failed) return;
        // Lowering recurses on the C stack: near the floor the tree walker
        // runs the code instead, with its own reports.
        if (!cStackRoom(LOWERING_ROOM)) {
            failed = true;
            return;
        }
        if (!handled(n) || (n->op == OpAssign && appends(n) && callsRoutine(n->right)) || (n->op == OpAssign && (!n->value.symbol || n->value.symbol->symboltype != SYM_VARIABLE)) ||
            ((n->op == OpFor || n->op == OpForStep) && n->value.symbol->symboltype != SYM_VARIABLE)) {
            // A loop the tree walker handed over is lowered whole or not at all.
            if (n == entered) failed = true;
            // The tree walker makes its entry; a flag raised before it is looked at here.
            if (inBody || here() > 0) emit(CHECK, level);
            emit(TREE, level).node = n;
            return;
        }
        if (++depth > 200) {
            failed = true;
            return;
        }
        covers(level);
        if (n->trace != -1 && n != entered) emit(STMT, level).line = n->trace;
        switch (n->op) {
        case OpComma: {
            int spine = 0;
            for (Node* p = n; p->left && p->left->op == OpComma && p->left->trace == -1; p = p->left) spine++;
            if (spine >= LONG_SPINE) {
                // Entered element by element, first to last, one level down.
                std::vector<Node*> chain;
                Node* p = n;
                for (; p && p->op == OpComma && p->trace == -1; p = p->left) chain.push_back(p);
                statement(p, level + 1);
                for (size_t i = chain.size(); i-- > 0;) element(chain[i]->right, level + 1);
                break;
            }
            // The spine of a sequence leans right: walked, not recursed.
            for (Node* p = n;;) {
                element(p->left, level + 1);
                Node* r = p->right;
                if (r && r->op == OpComma && r->trace == -1) {
                    p = r;
                    continue;
                }
                element(r, level + 1);
                break;
            }
            break;
        }
        case OpAssign: {
            Operand target = leafOf(opNodeLike(n));
            if (n->right && !isLeaf(n->right) && !callsRoutine(n->right) && (operatorCount(n->right) != 1 || appends(n))) {
                int line = takeEntry();
                Ins probe;
                bool numeric = numericShape(n->right, probe, level + 1);
                Ins& i = emit(numeric ? (target.kind == G ? ASSIGN_NG : ASSIGN_NL) : ASSIGN, level);
                i.line = line;
                i.node = n;
                i.dstKind = target.kind == G ? TO_G : TO_L;
                i.dst = target.at;
                if (target.kind == G) i.cell = &stack[target.at];
                i.cells = probe.cells;
                i.reach = probe.reach;
                i.indexed = probe.indexed;
                break;
            }
            Operand v = expr(n->right, level + 1);
            Ins& last = code->ins.back();
            if (v.kind == S && !failed && ((last.op >= ADD_K_K && last.op <= MOD_S_S) || last.op == NUMBERS) && last.dstKind == PUSH) {
                last.dstKind = target.kind == G ? TO_G : TO_L;
                last.dst = target.at;
            } else {
                materialize(v, level + 1);
                emit(target.kind == G ? SET_G : SET_L, level).a = target.at;
            }
            break;
        }
        case OpIf: {
            if (!n->left || n->left->op != OpIfTrue) {
                failed = true;
                break;
            }
            int test = condition(n->left->left, level + 1);
            statement(n->left->right, level + 1);
            if (n->right) {
                int over = here();
                emit(JMP, level);
                patch(test);
                // An ElseIf goes on with the same If; an Else is its block.
                bool chained = n->right->op == OpIf && n->right->trace == -1;
                statement(n->right, chained ? level : level + 1);
                patch(over);
            } else {
                patch(test);
            }
            break;
        }
        case OpWhile: {
            int top = here();
            int test = condition(n->left, level + 1);
            int outer = enterLoop(LAND_WHILE);
            statement(n->right, level + 1);
            // The test is the header's again, not the body's last line.
            int back = here();
            Ins& again = emit(JMP_LINE, level);
            again.line = n->trace;
            again.target = top;
            patch(test);
            leaveLoop(outer, back);
            break;
        }
        case OpDo: {
            // Endless: only a flag or the signal ends it.
            int top = here();
            int outer = enterLoop(LAND_DO);
            statement(n->right, level + 1);
            emit(JMP_DO, level).target = top;
            leaveLoop(outer, top);
            break;
        }
        case OpFor:
        case OpForStep: {
            // The bounds are a sequence one level down.
            bool stepped = n->op == OpForStep;
            Node* items[3];
            Node* list = n->left;
            for (int i = 0; i < 2 + stepped; i++) {
                bool last = i == 1 + stepped;
                if (!list || (!last && (list->op != OpComma || list->trace != -1))) {
                    failed = true;
                    break;
                }
                items[i] = last ? list : list->left;
                list = last ? nullptr : list->right;
            }
            if (failed) break;
            covers(level + 1);
            for (int i = 0; i < 2 + stepped; i++) {
                if (!items[i] || items[i]->op == OpComma) failed = true;
                else value(items[i], level + 2);
            }
            Operand var = leafOf(opNodeLike(n));
            int slot = code->slots++;
            int prep = here();
            Ins& p = emit(FORPREP, level);
            int outer = enterLoop(LAND_FOR);
            p.dstKind = var.kind == G ? TO_G : TO_L;
            p.dst = var.at;
            p.count = slot;
            p.b = stepped;
            int body = here();
            statement(n->right, level + 1);
            int back = here();
            Ins& x = emit(var.kind == G ? FORNEXT : FORNEXT_L, level);
            x.dstKind = var.kind == G ? TO_G : TO_L;
            if (var.kind == G) x.cell = &stack[var.at];
            x.dst = var.at;
            x.count = slot;
            x.target = body;
            int listed = (int)code->stores.size();
            x.a = code->ins[prep].a = leavesAlone(body, here() - 1, x.dstKind, x.dst);
            if (x.a) {
                code->ins[prep].storesAt = listed;
                code->ins[prep].storeCount = ((int)code->stores.size() - listed) / 2;
            } else {
                code->stores.resize(listed);
            }
            // A body of one statement computed straight from the tree runs in the back edge.
            const Ins& only = code->ins[body];
            if (here() - 1 == body + 1 && only.line >= 0 && (only.op == ASSIGN_NG || only.op == ASSIGN_NL || only.op == STORE1)) {
                int kind = only.op == ASSIGN_NG ? 0 : only.op == ASSIGN_NL ? 1 : 2;
                code->ins.back().op = (var.kind == G ? FORNEXT_AG : FORNEXT_L_AG) + kind;
            } else if (here() - 1 > body + 1 && code->ins[body].op == STMT && code->ins[body + 1].op == JZN &&
                       code->ins[body + 1].target == here() - 1) {
                // A lone If without Else (its test skips to the back edge).
                code->ins.back().op = var.kind == G ? FORNEXT_IF : FORNEXT_L_IF;
            }
            patch(prep);
            leaveLoop(outer, back);
            break;
        }
        case OpFunctionCall:
            call(n, true, level);
            break;
        case OpArraySet: {
            int line = takeEntry();
            Symbol* array = n->value.symbol;
            int cells = plainEvaluation || !array || array->scope || array->symboltype == SYM_FUNCTION ||
                                (unsigned)array->stackPos >= (unsigned)STACK_CELLS
                            ? -1
                            : elementStoreCells(n);
            Ins& i = emit(cells >= 0 ? STORE1 : STORE, level);
            i.node = n;
            i.line = line;
            if (cells >= 0) {
                i.cell = &stack[array->stackPos];
                i.cells = cells;
                // As nestingRoom(cells, 3) where the tree walker enters the store.
                i.reach = level + 1 + cells + 3;
            }
            break;
        }
        case OpReturnValue: {
            Operand v = expr(n->left, level + 1);
            if (v.kind == K) emit(RET_K, level).ka = v.k;
            else if (v.kind == G || v.kind == L) operands(emit(v.kind == G ? RET_G : RET_L, level), v, v);
            else if (!failed && ((code->ins.back().op >= ADD_K_K && code->ins.back().op <= MOD_S_S) || code->ins.back().op == NUMBERS) &&
                     code->ins.back().dstKind == PUSH) {
                // Stored straight into the result cell, as the push and setReturn would.
                code->ins.back().dstKind = TO_L;
                code->ins.back().dst = -1;
                emit(END, level);
            } else {
                emit(RET_S, level);
            }
            break;
        }
        }
        depth--;
    }

    // Whether the instructions from..to-1 (a loop's body) can change nothing
    // but cells other than the variable at (kind, at) and array elements.
    bool leavesAlone(int from, int to, int kind, int at) {
        for (int i = from; i < to; i++) {
            const Ins& x = code->ins[i];
            bool stores = x.dstKind != PUSH && x.dstKind == kind && x.dst == at;
            if (x.dstKind != PUSH) {
                code->stores.push_back(x.dstKind);
                code->stores.push_back(x.dst);
            }
            switch (x.op) {
            case STMT: case CHECK: case JZ: case JMP: case JMP_LINE: case JMP_DO: case PUSHK: case PUSHVAR: case POP:
            case OPTOP:
                break;
            case FORPREP: case FORNEXT: case FORNEXT_L: case FORNEXT_AG: case FORNEXT_AL: case FORNEXT_SG:
            case FORNEXT_L_AG: case FORNEXT_L_AL: case FORNEXT_L_SG: case FORNEXT_IF: case FORNEXT_L_IF:
            case NUMBERS: case JZN:
                if (stores || ((x.op == NUMBERS || x.op == JZN) && !pureTree(x.node))) return false;
                break;
            case ASSIGN: case ASSIGN_NG: case ASSIGN_NL: case STORE: case STORE1:
                if (stores || !pureTree(x.op == STORE || x.op == STORE1 ? x.node : x.node->right)) return false;
                break;
            default:
                if (x.op >= ADD_K_K && x.op <= TLE_S_S && !stores) break;
                return false;
            }
        }
        return true;
    }

    // The variable a statement node names, as an OpVar would.
    Node scratch{};
    const Node* opNodeLike(const Node* n) {
        scratch.op = OpVar;
        scratch.value.symbol = n->value.symbol;
        return &scratch;
    }

    // Jump targets made pointers.
    void finish() {
        // The code's end is its last instruction; the landings follow it.
        int end = here() - 1;
        int first = here();
        for (Ins& l : lands) code->ins.push_back(l);
        auto landingOf = [&](int land) { return land == 0 ? end : first + land - 1; };
        for (Ins& i : code->ins) {
            if (i.target >= 0) i.jump = &code->ins[i.target];
            if (i.againAt >= 0) i.again = &code->ins[i.againAt];
            i.landing = &code->ins[landingOf(i.land)];
            if (i.storeCount) i.stores = &code->stores[i.storesAt];
        }
    }
};

// A body lowered for the count of routine definitions made so far: a node
// or symbol freed since may have been allocated again at the same address.
struct LoweredBody {
    Node* from;
    unsigned madeFor;
    Code* code; // null: not lowered
};
std::unordered_map<Symbol*, LoweredBody> bodies;

Code* bodyOf(Symbol* s) {
    auto found = bodies.find(s);
    if (found != bodies.end() && found->second.from == s->code && found->second.madeFor == routineDefinitions)
        return found->second.code;
    if (found != bodies.end()) delete found->second.code;
    Code* code = new Code;
    Lowering l{code, true, false, 0, {}, 0};
    l.statement(s->code, 0);
    l.emit(END, 0);
    if (l.failed) {
        delete code;
        code = nullptr;
    } else {
        l.finish();
    }
    bodies[s] = {s->code, routineDefinitions, code};
    return code;
}

// Loops the tree walker meets, lowered once each (null: they cannot be).
std::unordered_map<const Node*, Code*> loops;

// Run code, lowered from a statement the tree walker would enter at level,
// with its For records above those of the running code.
void runAt(Code& code, int level) {
    Frame& f = frames[++fp];
    f = {nullptr, nullptr, 0, 0, slotTop, levelBase};
    slotBase = slotTop;
    slotTop += code.slots;
    if ((size_t)slotTop > slots.size()) slots.resize(slotTop * 2);
    levelBase = level;
    run(code.ins.data());
    levelBase = f.callerBase;
    slotTop = f.slotBase;
    fp--;
    callerSlots();
}

} // namespace

bool loweredEvaluation = false;

void restartLowered() {
    fp = -1;
    slotTop = slotBase = levelBase = 0;
}

bool runLowered(Node* statement) {
    // A statement budget needs every entry counted, empty loop bodies too.
    if (evalBudget >= 0 || !statement) return false;
    Code code;
    Lowering l{&code, false, false, 0, {}, 0};
    l.statement(statement, 0);
    l.emit(HALT, 0);
    // Entered at the top level, as eval enters it.
    if (l.failed || code.maxLevel >= nestingLevels()) return false;
    l.finish();
    runAt(code, 0);
    evalDepth = 0;
    return true;
}

bool runLoweredLoop(Node* loop) {
    if (evalBudget >= 0 || fp >= MAX_FRAMES - 1) return false;
    auto found = loops.find(loop);
    Code* code;
    if (found != loops.end()) {
        code = found->second;
    } else {
        code = new Code;
        Lowering l{code, false, false, 0, {}, 0, loop};
        l.statement(loop, 0);
        l.emit(HALT, 0);
        if (l.failed) {
            delete code;
            code = nullptr;
        } else {
            l.finish();
        }
        loops[loop] = code;
    }
    // Its entry made, the tree walker is one level inside it.
    int level = evalDepth - 1;
    if (!code || level + code->maxLevel >= nestingLevels()) return false;
    runAt(*code, level);
    evalDepth = level + 1;
    return true;
}

void forgetLowered(const Node* node) {
    auto found = loops.find(node);
    if (found == loops.end()) return;
    delete found->second;
    loops.erase(found);
}

bool runLoweredBody(Symbol* s) {
    if (evalBudget >= 0) return false;
    Code* body = bodyOf(s);
    // The body's first node is entered at the level of the moment.
    if (!body || evalDepth + body->maxLevel >= nestingLevels()) return false;
    Frame& f = frames[++fp];
    f = {nullptr, s, localstart, 0, slotTop, levelBase};
    slotBase = slotTop;
    int entry = evalDepth;
    levelBase = entry;
    slotTop += body->slots;
    if ((size_t)slotTop > slots.size()) slots.resize(slotTop * 2);
    run(body->ins.data());
    evalDepth = entry;
    return true;
}
