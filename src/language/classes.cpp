/*
 * Registers native classes and their methods, hands out integer handles for native objects, and
 * finds and runs the routine behind a method name. A call goes from resolveMethod, which sets me
 * from the handle, through runMethod and findMethod to invoke, which checks argCount and runs the
 * routine on the shared value stack. Temporaries noted by keepTemporary lie above the 0 entry of
 * their call's frame, and closing that frame passes them to runDestructor. Releasing an object
 * also strikes its handle from the creation stack, so the two must change together. A super class
 * has to be registered before its subclasses, since addClass accepts only an existing index.
 */
#include "language/classes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "builtins/registry.h"
#include "language/nodes.h"
#include "runtime/diagnostics.h"

WrappedClass* classList[MAX_CLASSES] = {nullptr};
// Counting starts at 1 because index 0 stands for "no class" in super and for failure in addClass.
int nextClass = 1;
WrappedObject* objectList[MAX_OBJECTS] = {nullptr};
int nextObject = 1;

int createStack[CREATE_STACK_SIZE] = {0};
// A push increments this first, so entry 0 of the array stays unused and a value of 0 means that
// no frame is open.
int createTos = 0;
int me = 0;

namespace {

WrappedClass* classAt(int classIndex) {
    if (classIndex <= 0 || classIndex >= nextClass || classIndex >= MAX_CLASSES) return nullptr;
    return classList[classIndex];
}

const char* className(int classIndex) {
    WrappedClass* c = classAt(classIndex);
    return c ? c->name : "";
}

// The record behind a handle, with the reports of getObject; null for the
// null object and for any handle that fails.
WrappedObject* objectAt(Number objectIndex) {
    if (objectIndex == 0) return nullptr;
    // The range test is negated so that a NaN, which fails both comparisons, is refused too.
    // Fractions are refused before the conversion to int would cut them off.
    if (!(objectIndex > 0 && objectIndex < nextObject) || objectIndex != std::floor(objectIndex)) {
        ePrintf(Runtime, "getObject: %lf is not a valid handle", (double)objectIndex);
        return nullptr;
    }
    int handle = (int)objectIndex;
    WrappedObject* o = objectList[handle];
    if (!o) ePrintf(Runtime, "getObject: %d is null (possibly destroyed)", handle);
    return o;
}

void dropTo(int mark) {
    while (tos > mark) dropTos();
}

// Call a found method with argCount arguments on the stack. A count outside
// its limits calls nothing: the routine would pop values of its caller.
int invoke(WrappedClass* c, WrappedMethod* m) {
    // Reads the global argCount, so the caller must have set it for this call. On a mismatch the
    // arguments stay on the stack for the caller to drop.
    if (argCount < m->minArgs || argCount > m->maxArgs) {
        if (m->minArgs == m->maxArgs)
            ePrintf(Runtime, "Method %s.%s expected %d args, not %d args", c->name, m->name, m->minArgs, argCount);
        else
            ePrintf(Runtime, "Method %s.%s expected %d to %d args, not %d args", c->name, m->name, m->minArgs,
                    m->maxArgs, argCount);
        return 0;
    }
    m->routine();
    return 1;
}

// A deleted object's handle may be reused at once; a frame must not later
// delete the new owner of that handle.
void forgetTemporary(int handle) {
    // Compacts the stack in place and keeps the 0 entries, so frame borders survive: with handle
    // 5, the entries 0 5 0 7 5 become 0 0 7 and createTos goes from 5 to 3.
    int to = 1;
    for (int from = 1; from <= createTos; from++)
        if (createStack[from] != handle) createStack[to++] = createStack[from];
    createTos = to - 1;
}

// Frees the table record only; the native object behind pointer is the business of the class's own
// destructor routine.
void releaseObject(int handle) {
    free(objectList[handle]);
    objectList[handle] = nullptr;
    forgetTemporary(handle);
}

} // namespace

int hashVal(const char* str) {
    unsigned h = 0;
    // Unsigned arithmetic wraps harmlessly on long names. For "ab": 97 * 31 + 98 = 3105, and 3105
    // % 1024 = 33.
    for (const unsigned char* p = (const unsigned char*)str; *p; p++) h = h * 31 + *p;
    return (int)(h % 1024);
}

int addClass(int superIndex, const char* name) {
    if (nextClass >= MAX_CLASSES) {
        ePrintf(Runtime, "addClass: reached class limit of %d", MAX_CLASSES);
        return 0;
    }
    if (superIndex != 0 && !classAt(superIndex)) {
        ePrintf(Runtime, "addClass: %d is not a class", superIndex);
        // A bad super class is reported, but the class is still registered, without a parent.
        superIndex = 0;
    }
    WrappedClass* c = (WrappedClass*)eMalloc(sizeof(WrappedClass));
    c->name = eCopyString(name ? name : "");
    c->super = superIndex;
    c->lastMethod = nullptr;
    int index = nextClass++;
    classList[index] = c;
    addSymbol(c->name, nullptr, SYM_CLASS)->klass = index;
    return index;
}

void addMethod(int classIndex, const char* name, BuiltinRoutine routine, int minArgs, int maxArgs) {
    WrappedClass* c = classAt(classIndex);
    if (!c || !routine || !name) {
        ePrintf(Runtime, "addMethod: can't add %s to class %d", name ? name : "", classIndex);
        return;
    }
    WrappedMethod* m = (WrappedMethod*)eMalloc(sizeof(WrappedMethod));
    m->name = eCopyString(name);
    m->hash = hashVal(name);
    m->minArgs = minArgs;
    m->maxArgs = maxArgs;
    m->routine = routine;
    // Linking at the head makes searches meet the newest method first, so adding a name again
    // hides the older entry without removing it.
    m->prior = c->lastMethod;
    c->lastMethod = m;
}

int findClass(const char* name) {
    if (!name) return -1;
    for (int i = nextClass - 1; i > 0; i--)
        if (classList[i] && strcmp(classList[i]->name, name) == 0) return i;
    return -1;
}

WrappedMethod* findClassMethod(int classIndex, const char* name, int hash) {
    WrappedClass* c = classAt(classIndex);
    if (!c || !name) return nullptr;
    for (WrappedMethod* m = c->lastMethod; m; m = m->prior)
        if (m->hash == hash && strcmp(m->name, name) == 0) return m;
    return nullptr;
}

WrappedMethod* findMethod(int classIndex, const char* name) {
    if (!name) return nullptr;
    // Hashed once for the whole walk; each class then compares integers and calls strcmp only when
    // the hashes agree.
    int hash = hashVal(name);
    // A super class is always registered before its subclasses, so the
    // chain ends; the bound only guards the walk.
    for (int steps = 0; classAt(classIndex) && steps < MAX_CLASSES; steps++) {
        if (WrappedMethod* m = findClassMethod(classIndex, name, hash)) return m;
        classIndex = classList[classIndex]->super;
    }
    return nullptr;
}

int addObject(int classIndex, int pointer) {
    if (!classAt(classIndex)) {
        ePrintf(Runtime, "addObject: %d is not a class", classIndex);
        return 0;
    }
    // Reuses the lowest hole before growing the table: with handles 1 to 3 issued and 2 deleted,
    // the result is 2 and nextObject stays 4.
    int handle = 1;
    while (handle < nextObject && objectList[handle]) handle++;
    if (handle >= MAX_OBJECTS) {
        ePrintf(Runtime, "addObject: reached object limit of %d", MAX_OBJECTS);
        return 0;
    }
    WrappedObject* o = (WrappedObject*)eMalloc(sizeof(WrappedObject));
    o->pointer = pointer;
    o->classIndex = classIndex;
    o->id = 0;
    o->dying = 0;
    objectList[handle] = o;
    if (handle == nextObject) nextObject++;
    return handle;
}

int getObject(Number objectIndex) {
    WrappedObject* o = objectAt(objectIndex);
    return o ? o->pointer : 0;
}

int popPointer(int matchClassIndex) {
    // The argument is popped before any check, so the value stack is the same whether or not the
    // object fits.
    Number handle = popNumber();
    WrappedObject* o = objectAt(handle);
    if (!o) return 0;
    // Starts at the object's own class and climbs through super, so an exact match and a derived
    // class are both accepted.
    for (int k = o->classIndex, steps = 0; classAt(k) && steps < MAX_CLASSES; k = classList[k]->super, steps++)
        if (k == matchClassIndex) return o->pointer;
    ePrintf(Runtime, "popPointer: expected %s, not %s", className(matchClassIndex), className(o->classIndex));
    return 0;
}

char** popStringList() {
    char* text = popString();
    // One more part than there are separators, so "a||b" gives three items, the middle one empty,
    // and an empty text gives one empty item. The list gets one further slot for the closing null.
    size_t parts = 1;
    for (const char* p = text; *p; p++)
        if (*p == '|') parts++;
    char** list = (char**)eMalloc((parts + 1) * sizeof(char*));
    size_t n = 0;
    const char* start = text;
    for (const char* p = text;; p++) {
        if (*p == '|' || *p == 0) {
            size_t len = (size_t)(p - start);
            char* item = (char*)eMalloc(len + 1);
            memcpy(item, start, len);
            item[len] = 0;
            list[n++] = item;
            if (*p == 0) break;
            start = p + 1;
        }
    }
    list[n] = nullptr;
    free(text);
    return list;
}

void freeStringList(char** list) {
    if (!list) return;
    for (char** p = list; *p; p++) free(*p);
    free(list);
}

int pushCreateStackFull(int i) {
    if (createTos >= CREATE_STACK_SIZE - 1) {
        ePrintf(Runtime, "pushCreateStack: limit of %d exceeded", CREATE_STACK_SIZE);
        return 0;
    }
    createStack[++createTos] = i;
    return 1;
}

void clearCreateStackFull() {
    while (createTos > 0 && createStack[createTos] != 0) {
        // The entry is taken off before the destructor runs, because that routine may open frames
        // of its own or delete other temporaries. The loop therefore reads createTos afresh on
        // every pass.
        int handle = createStack[createTos--];
        runDestructor(handle, OpDelete);
    }
    // Removes the frame's 0 entry, which the loop stopped at.
    if (createTos > 0) createTos--;
}

void keepTemporary(Number handle) {
    // The bottom frame is never closed: registering there would only use up
    // room every later call needs.
    if (createTos == 0) return;
    // Same test as objectAt but silent: a value that is no live handle is simply not registered.
    if (!(handle > 0 && handle < nextObject) || handle != std::floor(handle)) return;
    if (!objectList[(int)handle]) return;
    pushCreateStack((int)handle);
}

int runMethod(int classIndex, const char* name) {
    WrappedClass* c = classAt(classIndex);
    WrappedMethod* m = findMethod(classIndex, name);
    if (!m) {
        ePrintf(Runtime, "Can't find method %s.%s", className(classIndex), name);
        return 0;
    }
    // c cannot be null here, since findMethod finds nothing for an invalid class. It is the class
    // asked for, so a report on an inherited method names the subclass.
    return invoke(c, m);
}

int resolveMethod(Number objectIndex, const char* name) {
    WrappedObject* o = objectAt(objectIndex);
    // Set before the lookup so that the routine finds its native object; a null or failed handle
    // leaves 0 instead of the previous object.
    me = o ? o->pointer : 0;
    if (objectIndex == 0) {
        ePrintf(Runtime, "can't resolve method null.%s", name);
        return 0;
    }
    if (!o) return 0; // reported by objectAt
    return runMethod(o->classIndex, name);
}

void runDestructor(Number objectIndex, int typeOf) {
    WrappedObject* o = objectAt(objectIndex);
    // The null object and invalid handles have no record to release.
    if (!o) return;
    // A destructor that deletes its own object: the outer call releases it.
    if (o->dying) return;
    int handle = (int)objectIndex;
    me = o->pointer;
    const char* methodName = nullptr;
    if (typeOf == OpDelete)
        methodName = "del";
    else if (typeOf == OpDestroy)
        methodName = "dtor";
    else if (typeOf != 0)
        ePrintf(Runtime, "runDestructor: bad opcode of %d\n", typeOf);
    if (methodName) {
        WrappedMethod* m = findMethod(o->classIndex, methodName);
        if (!m && typeOf == OpDelete) {
            ePrintf(Runtime, "runDestructor: can't find %s.delete method", className(o->classIndex));
        } else if (!m) {
            ePrintf(Runtime, "runDestructor: can't find %s.destroy method", className(o->classIndex));
        } else {
            o->dying = 1;
            int mark = tos;
            int savedCount = argCount;
            // The destructor takes no arguments, and it may run in the middle of another call,
            // whose count is put back afterwards.
            argCount = 0;
            invoke(classList[o->classIndex], m);
            argCount = savedCount;
            // Discards the result the routine pushed, so that a deletion leaves the value stack at
            // its earlier height.
            dropTo(mark);
        }
    }
    // Reached even when the method is missing or refused its argument count, so the handle is
    // freed in those cases too. It comes last because the routine may still look up its own
    // handle.
    releaseObject(handle);
}
