// Start-up: program location, symbol table, parse and run.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/debugger.h"
#include "app/startup.h"
#include "builtins/registry.h"
#include "engine/engine.h"
#include "language/constants.h"
#include "language/eval.h"
#include "language/lexer.h"
#include "language/lowered.h"
#include "language/nodes.h"
#include "language/reader.h"
#include "runtime/arguments.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "services/datafunction.h"
#include "services/dir.h"
#include "services/membank.h"

int yyparse();

static const char* const RUNTIME_NAME = "korvrt";

int fileExist(const char* name) {
    FILE* f = fopen(name, "r");
    if (!f) return 0;
    fclose(f);
    return 1;
}

bool namedLikeRuntime(const char* title) {
    size_t n = strlen(title);
    return n >= 6 && strcasecmp(title + n - 6, RUNTIME_NAME) == 0;
}

long findBind(const char* title) {
    FILE* f = fopen(title, "rb");
    if (!f) {
        // Reported, then read as untagged: the file named after it may still run.
        ePrintf(Init, "Can't open file %s", title);
        return 0;
    }
    char tag[18] = {0};
    if (fseek(f, -18, SEEK_END) != 0) rewind(f);
    if (!fgets(tag, sizeof tag, f)) tag[0] = 0;
    fclose(f);
    if (tag[0] == 0 || strchr("bind", tag[0])) return 0;
    long offset = 0;
    if (strlen(tag) > 2) offset = strtol(tag + 2, nullptr, 10);
    if (offset != 0) return offset;
    ePrintf(Init, "Tag in %s is corrupt %d", title, 0);
    eShutdown(2);
}

int startEngine(int audio, int socket, int defaults) {
    int r = initialize(audio, socket, defaults);
    // Reports open the panel once the engine can show it.
    screendebugHook = screendebug;
    if (r != 0) return r;
    init_data();
    lvldir = 0;
    init_membank();
    return 0;
}

void prepareInterpreter() {
    // A developer's switch: the plain walk of the tree, the lowered
    // evaluator's reference.
    const char* evaluation = getenv("KORVO_EVAL");
    plainEvaluation = evaluation && strcmp(evaluation, "plain") == 0;
    loweredEvaluation = !plainEvaluation;
    argCountStack = newStack(32);
    blockStack = newStack(32);
    lineStack = newStack(32);
    sharedStack = newStack(128);
    currentScope = nullptr;
    oldScopeP = 0;
    oldScope[0] = nullptr;
    currentType = nullptr;

    initKeywords();
    initBuiltins();
    initConsts();
}

void parseProgram() {
    yyparse();
    if (deferredCode) {
        eval(deferredCode);
        freeNode(deferredCode);
        deferredCode = nullptr;
    }
}

// The file of the running executable. A name without a slash was found
// through PATH, not in the working directory, so ask the system where it is.
static const char* executableFile(const char* name) {
    static char self[4096];
    if (strchr(name, '/')) return name;
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    self[n] = 0;
    return self;
}

int interpret(int argc, char** argv) {
    prepareInterpreter();

    const char* title = argv[0];
    if (namedLikeRuntime(title)) {
        if (argc > 1 && !fileExist(argv[1])) {
            ePrintf(Init, "%s: file not found ....\n", argv[1]);
            eShutdown(2);
        }
        if (!pushIncludeFile(argv[1], 0)) {
            ePrintf(Init, "File not found\n");
            return -1;
        }
    } else {
        const char* exe = executableFile(title);
        long offset = findBind(exe);
        int pushed;
        if (offset != 0) {
            pushed = pushIncludeFile(exe, offset);
        } else {
            size_t n = strlen(title) + sizeof ".korvo";
            char* name = (char*)eMalloc(n);
            snprintf(name, n, "%s.korvo", title);
            argv[argc] = name;
            pushed = pushIncludeFile(name, 0);
        }
        if (!pushed) {
            ePrintf(Init, "File not found\n");
            return -1;
        }
        // The program sees the layout of an ordinary run: the runtime's name,
        // then the executable standing for the program, then its arguments.
        for (int i = argc; i >= 0; i--) argv[i + 1] = argv[i];
        argv[0] = eCopyString("korvRt");
    }

    parseProgram();
    return 0;
}

