// Start-up: switches, engine, program location, parse and run.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtins/registry.h"
#include "engine/engine.h"
#include "language/constants.h"
#include "language/eval.h"
#include "language/lexer.h"
#include "language/nodes.h"
#include "language/reader.h"
#include "runtime/diagnostics.h"
#include "runtime/startup.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "services/datafunction.h"
#include "services/dir.h"
#include "services/membank.h"

int yyparse();

static const char* const RELEASE = "2013";
static const char* const RUNTIME_NAME = "korvrt";
static const char* const DEFAULT_FONT = "/usr/share/fonts/ttf/dejavu/DejaVuSans.ttf";
// Where Debian keeps the same font.
static const char* const DEBIAN_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
static const char* const FALLBACK_FONT = "./DejaVuSans.ttf";
static const char* const HELP_TEXT =
    "Korvo runtime(korvRt) release  %s\n syntax: korvRt [option] foo.korvo \n Options:\n --nosound  : disable "
    "sound\n --nosocket : disable socket commands\n --nodefaults : disable creation of default display\n --debug "
    "   : start the program step by step\n --version  : software version\n --license  : license of software\n "
    "--copyright: credits of software\n --help     : this help\n";

// Room for the kept arguments, the program name stored one past them and the
// extra entry the reshaping of a bound run needs.
char* cmdArgv[CMD_ARGS + 2];
int cmdArgc = 0;

// Opening for reading is the test, so an unreadable file counts as missing.
int fileExist(const char* name) {
    FILE* f = fopen(name, "r");
    if (!f) return 0;
    fclose(f);
    return 1;
}

static bool namedLikeRuntime(const char* title) {
    size_t n = strlen(title);
    // Only the last six characters are compared, ignoring case: /usr/bin/korvRt matches, demo does
    // not.
    return n >= 6 && strcasecmp(title + n - 6, RUNTIME_NAME) == 0;
}

// Gives the position of the source inside an executable that carries its program, or 0 when title
// is taken as untagged. The tag is looked for in the last 18 bytes of the file.
long findBind(const char* title) {
    FILE* f = fopen(title, "rb");
    if (!f) {
        // Found through the search path, perhaps: treat it as untagged.
        ePrintf(Init, "Can't open file %s", title);
        return 0;
    }
    char tag[18] = {0};
    // Seeking fails on a file shorter than 18 bytes, which is then read from its beginning.
    if (fseek(f, -18, SEEK_END) != 0) rewind(f);
    if (!fgets(tag, sizeof tag, f)) tag[0] = 0;
    fclose(f);
    if (tag[0] == 0 || strchr("bind", tag[0])) return 0;
    long offset = 0;
    // The number starts at the third character, so a tag with 4096 there gives offset 4096; text
    // without digits there gives 0 and is reported as corrupt.
    if (strlen(tag) > 2) offset = strtol(tag + 2, nullptr, 10);
    printf("tagoffset:%ld\n", offset);
    if (offset != 0) return offset;
    ePrintf(Init, "Tag in %s is corrupt %d", title, 0);
    eShutdown(2);
}

// Keep an argument for the program; more than the table holds are dropped.
static void keepArgument(const char* arg) {
    if (cmdArgc < CMD_ARGS) cmdArgv[cmdArgc++] = eCopyString(arg);
}

// Opens the source, parses it and runs what the parse left in deferredCode. The source is argv[1]
// under the runtime's own name, otherwise a part of the executable or a file named after it. argv
// is changed in place and needs two free entries past argc.
int interpret(int argc, char** argv) {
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

    const char* title = argv[0];
    if (namedLikeRuntime(title)) {
        // main has already returned when the runtime was started without a program, so argv[1] is
        // set here.
        if (argc > 1 && !fileExist(argv[1])) {
            ePrintf(Init, "%s: file not found ....\n", argv[1]);
            eShutdown(2);
        }
        if (!pushIncludeFile(argv[1], 0)) {
            ePrintf(Init, "File not found\n");
            return -1;
        }
    } else {
        long offset = findBind(title);
        int pushed;
        if (offset != 0) {
            pushed = pushIncludeFile(argv[0], offset);
        } else {
            // sizeof counts the terminator: demo needs 4 + 7 = 11 bytes for demo.korvo.
            size_t n = strlen(title) + sizeof ".korvo";
            char* name = (char*)eMalloc(n);
            snprintf(name, n, "%s.korvo", title);
            // With all 32 arguments kept, the name goes to index 32 and the shift below moves it
            // to 33, the last entry of cmdArgv.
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

    yyparse();
    if (deferredCode) {
        eval(deferredCode);
        freeNode(deferredCode);
        deferredCode = nullptr;
    }
    return 0;
}

int main(int argc, char** argv) {
    remove("Korvo.err");
    int audio = 1, socket = 1, defaults = 1;
    // Starts at 0 so that the name the process was started by is normally kept as cmdArgv[0];
    // interpret chooses its source by it.
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        if (strcasecmp(arg, "--nodebug") == 0) {
            printf("debugger disabled\n");
            nodebug = 1;
        } else if (strcasecmp(arg, "--nodefaults") == 0) {
            defaults = 0;
        } else if (strcasecmp(arg, "--nosound") == 0) {
            audio = 0;
        } else if (strcasecmp(arg, "--nosocket") == 0) {
            socket = 0;
        } else if (strcasecmp(arg, "--version") == 0) {
            printf("Korvo runtime(korvRt) release  %s\n", RELEASE);
            return 0;
        } else if (strcasecmp(arg, "--help") == 0) {
            printf(HELP_TEXT, RELEASE);
            return 0;
        }
        // Whatever starts with a dash is held back from the program, known switch or not.
        if (arg[0] != '-') keepArgument(arg);
    }

    if (cmdArgc == 0) keepArgument(argv[0]); // argv[0] itself began with "-"
    if (namedLikeRuntime(cmdArgv[0]) && cmdArgc <= 1) {
        printf("Korvo runtime (korvRt) syntax: korvRt program.korvo\n");
        return 0;
    }

    int r = initialize(audio, socket, defaults);
    // The last choice is not tested, so fontPath is set even when neither system font is
    // installed.
    if (fileExist(DEFAULT_FONT)) fontPath = eCopyString(DEFAULT_FONT);
    else if (fileExist(DEBIAN_FONT)) fontPath = eCopyString(DEBIAN_FONT);
    else fontPath = eCopyString(FALLBACK_FONT);
    if (r != 0) {
        ePrintf(Init, "error number %d. Please reinstall Korvo.\n", r);
        return -1;
    }
    init_data();
    lvldir = 0;
    init_membank();

    // Started by its own name without arguments, a program stands for itself, and the directory
    // change below follows the executable.
    if (cmdArgc <= 1) cmdArgv[1] = cmdArgv[0];
    if (cmdArgv[1][0] == '/') {
        const char* slash = strrchr(cmdArgv[1], '/');
        char* dir = eCopyString(cmdArgv[1]);
        // Cut at the last slash: /apps/demo.korvo gives /apps, while /demo.korvo gives an empty
        // string, for which the root is used.
        dir[slash - cmdArgv[1]] = 0;
        if (chdir(dir[0] ? dir : "/") != 0) {
            // The program still runs; its own paths decide what it finds.
        }
        free(dir);
    }

    int result = interpret(cmdArgc, cmdArgv);
    terminate();
    return result;
}
