// Start-up: switches, engine and services, working directory.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "runtime/diagnostics.h"
#include "app/check.h"
#include "app/dap.h"
#include "app/lsp.h"
#include "app/startup.h"
#include "language/profile.h"

// Turns the command line into one mode of work: language server, debug adapter, syntax check or a
// run of the program. Switches set local flags, while the other arguments go through keepArgument
// and are read back as cmdArgc and cmdArgv. The modes are tried in a fixed order, and only a run
// goes on to start the engine here, change directory, interpret and terminate.
static const char* const RELEASE = "2013";
static const char* const HELP_TEXT =
    "Korvo runtime(korvRt) release  %s\n syntax: korvRt [option] foo.korvo \n Options:\n --nosound  : disable "
    "sound\n --nosocket : disable socket commands\n --nodefaults : disable creation of default display\n --debug "
    "   : start the program step by step\n --check    : report the syntax errors of a program without running it\n --profile=FILE : "
    "write where the run spent its time to FILE and FILE.folded\n --lsp      : "
    "language server on standard input and output\n --dap      : debug adapter on standard input and output\n --version  : software version\n --license  : license of software\n "
    "--copyright: credits of software\n --help     : this help\n";

int main(int argc, char** argv) {
    // Comes before the first write to programOut below.
    separateProgramOutput();
    remove("Korvo.err");
    int audio = 1, socket = 1, defaults = 1;
    bool check = false, lsp = false, dap = false;
    const char* profile = nullptr;
    // The server's standard output carries nothing but its messages.
    for (int i = 0; i < argc; i++) lsp = lsp || strcasecmp(argv[i], "--lsp") == 0;
    // Both modes are known before the main loop, so "--nodebug --dap" stays as quiet as "--dap
    // --nodebug".
    for (int i = 0; i < argc; i++) dap = dap || strcasecmp(argv[i], "--dap") == 0;
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        if (strcasecmp(arg, "--nodebug") == 0) {
            if (!lsp && !dap) fprintf(programOut, "debugger disabled\n");
            nodebug = 1;
        } else if (strcasecmp(arg, "--nodefaults") == 0) {
            defaults = 0;
        } else if (strcasecmp(arg, "--nosound") == 0) {
            audio = 0;
        } else if (strcasecmp(arg, "--nosocket") == 0) {
            socket = 0;
        } else if (strcasecmp(arg, "--check") == 0) {
            check = true;
        } else if (strncasecmp(arg, "--profile=", 10) == 0) {
            profile = arg + 10;
        } else if (strcasecmp(arg, "--version") == 0) {
            fprintf(programOut, "Korvo runtime(korvRt) release  %s\n", RELEASE);
            return 0;
        } else if (strcasecmp(arg, "--help") == 0) {
            fprintf(programOut, HELP_TEXT, RELEASE);
            return 0;
        }
        // Switches stay out of the program's arguments: "korvRt --nosound foo.korvo a" keeps
        // korvRt, foo.korvo and a. An unknown switch is dropped without a message.
        if (arg[0] != '-') keepArgument(arg);
    }

    if (cmdArgc == 0) keepArgument(argv[0]); // argv[0] itself began with "-"
    // Neither tool starts the engine: they parse, and run nothing.
    if (lsp) return lspMain();
    if (dap) return dapMain(audio, socket, defaults);
    // With several modes given, --lsp wins over --dap and --dap over --check. A null path means
    // that no program was named.
    if (check) return checkMain(cmdArgc > 1 ? cmdArgv[1] : nullptr);
    if (namedLikeRuntime(cmdArgv[0]) && cmdArgc <= 1) {
        fprintf(programOut, "Korvo runtime (korvRt) syntax: korvRt program.korvo\n");
        return 0;
    }

    // Before the engine starts, so that a file that cannot be written costs nothing.
    if (profile && !startProfile(profile, cmdArgc > 1 ? cmdArgv[1] : nullptr)) {
        fprintf(stderr, "Can't write the profile %s\n", profile);
        return 1;
    }
    int r = startEngine(audio, socket, defaults);
    if (r != 0) {
        ePrintf(Init, "error number %d. Please reinstall Korvo.\n", r);
        return -1;
    }

    // Without a program argument, an executable not named like the runtime is itself taken as the
    // program to run.
    if (cmdArgc <= 1) cmdArgv[1] = cmdArgv[0];
    if (cmdArgv[1][0] == '/') {
        const char* slash = strrchr(cmdArgv[1], '/');
        // The cut is made in a copy, since interpret still needs the whole path.
        // "/home/x/foo.korvo" gives "/home/x"; "/foo.korvo" gives an empty string, hence the "/"
        // below. A relative path leaves the working directory alone.
        char* dir = eCopyString(cmdArgv[1]);
        dir[slash - cmdArgv[1]] = 0;
        if (chdir(dir[0] ? dir : "/") != 0) {
            // The program still runs; its own paths decide what it finds.
        }
        free(dir);
    }

    // The result is held while terminate runs, so that the exit status is the one interpret
    // returned.
    int result = interpret(cmdArgc, cmdArgv);
    terminate();
    return result;
}
