// The tree walker: expressions push one value each, statements leave the
// value stack as they found it.
#include "language/eval.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <cstdint>
#include <vector>

#include "language/arrays.h"
#include "language/calls.h"
#include "language/classes.h"
#include "language/counting.h"
#include "language/direct.h"
#include "language/nodes.h"
#include "language/lowered.h"
#include "language/numberops.h"
#include "language/profile.h"
#include "language/variables.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "services/file.h"
#include "services/strings.h"

Node* deferredCode = nullptr;

bool plainEvaluation = false;

ControlFlags controlFlags = {0, 0, 0, 0, 0};

// Evaluations in progress, nested.
int evalDepth = 0;

using namespace direct;

namespace {

// Lowest C-stack address eval may reach; below it a report ends the descent
// before the machine stack runs out. Before the first evaluation it lies
// above every frame, so the first one sets it.
inline char* unsetFloor() { return (char*)UINTPTR_MAX; }
char* stackFloor = unsetFloor();

} // namespace

// Deepest nesting of evaluations allowed: the room down to the floor at
// BYTES_PER_NESTING a level, so the limit does not move with the size of the
// frames. A level takes about 80 bytes: the rest leaves room for what lies
// above the first evaluation. A sanitizer build's frames are several times
// larger: its levels are allowed more, so that there too the nesting limit
// comes before the floor.
int nestingLimit = 1 << 30;

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KORVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVO_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef KORVO_ADDRESS_SANITIZER
constexpr size_t BYTES_PER_NESTING = 1024;
#else
constexpr size_t BYTES_PER_NESTING = 160;
#endif

// The lowest address of the calling thread's stack, or null. The main
// thread's stack ends on the page that holds the name the program was
// started by, and reaches down by the stack limit; the thread library would
// read /proc/self/maps to find the same, a third of a millisecond of every
// start.
static char* lowestStackAddress(const struct rlimit& rl) {
    const char* execfn = (const char*)getauxval(AT_EXECFN);
    if (execfn && getpid() == gettid() && rl.rlim_cur != RLIM_INFINITY) {
        const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
        const uintptr_t top = ((uintptr_t)execfn + strlen(execfn) + page) & ~(page - 1);
        const uintptr_t size = (uintptr_t)rl.rlim_cur & ~(page - 1);
        return top > size ? (char*)(top - size) : nullptr;
    }
    char* lowest = nullptr;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* address;
        size_t size;
        if (pthread_attr_getstack(&attributes, &address, &size) == 0) lowest = (char*)address;
        pthread_attr_destroy(&attributes);
    }
    return lowest;
}

void setStackFloor(char* here) {
    size_t limit = 8u << 20;
    struct rlimit rl = {RLIM_INFINITY, RLIM_INFINITY};
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit)
        limit = (size_t)rl.rlim_cur;
    // Room for whatever runs above the first eval and below the last one
    // (reports, builtins, the engine).
    size_t reserve = limit / 4 > (1u << 20) ? (1u << 20) : limit / 4;
    stackFloor = here - (limit - reserve);
    // The environment, the arguments and the frames of start-up lie above
    // the first evaluation on the same stack: the reserve is kept above the
    // stack's real end, wherever that is.
    if (char* lowest = lowestStackAddress(rl)) {
        char* floor = lowest + reserve;
        if (floor > stackFloor && floor < here) stackFloor = floor;
    }
    // The same for every program and every start (the system places the
    // stack's contents a random few kilobytes apart).
    nestingLimit = (int)((limit - reserve) / BYTES_PER_NESTING) + 1;
}

// After a loop's body: true when the loop ends. The loop's own exit flag is
// consumed, Continue is consumed and goes on, any other exit passes through.
inline bool loopEnds(int& ownFlag) {
    // A body without statements never reaches a line: the pass itself sees a signal.
    if (__builtin_expect(quitSignal != 0, 0)) quitProgram();
    if (!flagRaised()) return false;
    if (ownFlag) {
        ownFlag = 0;
        return true;
    }
    if (continueFlag) {
        continueFlag = 0;
        return false;
    }
    return flagRaised();
}

// Opcodes that leave one value; after a refused descent they still must.
bool pushesValue(int op) {
    switch (op) {
    case OpAdd: case OpAnd: case OpArrayGet: case OpArrayPtr: case OpBuiltin: case OpClassMethod:
    case OpCmp: case OpConcat: case OpConstGet: case OpDiv: case OpFloat: case OpFunction: case OpIDiv:
    case OpIn: case OpInput: case OpInt: case OpInv: case OpMethod: case OpMod: case OpMul: case OpNegate:
    case OpNew: case OpNewTmp: case OpNot: case OpOr: case OpOrBits: case OpPower: case OpShl: case OpShr:
    case OpString: case OpSub: case OpVar: case OpXor:
        return true;
    default:
        return false;
    }
}

void exUnknown(Node* node);

// The budget's part of entering a node: false when the statement is refused.
[[gnu::noinline]] bool spendBudget(Node* node) {
    // Statements spend the budget, and so do empty loop bodies (null), which
    // have no statement; an expression is never cut off halfway.
    if (node && node->trace == -1) return true;
    if (evalBudget == 0) {
        // Spent: every loop and routine around this statement ends too.
        exitForFlag = exitWhileFlag = exitDoFlag = exitRoutineFlag = 1;
        if (node && pushesValue(node->op)) pushNumber(0);
        return false;
    }
    evalBudget--;
    return true;
}

// Entering a node at the floor or the nesting limit: false after the report.
[[gnu::noinline]] bool deepEnough(Node* node, char* here) {
    if (stackFloor == unsetFloor()) setStackFloor(here);
    if (evalDepth < nestingLimit && here >= stackFloor) return true;
    ePrintf(Runtime, "eval: expression nested too deeply");
    if (pushesValue(node->op)) pushNumber(0);
    return false;
}

} // namespace

// The routine of each opcode.
typedef void (*EvalHandler)(Node*);
extern const std::array<EvalHandler, OP_COUNT> evalHandlers;

namespace {

// A statement reached: its line is the running one, and the rest of its
// entry waits on the one check word.
[[gnu::always_inline]] inline void lineReached(Node* node) {
    runLineId = node->trace;
    if (__builtin_expect(statementAttention != 0, 0)) statementChecks();
}

// The checks of entering a node: the budget, the running line and the step
// debugger for a statement, the nesting limit. False when it is not run.
[[gnu::always_inline]] inline bool admit(Node* node) {
    if (__builtin_expect(evalBudget >= 0, 0) && !spendBudget(node)) return false;
    if (!node) return false;
    if (node->trace != -1) lineReached(node);
    char* here = (char*)__builtin_frame_address(0);
    if (__builtin_expect(here < stackFloor || evalDepth >= nestingLimit, 0) && !deepEnough(node, here)) return false;
    return true;
}

[[gnu::always_inline]] inline void dispatch(Node* node) {
    unsigned op = (unsigned)node->op;
    (op < (unsigned)OP_COUNT ? evalHandlers[op] : exUnknown)(node);
}

// Entering a node: its checks, then the opcode's routine one level down.
[[gnu::always_inline]] inline void enter(Node* node) {
    if (!admit(node)) return;
    evalDepth++;
    dispatch(node);
    evalDepth--;
}

void evalLongLeftChain(Node* node);

// Statement sequences and value lists: OpComma chains through right.
inline void runSequence(Node* node) {
    for (Node* n = node;;) {
        if (flagRaised()) return;
        enter(n->left);
        Node* r = n->right;
        if (!r) return;
        if (r->op != OpComma || r->trace != -1) {
            if (flagRaised()) return;
            enter(r);
            return;
        }
        n = r;
    }
}

void evalSequence(Node* node) {
    // A chain leaning left (the collected main program) would recurse once
    // per element; walk such a spine without recursion.
    int spine = 0;
    for (Node* p = node; p->left && p->left->op == OpComma && p->left->trace == -1; p = p->left)
        if (++spine >= 64) {
            evalLongLeftChain(node);
            return;
        }
    runSequence(node);
}

void evalLongLeftChain(Node* node) {
    std::vector<Node*> spine;
    Node* p = node;
    while (p && p->op == OpComma && p->trace == -1) {
        spine.push_back(p);
        p = p->left;
    }
    if (flagRaised()) return;
    enter(p);
    for (size_t i = spine.size(); i-- > 0;) {
        if (flagRaised()) return;
        enter(spine[i]->right);
    }
}

inline void evalOperands(Node* node) {
    enter(node->left);
    enter(node->right);
}

// The two top values as numbers, when both are numbers (or references to
// numbers): popping them and pushing the result then comes to writing the
// result over the lower one.
inline bool topNumbers(Number& a, Number& b) {
    if (tos < 2 || plainEvaluation) return false;
    Variant* x = &stack[tos - 1];
    Variant* y = &stack[tos];
    if (x->datatype == DATA_REF) x = x->value.ref;
    if (y->datatype == DATA_REF) y = y->value.ref;
    if (x->datatype != DATA_NUMBER || y->datatype != DATA_NUMBER) return false;
    a = x->value.number;
    b = y->value.number;
    return true;
}

inline void replaceTopTwo(Number r) {
    stack[tos].datatype = DATA_UNDEFINED;
    tos--;
    stack[tos].datatype = DATA_NUMBER;
    stack[tos].value.number = r;
}

void arithmeticOnTop(int op) {
    bool divides = op == OpDiv || op == OpIDiv;
    Number a, b;
    if (topNumbers(a, b) && !(divides && b == 0)) return replaceTopTwo(arith(op, a, b));
    b = popNumber();
    a = popNumber();
    if (divides && b == 0) ePrintf(Runtime, "Division by zero");
    pushNumber(arith(op, a, b));
}

[[gnu::noinline]] void arithmetic(Node* node) {
    evalOperands(node);
    arithmeticOnTop(node->op);
}

} // namespace

namespace {

// enter(n) followed by popNumber().
inline Number evalNumber(Node* n) {
    Number v;
    if (n && numberOf(n, v)) return v;
    enter(n);
    return popNumber();
}

void addOnTop() {
    Number a, b;
    if (topNumbers(a, b)) return replaceTopTwo(a + b);
    if (getStackType(tos) == DATA_STRING) {
        strings::concatOperands();
        return;
    }
    b = popNumber();
    a = popNumber();
    pushNumber(a + b);
}

[[gnu::noinline]] void evalAdd(Node* node) {
    evalOperands(node);
    addOnTop();
}

void compareOnTop(int code) {
    int type = getStackType(tos);
    if (type == DATA_NUMBER) {
        numberCompare(code, 1);
    } else if (type == DATA_STRING) {
        stringCompare(code, 1);
    } else {
        ePrintf(Runtime, "opCmp: can't handle datatype");
        dropTos();
        dropTos();
        pushNumber(0);
    }
}

[[gnu::noinline]] void evalCompare(Node* node) {
    evalOperands(node);
    compareOnTop(node->value.iValue);
}

[[gnu::noinline]] void evalLogic(Node* node) {
    enter(node->left);
    bool a = popNumber() != 0;
    if (node->op == OpAnd ? !a : a) {
        pushNumber(a ? 1 : 0);
        return;
    }
    enter(node->right);
    pushNumber(popNumber() != 0 ? 1 : 0);
}

void evalConstGet(Node* node) {
    Variant* c = &stack[node->value.symbol->stackPos];
    if (c->datatype == DATA_NUMBER) {
        pushNumber(c->value.number);
    } else if (c->datatype == DATA_STRING) {
        pushStringCopy(c->value.string);
    } else {
        ePrintf(Runtime, "Can't fetch Const type %s", datumName(c->datatype));
        pushNumber(0);
    }
}

void evalConstSet(Node* node) {
    enter(node->left);
    if (tos <= 0) return;
    Variant* c = &stack[node->value.symbol->stackPos];
    Variant* top = &stack[tos];
    if (top->datatype == DATA_NUMBER) {
        Number n = top->value.number;
        clearVariant(c);
        c->datatype = DATA_NUMBER;
        c->value.number = n;
        dropTos();
    } else if (top->datatype == DATA_STRING) {
        clearVariant(c);
        *c = *top;
        vacate(top);
        tos--;
    } else {
        ePrintf(Runtime, "Can't set Const to %s", datumName(top->datatype));
        dropTos();
    }
}

void evalVar(Node* node) { pushVariable(node->value.symbol); }

// The tests of an If chain in turn: false when it enters nothing, else the
// block it enters (which may be missing).
inline bool ifBranch(Node* node, Node*& block) {
    Node* n = node;
    while (n && n->op == OpIf) {
        Node* test = n->left;
        if (!test) return false;
        if (evalNumber(test->left) != 0) {
            block = test->right;
            return true;
        }
        n = n->right;
        if (n && n->trace != -1) break;
    }
    block = n;
    return true;
}

void evalIf(Node* node) {
    Node* block;
    if (ifBranch(node, block)) enter(block);
}

void evalWhile(Node* node) {
    if (loweredEvaluation && runLoweredLoop(node)) return;
    for (;;) {
        if (evalNumber(node->left) == 0) return;
        enter(node->right);
        if (loopEnds(exitWhileFlag)) return;
        // The test is the header's again, not the body's last line.
        runLineId = node->trace;
    }
}

void evalDo(Node* node) {
    if (loweredEvaluation && runLoweredLoop(node)) return;
    for (;;) {
        enter(node->left);
        enter(node->right);
        if (loopEnds(exitDoFlag)) return;
    }
}

// The values of a For's bounds list, popped last first.
void forBounds(Node* list, Number* values, int count) {
    enter(list);
    for (int i = count; i-- > 0;) values[i] = popNumber();
}

// The passes of a counting loop whose variable is in cell at: the body runs
// with the variable at current, which then moves on by step for as long as
// limit >= current (UP), or current >= limit.
template <bool UP>
void countLoop(Node* block, int at, Number current, Number step, Number limit) {
    for (;;) {
        setCellNumber(at, current);
        enter(block);
        if (loopEnds(exitForFlag)) return;
        current = getCellNumber(at) + step;
        if (!countGoesOn(UP, limit, current)) return;
    }
}

void evalFor(Node* node) {
    if (loweredEvaluation && runLoweredLoop(node)) return;
    Symbol* v = node->value.symbol;
    Number bounds[2];
    forBounds(node->left, bounds, 2);
    Number start = bounds[0];
    Number end = bounds[1];
    // The loop variable's cell stays put while the loop runs.
    int at = varStackPos(v);
    setCellNumber(at, 0);
    if (end < start) return;
    countLoop<true>(node->right, at, start, 1, end);
}

void evalForStep(Node* node) {
    if (loweredEvaluation && runLoweredLoop(node)) return;
    Symbol* v = node->value.symbol;
    Number bounds[3];
    forBounds(node->left, bounds, 3);
    Number start = bounds[0];
    Number end = bounds[1];
    Number step = bounds[2];
    bool up = step > 0;
    Number bound = steppedBound(end, step);
    if (steppedSkips(up, bound, start)) return;
    // The loop variable's cell stays put while the loop runs.
    int at = varStackPos(v);
    // Each direction has its own loop: the test is then one comparison.
    if (up)
        countLoop<true>(node->right, at, start, step, bound);
    else
        countLoop<false>(node->right, at, start, step, bound);
}

void evalForEach(Node* node) {
    if (loweredEvaluation && runLoweredLoop(node)) return;
    Array* a = eachArray(node);
    if (!a) return;
    for (int i = 0; eachKey(node, a, i); i++) {
        enter(node->right);
        if (loopEnds(exitForFlag)) return;
    }
}

// Case test chain: true at the first test that matches.
bool caseMatches(Node* test) {
    for (; test; test = test->right) {
        if (test->op == OpCaseCmp || test->op == OpCaseRange) enter(test->left);
        compareCase(test);
        if (popNumber() != 0) return true;
    }
    return false;
}

void evalSelect(Node* node) {
    enter(node->left);
    int selector = holdSelector();
    for (Node* c = node->right; c && c->op == OpComma; c = c->right) {
        Node* entry = c->left;
        if (entry && caseMatches(entry->left)) {
            enter(entry->right);
            break;
        }
    }
    dropSelector(selector);
}

} // namespace

Array* eachArray(Node* node) {
    Symbol* arraySymbol = node->left ? node->left->value.symbol : nullptr;
    if (!arraySymbol) return nullptr;
    Array* a = getArray(arraySymbol);
    if (!a) return nullptr;
    if (!a->isDynamic) {
        ePrintf(Runtime, "%s is a static array", arraySymbol->name);
        return nullptr;
    }
    return a;
}

bool eachKey(Node* node, Array* a, int i) {
    // The record stays put while the body runs (a Dim reuses it), but its
    // contents may change: the count is read again every time.
    if (!a->isDynamic || i >= a->lower[0]) return false;
    getDynamicKey(a, i);
    setVar(node->value.symbol);
    return true;
}

void negateTop() { pushNumber(-popNumber()); }
void notTop() { pushNumber(popNumber() == 0 ? 1 : 0); }
void concatTop() { strings::concatOperands(); }

void detachTop() {
    if (tos <= 0 || stack[tos].datatype != DATA_REF) return;
    // A parenthesised variable: its value, detached from the variable.
    Variant* target = stack[tos].value.ref;
    if (target->datatype == DATA_STRING) {
        size_t length;
        char* copy = copyText(target, &length);
        setText(&stack[tos], copy, length);
    } else {
        stack[tos] = *target;
    }
}

int holdSelector() {
    int type = getStackType(tos);
    // The selector is held as a plain value, so no variable is referenced.
    if (type == DATA_NUMBER) {
        Number n = popNumber();
        pushNumber(n);
    } else if (type == DATA_STRING) {
        pushStringOwned(popString());
    } else {
        ePrintf(Runtime, "OpCaseSelect: can't resolve type %s", datumName(type));
    }
    return tos;
}

void compareCase(Node* test) {
    switch (test->op) {
    case OpCaseElse:
        pushNumber(1);
        break;
    case OpCaseCmp: {
        // A selector missing from the stack is a bad type, never a cell below it.
        int selector = tos >= 2 ? stack[tos - 1].datatype : DATA_UNDEFINED;
        if (selector == DATA_NUMBER) {
            numberCompare(test->value.iValue, 0);
        } else if (selector == DATA_STRING) {
            stringCompare(test->value.iValue, 0);
        } else {
            ePrintf(Runtime, "OpCaseCmp: bad data type");
            dropTos();
            pushNumber(0);
        }
        break;
    }
    case OpCaseRange: {
        int selector = tos >= 3 ? stack[tos - 2].datatype : DATA_UNDEFINED;
        if (selector == DATA_NUMBER) {
            numberRangeCompare();
        } else if (selector == DATA_STRING) {
            stringRangeCompare();
        } else {
            ePrintf(Runtime, "OpCaseRange: bad data type");
            dropTos();
            dropTos();
            pushNumber(0);
        }
        break;
    }
    default:
        ePrintf(Runtime, "opcode %s found in Case test chain",
                test->op >= 0 && test->op < OP_COUNT ? opcodeName[test->op] : "Undefined");
        pushNumber(0);
        break;
    }
}

void dropSelector(int selector) {
    while (tos >= selector && tos > 0) dropTos();
}

void printText(int file, const char* text) {
    if (file == 0)
        eConsoleText(text);
    else
        filePrintString(file, text);
}

void printNumber(int file, Number n) {
    char text[NUMBER_TEXT_SIZE];
    formatNumber(text, sizeof text, n);
    printText(file, text);
}

void printTop(int file) {
    const Variant* v = tos > 0 && stack[tos].datatype == DATA_REF ? stack[tos].value.ref : &stack[tos];
    if (tos > 0 && v->datatype == DATA_NUMBER) {
        Number n = v->value.number;
        dropTos();
        return printNumber(file, n);
    }
    char* text = popString();
    printText(file, text);
    free(text);
}

void printSeparator(int file, int separator) {
    if (separator == PRINT_TAB)
        printText(file, "\t");
    else if (separator == PRINT_NEWLINE)
        printText(file, "\n");
}

namespace {

void evalPrint(Node* node) {
    int file = 0;
    if (node->left) {
        enter(node->left);
        file = numberToInt32(popNumber());
    }
    Node* item = node->right;
    if (!item) {
        printText(file, "\n");
        return;
    }
    for (; item && item->op == OpPrintValue; item = item->right) {
        if (item->left) {
            Number n;
            if (numberOf(item->left, n)) {
                printNumber(file, n);
            } else {
                enter(item->left);
                printTop(file);
            }
        }
        printSeparator(file, item->value.iValue);
    }
}

void evalOpen(Node* node) {
    enter(node->left);
    char* name = popString();
    enter(node->right);
    int number = numberToInt32(popNumber());
    fileOpen(name, node->value.iValue, number);
    free(name);
}

void evalClose(Node* node) {
    if (node->left) {
        enter(node->left);
        fileClose(numberToInt32(popNumber()));
    } else {
        fileCloseAll();
    }
}

void evalInput(Node* node) {
    if (node->value.iValue != 1) {
        ePrintf(Runtime, "Input statement is not currently supported");
        pushStringCopy("");
        return;
    }
    enter(node->left);
    pushStringOwned(fileLineInput(numberToInt32(popNumber())));
}

void evalObjectEnd(Node* node) {
    enter(node->left);
    runDestructor(popNumber(), node->op);
}

// s = s & x, and s = s + x with a text x, while s holds a text: the same
// pushes and pops as the full evaluation, but the join grows s's text in
// place instead of copying it. False (nothing done) for any other form.
// The join's right side when it can be read without evaluating it: a
// literal, a text variable other than s, or (for &) a number straight from
// the tree, written as text. The full evaluation would push the two sides
// and pop them again with nothing in between: the text is appended at once.
bool appendDirectly(Node* join, Variant* dst, Symbol* s) {
    Node* r = join->right;
    if (!r || r->trace != -1 || tos + 2 > stackMax || !nestingRoom(2, 1)) return false;
    std::string_view piece;
    char digits[64];
    if (r->op == OpString) {
        if (!r->aux) {
            size_t n = strlen(r->value.string);
            if (n >= 0xFFFF) return false;
            r->aux = (uint16_t)(n + 1);
        }
        piece = std::string_view(r->value.string, r->aux - 1u);
    } else if (r->op == OpVar && r->value.symbol && r->value.symbol != s) {
        int at = varStackPos(r->value.symbol);
        if ((unsigned)at >= (unsigned)STACK_CELLS || (at > tos && at <= stackMax)) return false;
        Variant* v = storeCell(at);
        if (v == dst || v->datatype != DATA_STRING) return false;
        piece = std::string_view(v->value.string, textLength(v));
    } else if (join->op == OpConcat) {
        Number n;
        if (!numberOf(r, n)) return false;
        size_t length = formatNumber(digits, sizeof digits, n);
        if (length >= sizeof digits - 1) return false;
        piece = std::string_view(digits, length);
    } else {
        return false;
    }
    strings::appendText(dst, piece);
    return true;
}

bool appendInPlace(Node* node) {
    Node* join = node->right;
    if (plainEvaluation || !join || (join->op != OpConcat && join->op != OpAdd) || join->trace != -1) return false;
    Node* left = join->left;
    Symbol* s = node->value.symbol;
    if (!left || left->op != OpVar || left->value.symbol != s || left->trace != -1) return false;
    int at = varStackPos(s);
    if ((unsigned)at >= (unsigned)STACK_CELLS || storeCell(at)->datatype != DATA_STRING) return false;
    // The join's own entry into eval would refuse to go deeper here.
    if ((char*)__builtin_frame_address(0) < stackFloor || !nestingRoom(1, 1)) return false;
    if (appendDirectly(join, storeCell(at), s)) return true;
    // The operands are evaluated one level down, as under the join.
    evalDepth++;
    enter(left);
    enter(join->right);
    evalDepth--;
    if (join->op == OpAdd && getStackType(tos) != DATA_STRING) {
        Number b = popNumber();
        Number a = popNumber();
        pushNumber(a + b);
    } else {
        at = varStackPos(s);
        if ((unsigned)at < (unsigned)STACK_CELLS && strings::concatInto(storeCell(at))) return true;
        strings::concatOperands();
    }
    setVar(s);
    return true;
}


// ---- one routine per opcode ----

void exSequence(Node* node) { evalSequence(node); }
void exInt(Node* node) { pushNumber(node->value.iValue); }
void exFloat(Node* node) { pushNumber(node->value.fValue); }
void exString(Node* node) { pushStringCopy(node->value.string); }
void exVar(Node* node) { evalVar(node); }

[[gnu::noinline]] void assignInFull(Node* node) {
    if (appendInPlace(node)) return;
    enter(node->right);
    setVar(node->value.symbol);
}

void exAssign(Node* node) {
    Number n;
    int at = varStackPos(node->value.symbol);
    if (node->right && (unsigned)at < (unsigned)STACK_CELLS && numberOf(node->right, n))
        return storeNumber(storeCell(at), n);
    assignInFull(node);
}

[[gnu::noinline]] void negateInFull(Node* node) {
    enter(node->left);
    negateTop();
}

[[gnu::noinline]] void notInFull(Node* node) {
    enter(node->left);
    notTop();
}

// The operators on numbers: straight from the tree when possible, else in full.
template <void (*inFull)(Node*)>
void exOperator(Node* node) {
    Number n;
    if (numberOf(node, n)) return pushNumber(n);
    inFull(node);
}

void exConcat(Node* node) {
    evalOperands(node);
    concatTop();
}

void exInv(Node*) {
    ePrintf(Runtime, "Inv is not implemented yet");
    pushNumber(0);
}

void exIf(Node* node) { evalIf(node); }
void exWhile(Node* node) { evalWhile(node); }
void exDo(Node* node) { evalDo(node); }
void exFor(Node* node) { evalFor(node); }
void exForStep(Node* node) { evalForStep(node); }
void exForEach(Node* node) { evalForEach(node); }
void exSelect(Node* node) { evalSelect(node); }
void exExitFor(Node*) { exitForFlag = 1; }
void exExitWhile(Node*) { exitWhileFlag = 1; }
void exExitDo(Node*) { exitDoFlag = 1; }
void exExitRoutine(Node*) { exitRoutineFlag = 1; }
void exContinue(Node*) { continueFlag = 1; }

[[gnu::always_inline]] inline void returnInFull(Node* node) {
    enter(node->left);
    setReturn();
    if (node->op == OpReturnValue) exitRoutineFlag = 1;
}

[[gnu::always_inline]] inline void exReturn(Node* node) {
    Number n;
    if (!node->left || localstart <= 0 || !numberOf(node->left, n)) return returnInFull(node);
    storeNumber(storeCell(localstart - 1), n);
    if (node->op == OpReturnValue) exitRoutineFlag = 1;
}

void exFunction(Node* node) { callInFull(node); }
void exBuiltin(Node* node) { callBuiltin(node); }
void exMethod(Node* node) { callMethod(node); }
void exObjectEnd(Node* node) { evalObjectEnd(node); }

void exArrayGet(Node* node) {
    enter(node->left);
    getArrayElement(node->value.symbol);
}

[[gnu::noinline]] void arraySetInFull(Node* node) {
    enter(node->right);
    enter(node->left);
    setArrayElement(node->value.symbol);
}

void exArraySet(Node* node) {
    if (!setStaticNumber(node)) arraySetInFull(node);
}

void exArrayPtr(Node* node) { pushArray(node->value.symbol); }

void exInitArray(Node* node) {
    if (node->left) {
        enter(node->left);
        createStaticArray(node->value.symbol);
    } else {
        createDynamicArray(node->value.symbol);
    }
}

void exErase(Node* node) {
    if (node->left) {
        enter(node->left);
        eraseArrayElement(node->value.symbol);
    } else {
        eraseArray(node->value.symbol);
    }
}

void exIn(Node* node) {
    enter(node->left);
    pushNumber(inArray(node->value.symbol));
}

void exConstGet(Node* node) { evalConstGet(node); }
void exConstSet(Node* node) { evalConstSet(node); }

void exArgList(Node* node) {
    Number n;
    if (!node->right && numberOf(node, n)) return pushNumber(n);
    enter(node->left);
    if (node->right)
        enter(node->right);
    else
        detachTop();
}

void exPrint(Node* node) { evalPrint(node); }
void exOpen(Node* node) { evalOpen(node); }
void exClose(Node* node) { evalClose(node); }
void exInput(Node* node) { evalInput(node); }
[[noreturn]] void exEnd(Node*) { eShutdown(0); }
void exNoOp(Node*) {}
void exUndefined(Node*) { ePrintf(Runtime, "Opcode is undefined"); }
void exIfTrue(Node*) { ePrintf(Runtime, "OpIfTrue: internal error"); }
void exUnknown(Node* node) { ePrintf(Runtime, "Unknown Opcode: %d", node->op); }

constexpr std::array<EvalHandler, OP_COUNT> makeHandlers() {
    std::array<EvalHandler, OP_COUNT> h{};
    for (EvalHandler& e : h) e = exUnknown;
    h[OpComma] = exSequence;
    h[OpInt] = exInt;
    h[OpFloat] = exFloat;
    h[OpString] = exString;
    h[OpVar] = exVar;
    h[OpAssign] = exAssign;
    h[OpAdd] = exOperator<evalAdd>;
    for (int op : {OpSub, OpMul, OpDiv, OpIDiv, OpMod, OpPower, OpOrBits, OpXor, OpShl, OpShr})
        h[op] = exOperator<arithmetic>;
    h[OpNegate] = exOperator<negateInFull>;
    h[OpNot] = exOperator<notInFull>;
    h[OpAnd] = h[OpOr] = exOperator<evalLogic>;
    h[OpCmp] = exOperator<evalCompare>;
    h[OpConcat] = exConcat;
    h[OpInv] = exInv;
    h[OpIf] = exIf;
    h[OpWhile] = exWhile;
    h[OpDo] = exDo;
    h[OpFor] = exFor;
    h[OpForStep] = exForStep;
    h[OpForEach] = exForEach;
    h[OpCaseSelect] = exSelect;
    h[OpExitFor] = exExitFor;
    h[OpExitWhile] = exExitWhile;
    h[OpExitDo] = exExitDo;
    h[OpExitRoutine] = exExitRoutine;
    h[OpContinue] = exContinue;
    h[OpReturnValue] = h[OpReturnSetValue] = exReturn;
    h[OpFunction] = h[OpFunctionCall] = exFunction;
    h[OpBuiltin] = h[OpBuiltinCall] = exBuiltin;
    for (int op : {OpMethod, OpMethodCall, OpClassMethod, OpClassMethodCall, OpNew, OpNewTmp}) h[op] = exMethod;
    h[OpDelete] = h[OpDestroy] = exObjectEnd;
    h[OpArrayGet] = exArrayGet;
    h[OpArraySet] = exArraySet;
    h[OpArrayPtr] = exArrayPtr;
    h[OpInitArray] = exInitArray;
    h[OpErase] = exErase;
    h[OpIn] = exIn;
    h[OpConstGet] = exConstGet;
    h[OpConstSet] = exConstSet;
    h[OpArgList] = exArgList;
    h[OpPrint] = exPrint;
    h[OpOpen] = exOpen;
    h[OpClose] = exClose;
    h[OpInput] = exInput;
    h[OpEnd] = exEnd;
    h[OpNoOp] = exNoOp;
    h[OpUndefined] = exUndefined;
    h[OpIfTrue] = exIfTrue;
    return h;
}

} // namespace

constexpr std::array<EvalHandler, OP_COUNT> evalHandlers = makeHandlers();

long long evalBudget = -1;

[[gnu::noinline]] void evalInner(Node* node) { enter(node); }

void evalArgument(Node* node) {
    Number n;
    // Everything computed straight from the tree but a variable or an
    // element pushes a plain number, as its full evaluation would.
    if (node && node->trace == -1 && node->op != OpVar && node->op != OpArrayGet && node->op != OpComma &&
        numberOf(node, n))
        return pushNumber(n);
    // Kept out of line, so that the common case above needs no frame.
    evalInner(node);
}

void evalBlock(Node* block) { enter(block); }

void assignByTree(Node* node) { assignInFull(node); }

void storeElementByTree(Node* node, long long& last) {
    if (!setStaticNumber(node, &last)) arraySetInFull(node);
}


void pushVariable(Symbol* s) {
    int index = varStackPos(s);
    copyStackItem(index);
    if (getStackType(index) == DATA_UNDEFINED) ePrintf(Runtime, "the value of %s is undefined", s->name);
}

void operateOnTop(int op, int code) {
    if (op == OpAdd) addOnTop();
    else if (op == OpCmp) compareOnTop(code);
    else arithmeticOnTop(op);
}

void runRoutineBody(Symbol* s) {
    if (loweredEvaluation && runLoweredBody(s)) return;
    evalBlock(s->code);
}

void (*statementWatcher)() = nullptr;

void statementChecks() {
    statementAttention = 0;
    if (quitSignal != 0) quitProgram();
    // The step debugger may change any variable.
    countedCell = nullptr;
    if (profiling) profileStatement();
    if (statementWatcher) statementWatcher();
    if (debug == 1) enterDebugger();
    // No reference into a re-dimensioned array's old elements can remain.
    if (retiredArraysWaiting && tos == 0) releaseRetiredArrays();
    if (debug == 1 || retiredArraysWaiting || quitSignal != 0 || profiling || statementWatcher || flagRaised())
        statementAttention = 1;
}

bool cStackRoom(size_t bytes) {
    char* here = (char*)__builtin_frame_address(0);
    if (stackFloor == unsetFloor()) setStackFloor(here);
    // A sanitizer build's frames are larger in the same proportion as its levels.
    return here >= stackFloor && (size_t)(here - stackFloor) >= bytes * (BYTES_PER_NESTING / 160);
}

int nestingLevels() {
    if (stackFloor == unsetFloor()) setStackFloor((char*)__builtin_frame_address(0));
    return nestingLimit;
}

void restartEvaluation() {
    evalDepth = 0;
    countedCell = nullptr;
    restartLowered();
}

void eval(Node* node) {
    if (!(loweredEvaluation && evalDepth == 0 && runLowered(node))) enter(node);
    // A flag no construct consumed (an Exit outside its loop) ends with the
    // statement that raised it.
    if (evalDepth == 0) exitForFlag = exitWhileFlag = exitDoFlag = exitRoutineFlag = continueFlag = 0;
}

void numberCompare(int op, int popFlag) {
    Number b = popNumber();
    Number a = 0;
    if (popFlag) {
        a = popNumber();
    } else {
        Variant* v = getStackPointer(tos);
        if (v && v->datatype == DATA_NUMBER) a = v->value.number;
    }
    int r;
    switch (op) {
    case EQ: r = a == b; break;
    case NE: r = a != b; break;
    case GT: r = a > b; break;
    case LT: r = a < b; break;
    case GE: r = a >= b; break;
    case LE: r = a <= b; break;
    default:
        ePrintf(Runtime, "numberCompare: bad operator");
        r = 0;
        break;
    }
    pushNumber(r);
}

void stringCompare(int op, int popFlag) {
    char* b = popString();
    char* a = nullptr;
    const char* left = "";
    if (popFlag) {
        a = popString();
        left = a;
    } else {
        Variant* v = getStackPointer(tos);
        if (v && v->datatype == DATA_STRING) left = v->value.string;
    }
    int c = strcmp(left, b);
    int r;
    switch (op) {
    case EQ: r = c == 0; break;
    case NE: r = c != 0; break;
    case GT: r = c > 0; break;
    case LT: r = c < 0; break;
    case GE: r = c >= 0; break;
    case LE: r = c <= 0; break;
    default:
        ePrintf(Runtime, "OpCmp: bad operator");
        r = 0;
        break;
    }
    free(a);
    free(b);
    pushNumber(r);
}

void numberRangeCompare() {
    Number high = popNumber();
    Number low = popNumber();
    Variant* v = getStackPointer(tos);
    Number selector = v && v->datatype == DATA_NUMBER ? v->value.number : 0;
    pushNumber(selector >= low && selector <= high ? 1 : 0);
}

void stringRangeCompare() {
    char* high = popString();
    char* low = popString();
    Variant* v = getStackPointer(tos);
    const char* selector = v && v->datatype == DATA_STRING ? v->value.string : "";
    pushNumber(strcmp(selector, low) >= 0 && strcmp(selector, high) <= 0 ? 1 : 0);
    free(high);
    free(low);
}
