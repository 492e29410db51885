// indexes, lbound, ubound: the array argument is pushed as the array itself.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "language/arrays.h"

void basIndexes() {
    int n = getArrayIndexes();
    pushNumber(n < 0 ? 0 : n);
}

static void pushBound(int upper) {
    int dimension = popInt();
    int bound = getArrayBound(dimension, upper);
    pushNumber(bound);
}

void basLBound() { pushBound(0); }

void basUBound() { pushBound(1); }
