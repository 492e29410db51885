// The lowered evaluator's execution. The instructions (instructions.h, made
// by lowering.cpp) use the tree walker's own expression temporaries, frames
// and reports: the same cells are pushed in the same order, and wherever a
// value is not a number an instruction pushes its operands and hands them to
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
#include "language/instructions.h"
#include "language/nodes.h"
#include "language/numberops.h"
#include "language/variables.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

using namespace lowered;

namespace {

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
    // A For Each's array and the position of its next key.
    Array* array;
    int position;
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

// The statement entry once statementAttention is raised. A raised control
// flag is looked at first: the statement is then not entered, and the code
// goes to its landing (true).
[[gnu::noinline]] bool entryChecks(const Ins* ip) {
    if (direct::flagRaised()) return true;
    runLineId = ip->line;
    statementChecks();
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

// The files of the Prints under way (a Print's items may call a routine
// that prints).
std::vector<int> printFiles;

[[gnu::noinline]] const Ins* printTo(const Ins* ip) {
    printFiles.push_back(ip->a ? numberToInt32(popNumber()) : 0);
    return ip + 1;
}
[[gnu::noinline]] const Ins* printValue(const Ins* ip) {
    printTop(printFiles.back());
    printSeparator(printFiles.back(), ip->b);
    return ip + 1;
}
[[gnu::noinline]] const Ins* printSep(const Ins* ip) {
    printSeparator(printFiles.back(), ip->b);
    return ip + 1;
}
[[gnu::always_inline]] inline const Ins* printEnd(const Ins* ip) {
    printFiles.pop_back();
    return ip + 1;
}

// A builtin's call: its frame of temporaries (a's statement pushes no
// result when it cannot open), then, once the arguments are pushed, the call.
[[gnu::always_inline]] inline const Ins* builtinOpen(const Ins* ip) {
    if (__builtin_expect(beginBuiltin(ip->a), 1)) return ip + 1;
    return ip->jump;
}
[[gnu::always_inline]] inline const Ins* builtinCall(const Ins* ip) {
    finishBuiltin(ip->sym, tos - ip->count, ip->a);
    noteFlags();
    return ip + 1;
}

// The selectors of the Selects under way (a case may hold another Select, or
// call a routine that has one).
std::vector<int> selectors;

[[gnu::noinline]] const Ins* selectHold(const Ins* ip) {
    selectors.push_back(holdSelector());
    return ip + 1;
}
// A Case test whose values are pushed: on into the case when it holds.
[[gnu::noinline]] const Ins* caseTest(const Ins* ip) {
    compareCase(ip->node);
    return popNumber() != 0 ? ip->jump : ip + 1;
}
[[gnu::noinline]] const Ins* selectEnd(const Ins* ip) {
    dropSelector(selectors.back());
    selectors.pop_back();
    return ip + 1;
}
// A flag raised in a case leaves the Select for the landing around it.
[[gnu::noinline]] const Ins* selectLanding(const Ins* ip) {
    selectEnd(ip);
    return ip->landing;
}

// For Each: its array found (past the loop when there is none), each key
// put in the variable (past the loop when there are no more).
[[gnu::noinline]] const Ins* eachPrep(const Ins* ip) {
    ForSlot& f = slots[slotBase + ip->count];
    f.array = eachArray(ip->node);
    f.position = 0;
    return f.array ? ip + 1 : ip->jump;
}
[[gnu::noinline]] const Ins* eachNext(const Ins* ip) {
    ForSlot& f = slots[slotBase + ip->count];
    if (!eachKey(ip->node, f.array, f.position)) return ip->jump;
    f.position++;
    return ip + 1;
}

// A rule of the tree walker's applied to the values on top (Negate, Not, a
// value in parentheses, a join).
template <void (*RULE)()>
[[gnu::noinline]] const Ins* onTop(const Ins* ip) {
    RULE();
    return ip + 1;
}

// The back edge of a Do loop or a For Each.
[[gnu::always_inline]] inline const Ins* loopAgain(const Ins* ip) { return passEnds() ? ip->landing : ip->jump; }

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
// A Return inside a Select: the result set, then out through the landings.
[[gnu::noinline]] const Ins* returnOut(const Ins* ip) {
    setReturn();
    exitRoutineFlag = 1;
    statementAttention = 1;
    return ip->landing;
}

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

struct LoweredBody {
    Node* from;
    unsigned madeFor;
    Code* code; // null: not lowered
};
// Never destroyed: code may still run while the process ends.
auto& bodies = *new std::unordered_map<Symbol*, LoweredBody>;

Code* bodyOf(Symbol* s) {
    auto found = bodies.find(s);
    if (found != bodies.end() && found->second.from == s->code && found->second.madeFor == routineDefinitions)
        return found->second.code;
    if (found != bodies.end()) delete found->second.code;
    Code* code = new Code;
    if (!lower(*code, s->code, true, nullptr, END)) {
        delete code;
        code = nullptr;
    }
    bodies[s] = {s->code, routineDefinitions, code};
    return code;
}

// Loops the tree walker meets, lowered once each (null: they cannot be).
auto& loops = *new std::unordered_map<const Node*, Code*>;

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
    printFiles.clear();
    selectors.clear();
    fp = -1;
    slotTop = slotBase = levelBase = 0;
}

bool runLowered(Node* statement) {
    // A statement budget needs every entry counted, empty loop bodies too.
    if (evalBudget >= 0 || !statement) return false;
    Code code;
    // Entered at the top level, as eval enters it.
    if (!lower(code, statement, false, nullptr, HALT) || code.maxLevel >= nestingLevels()) return false;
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
        if (!lower(*code, loop, false, loop, HALT)) {
            delete code;
            code = nullptr;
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
