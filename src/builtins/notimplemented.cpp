// Builtins the language names but does not implement yet. They still keep the
// calling protocol: the arguments are consumed and one result (0) is left.
#include "builtins/args.h"
#include "builtins/builtins.h"

void notYet(const char* name) {
    eSetErrorDescription("not implemented yet ");
    ePrintf(Runtime, "%s is not implemented yet", name);
}

void notImplementedCall(const char* name) {
    notYet(name);
    dropArgs(argCount);
    pushNumber(0);
}

void basConvBase() { notImplementedCall("ConvBase"); }
void basRun() { notImplementedCall("Run"); }
void basQuickSort() { notImplementedCall("QuickSort"); }
void basFormat() { notImplementedCall("Format"); }
