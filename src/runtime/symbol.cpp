/*
 * Holds every declared name in entries that are linked twice: through prior from lastSymbol, and
 * through hash buckets that findSymbol searches. addSymbol makes the entry and links it both ways;
 * maskIfHidden then decides at each lookup whether a variable may be seen from currentScope.
 * returnVar, createParm and createConst sit on top and also give the entry its place: a cell from
 * addGlobalToStack for globals and constants, a frame offset counted in the routine's own symbol
 * for locals.
 */
#include "runtime/symbol.h"

#include <cstring>

#include "runtime/diagnostics.h"
#include "runtime/value.h"

Symbol* lastSymbol = nullptr;
Symbol* currentScope = nullptr;
int explicitFlag = 0;
int commonFlag = 0;
Symbol* oldScope[MAX_OLD_SCOPES];
int oldScopeP = 0;
Symbol* currentType = nullptr;

// Names hash into buckets so a lookup walks only the entries of its own name,
// newest first, exactly as a walk of the whole list would meet them.
static constexpr unsigned BUCKETS = 4096;
static Symbol* bucket[BUCKETS];
static int symbolCount = 0;

static unsigned hashName(const char* name) {
    unsigned h = 2166136261u;
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) h = (h ^ *p) * 16777619u;
    // The mask equals a remainder only while BUCKETS is a power of two.
    return h & (BUCKETS - 1);
}

// Indexed by SymbolType, so the order must follow that enum. A builtin and a program function both
// read as "function" in messages.
static const char* const symbolNames[] = {
    "undefined", "keyword", "variable", "array", "constant", "function",
    "function", "sub", "sub (forward referenced)", "function (forward referenced)", "class"};

const char* symbolName(int symboltype) {
    if (symboltype < 0 || symboltype > SYM_CLASS) return "undefined";
    return symbolNames[symboltype];
}

static bool isVariableKind(const Symbol* s) {
    return s->symboltype == SYM_VARIABLE || s->symboltype == SYM_ARRAY;
}

// Only variables and arrays can be hidden. At global level another scope's variable is never seen;
// inside a routine an outside one is seen freely, unless explicitFlag is set, when its id must be
// on sharedStack.
Symbol* maskIfHidden(Symbol* s) {
    if (!s) return nullptr;
    if (!isVariableKind(s)) return s;
    if (s->scope == currentScope || s->common) return s;
    if (!currentScope) return nullptr;
    if (!explicitFlag) return s;
    return (sharedStack && inStack(sharedStack, s->id)) ? s : nullptr;
}

Symbol* findSymbol(const char* name, Symbol* scope) {
    for (Symbol* s = bucket[hashName(name)]; s; s = s->nextInBucket) {
        if (s->scope != scope && !s->common) continue;
        if (strcmp(s->name, name) != 0) continue;
        // The newest match settles the lookup: if it is hidden, the result is null and older
        // entries are not tried.
        return maskIfHidden(s);
    }
    return nullptr;
}

void (*symbolDeclaredHook)(Symbol* s) = nullptr;

Symbol* addSymbol(const char* name, Symbol* scope, int symboltype) {
    Symbol* existing = findSymbol(name, scope);
    if (existing)
        ePrintf(Runtime, "addSymbol: %s %s is already defined as %s", symbolName(symboltype), name,
                symbolName(existing->symboltype));
    Symbol* s = (Symbol*)eMalloc(sizeof(Symbol));
    memset(s, 0, sizeof(Symbol));
    s->name = eCopyString(name);
    s->symboltype = symboltype;
    s->scope = scope;
    // Only a global can be common: a routine's local seen from every scope
    // would be read and written at its frame offset outside any frame.
    s->common = commonFlag && !scope;
    s->id = ++symbolCount;
    s->prior = lastSymbol;
    lastSymbol = s;
    unsigned h = hashName(name);
    s->nextInBucket = bucket[h];
    bucket[h] = s;
    // The entry is already linked here, but returnVar and createConst fill in stackPos only after
    // addSymbol returns.
    if (symbolDeclaredHook) symbolDeclaredHook(s);
    return s;
}

void addChildSymbol(Symbol* s, Symbol* child) {
    if (!s->child) {
        s->child = child;
        return;
    }
    Symbol* last = s->child;
    while (last->sibling) last = last->sibling;
    last->sibling = child;
}

// Children count from 1; an index past the last child gives null.
Symbol* findChildSymbol(Symbol* parent, int index) {
    Symbol* s = parent->child;
    for (int i = 1; s && i < index; i++) s = s->sibling;
    return s;
}

Symbol* returnVar(const char* name, int symType, int create) {
    Symbol* s = findSymbol(name, currentScope);
    // Globals are tried only when the caller is not declaring, so a local may take the name of a
    // global.
    if (!s && currentScope && !create) s = findSymbol(name, nullptr);
    if (s) {
        if (create) ePrintf(Syntax, "%s already exists as %s", name, symbolName(s->symboltype));
        if (s->symboltype == symType) return s;
        ePrintf(Syntax, "%s is a %s, not a %s", s->name, symbolName(s->symboltype), symbolName(symType));
    }
    if (!create && explicitFlag) ePrintf(Syntax, "%s has not been declared\n", name);

    Symbol* created = addSymbol(name, currentScope, symType);
    if (currentScope) {
        currentScope->locals++;
        // Locals lie beyond the cells of optional arguments: with two locals already and optargs
        // 1, the next gets offset 4.
        created->stackPos = currentScope->locals + currentScope->optargs;
        addChildSymbol(currentScope, created);
    } else {
        int cell = addGlobalToStack();
        clearVariant(&stack[cell]);
        created->stackPos = cell;
    }
    return created;
}

void createParm(const char* name, int symType) {
    Symbol* s = returnVar(name, symType, 1);
    if (symType == SYM_ARRAY) {
        s->args = 1;
        s->optargs = 4;
    }
    if (currentScope) {
        currentScope->args++;
        // Parameters take the first local numbers, so they must all be created before any other
        // local of the routine.
        currentScope->locals = currentScope->args;
    }
}

Symbol* createConst(const char* name) {
    Symbol* s = addSymbol(name, currentScope, SYM_CONSTANT);
    int cell = addGlobalToStack();
    clearVariant(&stack[cell]);
    stack[cell].datatype = DATA_NUMBER;
    stack[cell].value.number = 0;
    s->stackPos = cell;
    return s;
}

// With args 1 and optargs 4, anything from 1 to 5 arguments passes.
void checkArgCount(Symbol* s, int args) {
    int min = s->args;
    int max = s->args + s->optargs;
    if (s->optargs == 0) {
        if (args != max)
            ePrintf(Syntax, "%s %s expects %d args, not %d", symbolName(s->symboltype), s->name, max, args);
    } else if (args < min) {
        ePrintf(Syntax, "%s %s expects at least %d args, not %d", symbolName(s->symboltype), s->name, min, args);
    } else if (args > max) {
        ePrintf(Syntax, "%s %s expects at most %d args, not %d", symbolName(s->symboltype), s->name, max, args);
    }
}
