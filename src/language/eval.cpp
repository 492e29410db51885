// The tree walker: expressions push one value each, statements leave the
// value stack as they found it.
#include "language/eval.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builtins/builtins.h"
#include "language/arrays.h"
#include "language/calls.h"
#include "language/classes.h"
#include "language/nodes.h"
#include "language/variables.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "services/file.h"

Node* deferredCode = nullptr;

int exitForFlag = 0;
int exitWhileFlag = 0;
int exitDoFlag = 0;
int exitRoutineFlag = 0;
int continueFlag = 0;

namespace {

int evalDepth = 0;
// Lowest C-stack address eval may reach; below it a report ends the descent
// before the machine stack runs out.
char* stackFloor = nullptr;

void setStackFloor(char* here) {
    size_t limit = 8u << 20;
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit)
        limit = (size_t)rl.rlim_cur;
    // Room for whatever runs above the first eval and below the last one
    // (reports, builtins, the engine).
    size_t reserve = limit / 4 > (1u << 20) ? (1u << 20) : limit / 4;
    stackFloor = here - (limit - reserve);
}

inline bool flagRaised() { return exitForFlag | exitRoutineFlag | exitDoFlag | exitWhileFlag | continueFlag; }

// After a loop's body: true when the loop ends. The loop's own exit flag is
// consumed, Continue is consumed and goes on, any other exit passes through.
inline bool loopEnds(int& ownFlag) {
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

void evalLongLeftChain(Node* node);

// Statement sequences and value lists: OpComma chains through right.
void evalSequence(Node* node) {
    // A chain leaning left (the collected main program) would recurse once
    // per element; walk such a spine without recursion.
    int spine = 0;
    for (Node* p = node; p->left && p->left->op == OpComma && p->left->trace == -1; p = p->left)
        if (++spine >= 64) {
            evalLongLeftChain(node);
            return;
        }
    for (Node* n = node;;) {
        if (flagRaised()) return;
        eval(n->left);
        Node* r = n->right;
        if (!r || flagRaised()) return;
        if (r->op != OpComma || r->trace != -1) {
            eval(r);
            return;
        }
        n = r;
    }
}

void evalLongLeftChain(Node* node) {
    std::vector<Node*> spine;
    Node* p = node;
    while (p && p->op == OpComma && p->trace == -1) {
        spine.push_back(p);
        p = p->left;
    }
    if (flagRaised()) return;
    eval(p);
    for (size_t i = spine.size(); i-- > 0;) {
        if (flagRaised()) return;
        eval(spine[i]->right);
    }
}

inline void evalOperands(Node* node) {
    eval(node->left);
    eval(node->right);
}

// fmod of doubles; whole numbers take the exact integer remainder instead of
// the library's slow general path (same result, sign of x, -0 kept).
double modulo(double x, double y) {
    const double exact = 9007199254740992.0;
    if (std::fabs(x) < exact && std::fabs(y) < exact && y != 0) {
        int64_t ix = (int64_t)x, iy = (int64_t)y;
        if (ix == x && iy == y) {
            int64_t r = ix % iy;
            return r == 0 ? std::copysign(0.0, x) : (double)r;
        }
    }
    return std::fmod(x, y);
}

void arithmetic(Node* node) {
    evalOperands(node);
    Number b = popNumber();
    Number a = popNumber();
    Number r = 0;
    switch (node->op) {
    case OpSub:
        r = a - b;
        break;
    case OpMul:
        r = a * b;
        break;
    case OpDiv:
        if (b == 0) ePrintf(Runtime, "Division by zero");
        r = a / b;
        break;
    case OpIDiv: {
        if (b == 0) ePrintf(Runtime, "Division by zero");
        double q = (double)(a / b);
        r = std::fabs(q) >= 4503599627370496.0 ? q : std::floor(q);
        break;
    }
    case OpMod:
        r = modulo((double)a, (double)b);
        break;
    case OpPower:
        r = std::pow((double)a, (double)b);
        break;
    case OpOrBits:
        r = numberToInt32(a) | numberToInt32(b);
        break;
    case OpXor:
        r = (Number)(numberToInt64(a) ^ numberToInt64(b));
        break;
    case OpShl:
        r = (Number)(int64_t)((uint64_t)numberToInt64(a) << (numberToInt64(b) & 63));
        break;
    case OpShr:
        r = (Number)(numberToInt64(a) >> (numberToInt64(b) & 63));
        break;
    }
    pushNumber(r);
}

void evalAdd(Node* node) {
    evalOperands(node);
    if (getStackType(tos) == DATA_STRING) {
        basConcat();
        return;
    }
    Number b = popNumber();
    Number a = popNumber();
    pushNumber(a + b);
}

void evalCompare(Node* node) {
    evalOperands(node);
    int type = getStackType(tos);
    if (type == DATA_NUMBER) {
        numberCompare(node->value.iValue, 1);
    } else if (type == DATA_STRING) {
        stringCompare(node->value.iValue, 1);
    } else {
        ePrintf(Runtime, "opCmp: can't handle datatype");
        dropTos();
        dropTos();
        pushNumber(0);
    }
}

void evalLogic(Node* node) {
    eval(node->left);
    bool a = popNumber() != 0;
    if (node->op == OpAnd ? !a : a) {
        pushNumber(a ? 1 : 0);
        return;
    }
    eval(node->right);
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
    eval(node->left);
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
        c->datatype = DATA_STRING;
        c->value.string = top->value.string;
        top->datatype = DATA_UNDEFINED;
        top->value.string = nullptr;
        tos--;
    } else {
        ePrintf(Runtime, "Can't set Const to %s", datumName(top->datatype));
        dropTos();
    }
}

void evalVar(Node* node) {
    Symbol* s = node->value.symbol;
    int index = varStackPos(s);
    copyStackItem(index);
    if (getStackType(index) == DATA_UNDEFINED) ePrintf(Runtime, "the value of %s is undefined", s->name);
}

void evalIf(Node* node) {
    Node* n = node;
    while (n && n->op == OpIf) {
        Node* test = n->left;
        if (!test) return;
        eval(test->left);
        if (popNumber() != 0) {
            eval(test->right);
            return;
        }
        n = n->right;
        if (n && n->trace != -1) break;
    }
    eval(n);
}

void evalWhile(Node* node) {
    for (;;) {
        eval(node->left);
        if (popNumber() == 0) return;
        eval(node->right);
        if (loopEnds(exitWhileFlag)) return;
    }
}

void evalDo(Node* node) {
    for (;;) {
        eval(node->left);
        eval(node->right);
        if (loopEnds(exitDoFlag)) return;
    }
}

void evalFor(Node* node) {
    Symbol* v = node->value.symbol;
    eval(node->left);
    Number end = popNumber();
    Number start = popNumber();
    setVarNumber(v, 0);
    if (end < start) return;
    Number current = start;
    for (;;) {
        setVarNumber(v, current);
        eval(node->right);
        if (loopEnds(exitForFlag)) return;
        current = getVarNumber(v) + 1;
        if (!(end >= current)) return;
    }
}

void evalForStep(Node* node) {
    // Admits a last step that accumulated rounding has carried just past the end.
    const Number tolerance = 0x1p-52L;
    Symbol* v = node->value.symbol;
    eval(node->left);
    Number step = popNumber();
    Number end = popNumber();
    Number start = popNumber();
    bool up = step > 0;
    Number bound = up ? end + tolerance : end - tolerance;
    if (up ? bound < start : start < bound) return;
    Number current = start;
    for (;;) {
        setVarNumber(v, current);
        eval(node->right);
        if (loopEnds(exitForFlag)) return;
        current = getVarNumber(v) + step;
        if (!(up ? bound >= current : current >= bound)) return;
    }
}

void evalForEach(Node* node) {
    Symbol* v = node->value.symbol;
    Symbol* arraySymbol = node->left ? node->left->value.symbol : nullptr;
    if (!arraySymbol) return;
    Array* a = getArray(arraySymbol);
    if (!a) return;
    if (!a->isDynamic) {
        ePrintf(Runtime, "%s is a static array", arraySymbol->name);
        return;
    }
    // The record stays put while the body runs (a Dim reuses it), but its
    // contents may change: the count is read again every time.
    for (int i = 0; a->isDynamic && i < a->lower[0]; i++) {
        getDynamicKey(a, i);
        setVar(v);
        eval(node->right);
        if (loopEnds(exitForFlag)) return;
    }
}

// Case test chain: true at the first test that matches.
bool caseMatches(Node* test) {
    for (; test; test = test->right) {
        switch (test->op) {
        case OpCaseElse:
            pushNumber(1);
            break;
        case OpCaseCmp: {
            eval(test->left);
            int selector = stack[tos - 1].datatype;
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
            eval(test->left);
            int selector = stack[tos - 2].datatype;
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
        if (popNumber() != 0) return true;
    }
    return false;
}

void evalSelect(Node* node) {
    eval(node->left);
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
    int selector = tos;
    for (Node* c = node->right; c && c->op == OpComma; c = c->right) {
        Node* entry = c->left;
        if (entry && caseMatches(entry->left)) {
            eval(entry->right);
            break;
        }
    }
    while (tos >= selector && tos > 0) dropTos();
}

void printText(int file, const char* text) {
    if (file == 0)
        eConsoleText(text);
    else
        filePrintString(file, text);
}

void evalPrint(Node* node) {
    int file = 0;
    if (node->left) {
        eval(node->left);
        file = numberToInt32(popNumber());
    }
    Node* item = node->right;
    if (!item) {
        printText(file, "\n");
        return;
    }
    for (; item && item->op == OpPrintValue; item = item->right) {
        if (item->left) {
            eval(item->left);
            char* text = popString();
            printText(file, text);
            free(text);
        }
        if (item->value.iValue == PRINT_TAB)
            printText(file, "\t");
        else if (item->value.iValue == PRINT_NEWLINE)
            printText(file, "\n");
    }
}

void evalOpen(Node* node) {
    eval(node->left);
    char* name = popString();
    eval(node->right);
    int number = numberToInt32(popNumber());
    fileOpen(name, node->value.iValue, number);
    free(name);
}

void evalClose(Node* node) {
    if (node->left) {
        eval(node->left);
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
    eval(node->left);
    pushStringOwned(fileLineInput(numberToInt32(popNumber())));
}

void evalObjectEnd(Node* node) {
    eval(node->left);
    runDestructor(popNumber(), node->op);
}

void dispatch(Node* node) {
    Symbol* s = node->value.symbol;
    switch (node->op) {
    case OpComma:
        evalSequence(node);
        break;
    case OpInt:
        pushNumber(node->value.iValue);
        break;
    case OpFloat:
        pushNumber(node->value.fValue);
        break;
    case OpString:
        pushStringCopy(node->value.string);
        break;
    case OpVar:
        evalVar(node);
        break;
    case OpAssign:
        eval(node->right);
        setVar(s);
        break;
    case OpAdd:
        evalAdd(node);
        break;
    case OpSub: case OpMul: case OpDiv: case OpIDiv: case OpMod: case OpPower:
    case OpOrBits: case OpXor: case OpShl: case OpShr:
        arithmetic(node);
        break;
    case OpNegate:
        eval(node->left);
        pushNumber(-popNumber());
        break;
    case OpNot:
        eval(node->left);
        pushNumber(popNumber() == 0 ? 1 : 0);
        break;
    case OpAnd: case OpOr:
        evalLogic(node);
        break;
    case OpCmp:
        evalCompare(node);
        break;
    case OpConcat:
        evalOperands(node);
        basConcat();
        break;
    case OpInv:
        ePrintf(Runtime, "Inv is not implemented yet");
        pushNumber(0);
        break;
    case OpIf:
        evalIf(node);
        break;
    case OpWhile:
        evalWhile(node);
        break;
    case OpDo:
        evalDo(node);
        break;
    case OpFor:
        evalFor(node);
        break;
    case OpForStep:
        evalForStep(node);
        break;
    case OpForEach:
        evalForEach(node);
        break;
    case OpCaseSelect:
        evalSelect(node);
        break;
    case OpExitFor:
        exitForFlag = 1;
        break;
    case OpExitWhile:
        exitWhileFlag = 1;
        break;
    case OpExitDo:
        exitDoFlag = 1;
        break;
    case OpExitRoutine:
        exitRoutineFlag = 1;
        break;
    case OpContinue:
        continueFlag = 1;
        break;
    case OpReturnValue:
        eval(node->left);
        setReturn();
        exitRoutineFlag = 1;
        break;
    case OpReturnSetValue:
        eval(node->left);
        setReturn();
        break;
    case OpFunction: case OpFunctionCall:
        callFunction(node);
        break;
    case OpBuiltin: case OpBuiltinCall:
        callBuiltin(node);
        break;
    case OpMethod: case OpMethodCall: case OpClassMethod: case OpClassMethodCall: case OpNew: case OpNewTmp:
        callMethod(node);
        break;
    case OpDelete: case OpDestroy:
        evalObjectEnd(node);
        break;
    case OpArrayGet:
        eval(node->left);
        getArrayElement(s);
        break;
    case OpArraySet:
        eval(node->right);
        eval(node->left);
        setArrayElement(s);
        break;
    case OpArrayPtr:
        pushArray(s);
        break;
    case OpInitArray:
        if (node->left) {
            eval(node->left);
            createStaticArray(s);
        } else {
            createDynamicArray(s);
        }
        break;
    case OpErase:
        if (node->left) {
            eval(node->left);
            eraseArrayElement(s);
        } else {
            eraseArray(s);
        }
        break;
    case OpIn:
        eval(node->left);
        pushNumber(inArray(s));
        break;
    case OpConstGet:
        evalConstGet(node);
        break;
    case OpConstSet:
        evalConstSet(node);
        break;
    case OpArgList:
        eval(node->left);
        eval(node->right);
        break;
    case OpPrint:
        evalPrint(node);
        break;
    case OpOpen:
        evalOpen(node);
        break;
    case OpClose:
        evalClose(node);
        break;
    case OpInput:
        evalInput(node);
        break;
    case OpEnd:
        eShutdown(0);
    case OpNoOp:
        break;
    case OpUndefined:
        ePrintf(Runtime, "Opcode is undefined");
        break;
    case OpIfTrue:
        ePrintf(Runtime, "OpIfTrue: internal error");
        break;
    default:
        ePrintf(Runtime, "Unknown Opcode: %d", node->op);
        break;
    }
}

} // namespace

long long evalBudget = -1;

void eval(Node* node) {
    // Statements spend the budget, and so do empty loop bodies (null), which
    // have no statement; an expression is never cut off halfway.
    if (evalBudget >= 0 && (!node || node->trace != -1)) {
        if (evalBudget == 0) {
            // Spent: every loop and routine around this statement ends too.
            exitForFlag = exitWhileFlag = exitDoFlag = exitRoutineFlag = 1;
            if (node && pushesValue(node->op)) pushNumber(0);
            return;
        }
        evalBudget--;
    }
    if (!node) return;
    if (node->trace != -1) {
        runLineId = node->trace;
        if (debug == 1) enterDebugger();
        // No reference into a re-dimensioned array's old elements can remain.
        if (tos == 0) releaseRetiredArrays();
    }
    char* here = (char*)__builtin_frame_address(0);
    if (!stackFloor) setStackFloor(here);
    if (here < stackFloor) {
        ePrintf(Runtime, "eval: expression nested too deeply");
        if (pushesValue(node->op)) pushNumber(0);
        return;
    }
    evalDepth++;
    dispatch(node);
    // A flag no construct consumed (an Exit outside its loop) ends with the
    // statement that raised it.
    if (--evalDepth == 0) exitForFlag = exitWhileFlag = exitDoFlag = exitRoutineFlag = continueFlag = 0;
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
