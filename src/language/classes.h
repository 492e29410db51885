// Object layer: the object-creation stack every call opens a frame on, and
// the object handles the method opcodes validate.
#pragma once

constexpr int CREATE_STACK_SIZE = 256;
constexpr int MAX_OBJECTS = 1024;

extern int createStack[CREATE_STACK_SIZE];
extern int createTos;
// Pointer of the object whose method runs (0: none).
extern int me;
// One above the highest object handle ever issued.
extern int nextObject;

// Push an entry (0 opens a call's frame, anything else is a temporary
// object of that frame). Returns 0 when the stack is full, after the report.
int pushCreateStack(int i);
// Close the current frame: delete its temporaries, remove its 0 entry.
void clearCreateStack();

// The native pointer of an object handle; 0 for handle 0 or after a report.
int getObject(double objectIndex);
// Call a method of a class / of an object with argCount arguments on the
// stack. Return 1 when a routine was called (it pushed one result), 0 when
// nothing was called (after the report; the arguments are still there).
int runMethod(int classIndex, const char* name);
int resolveMethod(double objectIndex, const char* name);
// Delete (typeOf OpDelete) or destroy (OpDestroy) an object.
void runDestructor(double objectIndex, int typeOf);
