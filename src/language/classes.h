// Object layer: classes whose methods are native routines, the object table
// that turns small handles into native pointers, and the object-creation
// stack every call opens a frame on.
#pragma once
#include "runtime/symbol.h"
#include "runtime/value.h"

constexpr int CREATE_STACK_SIZE = 256;
constexpr int MAX_OBJECTS = 1024;
constexpr int MAX_CLASSES = 256;

// A native method: pops its argCount arguments, pushes one result.
struct WrappedMethod {
    char* name;
    int hash;
    int minArgs;
    int maxArgs;
    BuiltinRoutine routine;
    WrappedMethod* prior; // added before this one in the same class
};

struct WrappedClass {
    char* name;
    int super;                // 0: none
    WrappedMethod* lastMethod; // newest first
};

struct WrappedObject {
    int pointer; // the native object's identifier
    int classIndex;
    int id;
    int dying; // its destructor is running
};

extern WrappedClass* classList[MAX_CLASSES];
extern int nextClass;
extern WrappedObject* objectList[MAX_OBJECTS];
// One above the highest object handle ever issued.
extern int nextObject;

extern int createStack[CREATE_STACK_SIZE];
extern int createTos;
// Pointer of the object whose method runs (0: none).
extern int me;

// Low 10 bits of the name's polynomial hash.
int hashVal(const char* str);

// Register a class (and its class-name symbol); returns its index, or 0
// after a report when the table is full.
int addClass(int superIndex, const char* name);
// The newest method of a name wins, in the class and in its subclasses.
void addMethod(int classIndex, const char* name, BuiltinRoutine routine, int minArgs, int maxArgs);
// Index of the newest registered class of that name, or -1.
int findClass(const char* name);
WrappedMethod* findClassMethod(int classIndex, const char* name, int hash);
// Searches the class, then its super classes; null when none has it.
WrappedMethod* findMethod(int classIndex, const char* name);

// Handle of a new object (the lowest free one), or 0 after a report.
int addObject(int classIndex, int pointer);
// The native pointer of an object handle; 0 for handle 0 or after a report.
int getObject(Number objectIndex);
// For native methods: pop an object argument that must be of the class or
// derive from it; 0 for the null object or after a report.
int popPointer(int matchClassIndex);
// For native methods: pop a text and split it at every "|"; the list ends
// with a null entry. Release it with freeStringList.
char** popStringList();
void freeStringList(char** list);

// Push an entry (0 opens a call's frame, anything else is a temporary
// object of that frame). Returns 0 when the stack is full, after the report.
int pushCreateStackFull(int i);
inline int pushCreateStack(int i) {
    if (createTos < CREATE_STACK_SIZE - 1) {
        createStack[++createTos] = i;
        return 1;
    }
    return pushCreateStackFull(i);
}
// Close the current frame: delete its temporaries, remove its 0 entry.
void clearCreateStackFull();
[[gnu::always_inline]] inline void clearCreateStack() {
    // A frame without temporaries, the common case, is closed here.
    if (createTos > 0 && createStack[createTos] == 0) {
        createTos--;
        return;
    }
    clearCreateStackFull();
}
// Register a temporary object in the frame of the call in progress.
void keepTemporary(Number handle);

// Call a method of a class / of an object with argCount arguments on the
// stack. Return 1 when a routine was called (it pushed one result), 0 when
// nothing was called (after the report; the arguments are still there).
int runMethod(int classIndex, const char* name);
int resolveMethod(Number objectIndex, const char* name);
// Delete (typeOf OpDelete) or destroy (OpDestroy) an object; 0 only frees
// its handle.
void runDestructor(Number objectIndex, int typeOf);
