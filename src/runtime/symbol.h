// The one symbol table: keywords, builtins, constants, classes and program names.
#pragma once

struct Node;

enum SymbolType {
    SYM_UNDEFINED = 0,
    SYM_KEYWORD = 1,
    SYM_VARIABLE = 2,
    SYM_ARRAY = 3,
    SYM_CONSTANT = 4,
    SYM_BUILTIN = 5,
    SYM_FUNCTION = 6,
    SYM_SUB = 7,
    SYM_FORWARD_SUB = 8,
    SYM_FORWARD_FUNCTION = 9,
    SYM_CLASS = 10
};

typedef void (*BuiltinRoutine)();

struct Symbol {
    char* name;
    int symboltype;
    int klass;
    Symbol* scope;
    int common;
    int stackPos;
    int args;
    int optargs;
    int locals;
    int indexes;
    Symbol* prior;
    Symbol* child;
    Symbol* sibling;
    Node* code;
    int forward;
    BuiltinRoutine builtin;
    int id;               // creation number; identifies the entry on sharedStack
    Symbol* nextInBucket; // hash chain, newest first
};

extern Symbol* lastSymbol;
extern Symbol* currentScope;
extern int explicitFlag;
extern int commonFlag;
// Scope save area: running routine calls nest their scopes here (entry 0
// unused, so 254 nested calls).
constexpr int MAX_OLD_SCOPES = 255;
extern Symbol* oldScope[MAX_OLD_SCOPES];
extern int oldScopeP;
extern Symbol* currentType;

const char* symbolName(int symboltype);
Symbol* addSymbol(const char* name, Symbol* scope, int symboltype);
// Told of every entry made and of every routine definition, as it is parsed:
// tools that outline a program learn where each name was declared.
extern void (*symbolDeclaredHook)(Symbol* s);
Symbol* findSymbol(const char* name, Symbol* scope);
Symbol* maskIfHidden(Symbol* s);
Symbol* returnVar(const char* name, int symType, int create);
void createParm(const char* name, int symType);
Symbol* createConst(const char* name);
// Cell of a variable: a function's own name is its frame's argument-count
// cell, a local is relative to the running frame, a global absolute.
inline int varStackPos(const Symbol* s) {
    extern int localstart;
    if (s->symboltype == SYM_FUNCTION) return localstart;
    if (s->scope) return s->stackPos + localstart;
    return s->stackPos;
}
void addChildSymbol(Symbol* s, Symbol* child);
Symbol* findChildSymbol(Symbol* parent, int index);
void checkArgCount(Symbol* s, int args);
