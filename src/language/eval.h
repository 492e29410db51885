// The evaluator: runs parse trees.
#pragma once
#include <cstddef>
#include <cstdint>

struct Node;

void eval(Node* node);
// The evaluator's own recursion: eval without the bookkeeping of the
// outermost call (which clears the flags no construct consumed).
void evalInner(Node* node);
// After a run abandoned in the middle of an evaluation (a harness that turns
// End into a jump back to itself): the next one starts at the top level.
void restartEvaluation();
// evalInner of a call's argument list.
void evalArgument(Node* node);
// evalInner of a block of statements (a routine's body).
void evalBlock(Node* block);
struct Symbol;
// The body of routine s, run in its frame just entered.
void runRoutineBody(Symbol* s);

// The level of nesting the next node entered is checked at (each node
// entered is one level below the one that entered it), and the deepest level
// allowed, which nestingLevels() works out on first use.
extern int evalDepth;
// The slow part of entering a statement, in every evaluator, once
// statementAttention is raised: the quit signal, the profiler, the step
// debugger, the release of retired arrays. The word stays raised while any
// of them (or a raised control flag) needs the next entry to look again.
void statementChecks();
// Told of every statement entry while set (the debug adapter's breakpoints
// and steps); runLineId is the statement's line.
extern void (*statementWatcher)();
// Whether this many bytes of C stack (as a build without sanitizers counts
// them) are left above the floor the evaluation keeps clear of.
bool cStackRoom(size_t bytes);
extern int nestingLimit;
int nestingLevels();

// While a pass of a counting loop that counts in an integer runs, its
// variable's cell and that count as an index (numberToInt32 of it); null
// whenever anything else may run.
struct Variant;
extern const Variant* countedCell;
extern int32_t countedIndex;

// Every program run by the plain walk of the tree, no shortcut taken: the
// reference the shortcuts are checked against (KORVO_EVAL=plain, read once
// at start-up).
extern bool plainEvaluation;

// Statements eval may still run (negative: no limit). A harness bounds a run
// with it; once spent, every further statement is refused and the run unwinds.
extern long long evalBudget;

// Top-level code collected under OPTION QBASIC, run after the parse.
extern Node* deferredCode;

// Control flags: raised by Exit, Continue and Return, cleared by the
// construct they belong to. They lie side by side, so that whether any is
// raised takes one look.
struct ControlFlags {
    int exitFor;
    int exitWhile;
    int exitDo;
    int exitRoutine;
    int next;
};
extern ControlFlags controlFlags;
inline int& exitForFlag = controlFlags.exitFor;
inline int& exitWhileFlag = controlFlags.exitWhile;
inline int& exitDoFlag = controlFlags.exitDo;
inline int& exitRoutineFlag = controlFlags.exitRoutine;
inline int& continueFlag = controlFlags.next;

// Comparisons of the two top values (popFlag 1), or of the comparand on top
// with the plain selector below it, which stays (popFlag 0). Push 1 or 0.
void stringCompare(int op, int popFlag);
void numberCompare(int op, int popFlag);
// Pop the upper, then the lower bound; push 1 if the selector below lies
// between them inclusive.
void stringRangeCompare();
void numberRangeCompare();

// The top two values combined by a number operator (OpAdd, OpCmp with its
// comparison code, or another arithmetic opcode), as the tree walker does once
// it has evaluated the operands.
void operateOnTop(int op, int code);
#include "runtime/value.h"
// An assignment whose value is not such a number, evaluated in full (a text
// joined onto the variable itself is appended in place).
void assignByTree(Node* node);
// A store into an array element (OpArraySet) once its statement is entered;
// last: the element it stored into before, for fetching ahead.
void storeElementByTree(Node* node, long long& last);
// For a store into a one-index static array whose value and index can be
// computed straight from the tree, the cells it needs; -1 for any other.
int elementStoreCells(Node* node);
// Such a store into a, once the room for it is known; false (nothing
// stored) when it must be made in full.
bool storeIntoArray1(Array* a, Node* node, long long& last);
// The rules of Negate, Not and a join on the values on top (popped, the
// result pushed), and of a value in parentheses: a variable's reference on
// top replaced by its value.
void negateTop();
void notTop();
void concatTop();
void detachTop();
// For Each's parts: the dynamic array it walks (null, after any report, when
// there is nothing to walk), and the key at position i put in its variable
// (false once the array holds no such position).
Array* eachArray(Node* node);
bool eachKey(Node* node, Array* a, int i);
// Select's parts: the selector just pushed held as a plain value (its place
// returned), a Case test whose values are pushed above it (1 or 0 pushed),
// and the selector dropped with whatever a case left above it.
int holdSelector();
void compareCase(Node* test);
void dropSelector(int selector);
// Print's parts, to file (0: the console): a text, a number, the value on
// top (popped), and what follows an item (PRINT_TAB, PRINT_NEWLINE or none).
void printText(int file, const char* text);
void printNumber(int file, Number n);
void printTop(int file);
void printSeparator(int file, int separator);
// Push a reference to a variable (OpVar), reporting an undefined one.
void pushVariable(Symbol* s);
