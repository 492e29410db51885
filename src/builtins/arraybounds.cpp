// indexes, lbound, ubound: the array argument is pushed as the array itself.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "language/arrays.h"

void basIndexes() { pushNumber(getArrayIndexes()); }

static void pushBound(int upper) {
    int dimension = popInt();
    pushNumber(getArrayBound(dimension, upper));
}

void basLBound() { pushBound(0); }

void basUBound() { pushBound(1); }
