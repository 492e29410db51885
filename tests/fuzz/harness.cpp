// The shared part of the fuzz targets. A fuzzed program may end the process
// (End, a fatal report: both call exit), wait forever by design, or name any
// path; here those end the program, are bounded, or are refused.
#include "harness.h"

#include <grp.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "builtins/registry.h"
#include "grammar.tab.h"
#include "language/eval.h"
#include "language/lexer.h"
#include "language/nodes.h"
#include "language/reader.h"
#include "runtime/diagnostics.h"
#include "app/startup.h"
#include "engine/screen.h"
#include "services/file.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

namespace fs = std::filesystem;

// The link wraps exit (-Wl,--wrap=exit): inside catchingExit it returns to
// the harness; everywhere else (libFuzzer itself) it is the real exit.
extern "C" [[noreturn]] void __real_exit(int status);

namespace {

jmp_buf programEnd;
bool catching = false;
// The status given to the exit that ended the program (0: it ran to its end).
int exitStatus = 0;
std::string directory;
constexpr int EXPIRE_SIGNAL = 40;  // a real-time signal neither libFuzzer nor the sanitizers use
timer_t deadline;
// Whether the deadline raises the quit signal (no statement budget in force)
// rather than spending the budget, and whether it has passed.
bool deadlineQuits = false;
volatile sig_atomic_t expired = 0;

void expire(int) {
    expired = 1;
    if (deadlineQuits) quitSignal = SIGTERM;
    else evalBudget = 0;
}

// Output files are capped; writing past the cap fails instead of killing.
void limitOutput() {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit r = {16u << 20, 16u << 20};
    setrlimit(RLIMIT_FSIZE, &r);
}

// As root, a program could overwrite any file it names: run as nobody.
void dropPrivileges() {
    if (getuid() != 0) return;
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) {
        fprintf(stderr, "fuzz harness: cannot leave root\n");
        __real_exit(1);
    }
}

void enterSandbox() {
    static bool done = false;
    if (done) return;
    done = true;
    dropPrivileges();
    limitOutput();
    if (!freopen("/dev/null", "r", stdin)) {
        // Input then reads from whatever stdin was; the statement budget still ends it.
    }
    // Memory-backed when there is such a place: every report rewrites Korvo.err.
    std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/korvo-fuzz-XXXXXX" : "/tmp/korvo-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        fprintf(stderr, "fuzz harness: no private directory\n");
        __real_exit(1);
    }
    directory = tmpl + "/";
    struct sigaction sa = {};
    sa.sa_handler = expire;
    sa.sa_flags = SA_RESTART;
    sigaction(EXPIRE_SIGNAL, &sa, nullptr);
    struct sigevent ev = {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = EXPIRE_SIGNAL;
    timer_create(CLOCK_MONOTONIC, &ev, &deadline);
}

void armDeadline(int milliseconds) {
    struct itimerspec t = {};
    t.it_value.tv_sec = milliseconds / 1000;
    t.it_value.tv_nsec = (milliseconds % 1000) * 1000000L;
    timer_settime(deadline, 0, &t, nullptr);
}

// What the previous program left behind, so the next one starts as a run does.
void clearDirectory() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) fs::remove_all(entry.path(), ec);
}

void resetInterpreter() {
    evalBudget = -1;
    // A file left open would be shared by the runs forked from this state.
    fileCloseAll();
    while (includeTos >= 0) popIncludeFile();
    dropLine();
    wordPos = 0;
    if (deferredCode) freeNode(deferredCode);
    deferredCode = nullptr;
    while (tos > 0) dropTos();
    localstart = 0;
    clearStack(argCountStack);
    clearStack(blockStack);
    clearStack(lineStack);
    clearStack(sharedStack);
    currentScope = nullptr;
    oldScopeP = 0;
    oldScope[0] = nullptr;
    currentType = nullptr;
    exitForFlag = exitWhileFlag = exitDoFlag = exitRoutineFlag = continueFlag = 0;
    // An End inside a statement jumped out of the evaluation: its depth stays counted.
    restartEvaluation();
    quitSignal = 0;
    qBasicFlag = 0;
    explicitFlag = 0;
    errFlag = 0;
    debug = 0;
    error_type = 0;
    // The names stay allocated: lines read earlier still refer to them.
    includeCount = 0;
}

void refused() {
    while (argCount-- > 0) dropTos();
    pushNumber(0);
}

BuiltinRoutine frameRate = nullptr;
bool effectsFrozen = false;

void noAutoback() {
    while (argCount-- > 0) dropTos();
    autoback(0);
    pushNumber(0);
}
BuiltinRoutine seedRandom = nullptr;

// Randomize without a seed takes one from the clock: a fixed one instead.
void fixedRandomize() {
    if (argCount == 0) {
        pushNumber(1);
        argCount = 1;
    }
    seedRandom();
}

// A negative period waits that long before every composite, and a text
// scrolling through the console composites once a line: keep it to 1 ms.
void clampedAutoback() {
    if (argCount >= 1) pushNumber(std::clamp<Number>(popNumber(), -1, 50));
    frameRate();
}

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (catching) {
        exitStatus = status;
        longjmp(programEnd, 1);
    }
    __real_exit(status);
}

namespace fuzz {

const char* workDirectory() {
    enterSandbox();
    return directory.c_str();
}

void catchingExit(void (*f)(void*), void* context) {
    exitStatus = 0;
    catching = true;
    if (setjmp(programEnd) == 0) f(context);
    catching = false;
}

void startRuntime() {
    static bool started = false;
    if (started) return;
    started = true;
    enterSandbox();
    // Programs name files relative to where they run. libFuzzer reads its
    // corpus later, so its paths must be absolute (make fuzz gives them so).
    if (chdir(directory.c_str()) != 0) {
        fprintf(stderr, "fuzz harness: cannot enter %s\n", directory.c_str());
        __real_exit(1);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    nodebug = 1;
    keepArgument("korvrt");
    keepArgument("input.korvo");
    if (startEngine(0, 0, 1) != 0) {
        fprintf(stderr, "fuzz harness: the engine did not start\n");
        __real_exit(1);
    }
    prepareInterpreter();
}

void disarmBuiltins() {
    static const char* const refusedNames[] = {
        // wait by design: for a time, a key, a joystick button, the line editor
        "wait", "waitkey", "waitbjoy", "inputs", "zoneinputs",
        // a shell, the working directory, files removed or replaced by path
        "shell", "chdir", "kill", "filedelete", "rmdir", "filemove", "filerename", "filecopy",
        // smpeg never returns from some cut files
        "loadmpeg"};
    for (const char* name : refusedNames)
        if (Symbol* s = findSymbol(name, nullptr)) s->builtin = refused;
    for (const char* name : {"setautoback", "autoback"}) {
        Symbol* s = findSymbol(name, nullptr);
        if (!s) continue;
        if (s->builtin != clampedAutoback) frameRate = s->builtin;
        s->builtin = clampedAutoback;
    }
}

namespace {

int run(const uint8_t* data, size_t size, long long statements, int milliseconds) {
    startRuntime();
    clearDirectory();
    if (effectsFrozen) autoback(0);
    // By the name the run's arguments give, so reports look as in a real run.
    if (FILE* f = fopen("input.korvo", "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    evalBudget = statements;
    armDeadline(milliseconds);
    catchingExit(
        [](void*) {
            if (pushIncludeFile("input.korvo", 0)) parseProgram();
        },
        nullptr);
    armDeadline(0);
    resetInterpreter();
    return exitStatus;
}

}  // namespace

void fixClock() {
    for (const char* name : {"date", "date$", "time", "time$", "ticks", "timer"})
        if (Symbol* s = findSymbol(name, nullptr)) s->builtin = refused;
    if (Symbol* s = findSymbol("randomize", nullptr)) {
        if (s->builtin != fixedRandomize) seedRandom = s->builtin;
        s->builtin = fixedRandomize;
    }
}

void freezeEffects() {
    effectsFrozen = true;
    for (const char* name : {"screenfade", "screenfadeout", "screenfadein", "screencrossfade", "colorcycling",
                             "fademusic", "fps"})
        if (Symbol* s = findSymbol(name, nullptr)) s->builtin = refused;
    for (const char* name : {"setautoback", "autoback"})
        if (Symbol* s = findSymbol(name, nullptr)) s->builtin = noAutoback;
}

void runProgram(const uint8_t* data, size_t size, long long statements, int milliseconds) {
    run(data, size, statements, milliseconds);
}

int runProgramUntil(const uint8_t* data, size_t size, int milliseconds, bool* timedOut) {
    // The quit signal ends the run as an interrupt would, without the engine's shut-down.
    int (*shutDown)() = quitHook;
    quitHook = nullptr;
    deadlineQuits = true;
    expired = 0;
    int status = run(data, size, -1, milliseconds);
    *timedOut = expired != 0 || (effectsFrozen && autoback(-1) > 0);
    deadlineQuits = false;
    quitHook = shutDown;
    return status;
}

}  // namespace fuzz
