// Parse-tree nodes: the grammar builds them, eval walks them.
#pragma once
#include <cstdint>
#include "runtime/value.h"

struct Symbol;

enum Opcode {
    OpUndefinedZero = 0,
    OpAdd = 1,
    OpAnd = 2,
    OpArgList = 3,
    OpArrayGet = 4,
    OpArrayPtr = 5,
    OpArraySet = 6,
    OpAssign = 7,
    OpBuiltin = 8,
    OpBuiltinCall = 9,
    OpCase = 10,
    OpCaseCmp = 11,
    OpCaseElse = 12,
    OpCaseRange = 13,
    OpCaseSelect = 14,
    OpClassMethod = 15,
    OpClassMethodCall = 16,
    OpClose = 17,
    OpCmp = 18,
    OpComma = 19,
    OpConcat = 20,
    OpConstGet = 21,
    OpConstSet = 22,
    OpContinue = 23,
    OpDelete = 24,
    OpDestroy = 25,
    OpDiv = 26,
    OpDo = 27,
    OpEnd = 28,
    OpErase = 29,
    OpExitDo = 30,
    OpExitFor = 31,
    OpExitRoutine = 32,
    OpExitWhile = 33,
    OpFloat = 34,
    OpFor = 35,
    OpForEach = 36,
    OpForStep = 37,
    OpFunction = 38,
    OpFunctionCall = 39,
    OpIDiv = 40,
    OpIf = 41,
    OpIfTrue = 42,
    OpIn = 43,
    OpInitArray = 44,
    OpInput = 45,
    OpInt = 46,
    OpInv = 47,
    OpLineInput = 48,
    OpMethod = 49,
    OpMethodCall = 50,
    OpMod = 51,
    OpMul = 52,
    OpNegate = 53,
    OpNew = 54,
    OpNewTmp = 55,
    OpNoOp = 56,
    OpNot = 57,
    OpOpen = 58,
    OpOr = 59,
    OpOrBits = 60,
    OpPower = 61,
    OpPrint = 62,
    OpPrintValue = 63,
    OpReturnValue = 64,
    OpReturnSetValue = 65,
    OpShl = 66,
    OpShr = 67,
    OpString = 68,
    OpSub = 69,
    OpUndefined = 70,
    OpVar = 71,
    OpWhile = 72,
    OpXor = 73,
    OP_COUNT = 74
};

// Comparison codes of OpCmp and OpCaseCmp.
enum { EQ = 1, NE = 2, GT = 3, LT = 4, GE = 5, LE = 6 };
// Print separators of OpPrintValue.
enum { PRINT = 0, PRINT_TAB = 1, PRINT_NEWLINE = 2 };

union NodeValue {
    int iValue;
    Number fValue;
    char* string;
    Symbol* symbol;
};

struct Node {
    int op;
    // Worked out by the evaluator when it first meets the node (0 until
    // then): which shortcut evaluation may take, a bound on the value-stack
    // cells the full evaluation uses, and a count (indexes, arguments).
    uint8_t shape;
    uint8_t cells;
    uint16_t aux;
    Number (*compute)(Node*);
    NodeValue value;
    int trace;
    Node* left;
    Node* right;
    Node* next;
};

extern const char* const opcodeName[OP_COUNT];

Node* opNode(int op, Node* left, Node* right);
Node* intNode(int op, int value, Node* left, Node* right);
Node* floatNode(int op, Number value, Node* left, Node* right);
Node* stringNode(int op, char* string, Node* left, Node* right);
Node* symbolNode(int op, Symbol* symbol, Node* left, Node* right);
void freeNode(Node* node);
