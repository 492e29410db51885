#include "language/classes.h"

#include <cmath>

#include "language/nodes.h"
#include "runtime/diagnostics.h"

int createStack[CREATE_STACK_SIZE] = {0};
int createTos = 0;
int me = 0;
// No class registers objects yet, so no handle above 0 is valid.
int nextObject = 1;

int pushCreateStack(int i) {
    if (createTos >= CREATE_STACK_SIZE - 1) {
        ePrintf(Runtime, "pushCreateStack: limit of %d exceeded", CREATE_STACK_SIZE);
        return 0;
    }
    createStack[++createTos] = i;
    return 1;
}

void clearCreateStack() {
    while (createTos > 0 && createStack[createTos] != 0) {
        int handle = createStack[createTos--];
        runDestructor(handle, OpDelete);
    }
    if (createTos > 0) createTos--;
}

// Handles travel as numbers; only whole numbers of issued handles are valid.
// No object can be registered yet, so the only valid handle is 0, the null
// object.
int getObject(double objectIndex) {
    if (objectIndex == 0) return 0;
    if (objectIndex < 0 || objectIndex >= nextObject || objectIndex != std::floor(objectIndex))
        ePrintf(Runtime, "getObject: %lf is not a valid handle", objectIndex);
    return 0;
}

int runMethod(int, const char* name) {
    // No class is registered, so no class has this method.
    ePrintf(Runtime, "Can't find method %s.%s", "", name);
    return 0;
}

int resolveMethod(double objectIndex, const char* name) {
    me = getObject(objectIndex);
    if (objectIndex == 0) {
        ePrintf(Runtime, "can't resolve method null.%s", name);
        return 0;
    }
    // getObject has reported the invalid handle; nothing is called.
    return 0;
}

void runDestructor(double objectIndex, int typeOf) {
    if (typeOf != 0 && typeOf != OpDelete && typeOf != OpDestroy) {
        ePrintf(Runtime, "runDestructor: bad opcode of %d\n", typeOf);
        return;
    }
    if (objectIndex == 0) return; // the null object has nothing to destroy
    me = getObject(objectIndex);
}
