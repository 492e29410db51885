// Keyboard, wait and timer builtins.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/events.h"

// Forwards key, wait and timer calls to the engine; only basKey and basWait send their result
// through the error check.
void basKey() { pushStatus(callWithInts(key), ENGINE_ERROR); }
void basInKey() { pushNumber(inkey()); }
void basWaitKey() { pushNumber(waitkey(popIntOr(0, 0))); }
void basWait() { pushStatus(callWithInts(waitTime), ENGINE_ERROR); }
void basTimer() { pushNumber(chrono()); }
