// Error reports, the source-line registry, console output and allocation.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdio>

enum ErrorClass { Init = 0, Syntax = 1, Runtime = 2 };

void ePrintf(int errType, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A tool that collects reports instead of showing them (the checker) sets
// this; it gets the class and the message, and the report ends there: nothing
// is printed, no error file written, no debugger opened.
extern void (*reportHook)(int errType, const char* message);
void eConsole(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Write text to standard output as the console does, without a length limit.
void eConsoleText(const char* text);
[[noreturn]] void eShutdown(int errorlevel);
// Told of the status just before eShutdown ends the process.
extern void (*shutdownHook)(int errorlevel);
// Where the program's own output goes: descriptor 1. Libraries print their
// chatter with printf on stdio's stdout; separateProgramOutput points that
// stream at standard error and gives the program a stream of its own, so
// nothing but the program's output reaches its standard output. Until then
// programOut is stdout.
extern FILE* programOut;
void separateProgramOutput();
// Called by every place where the run may wait for the user, a peer or the
// clock: what the program printed is shown before it waits. Standard output
// stays fully buffered while the run computes.
void eAboutToBlock();

void* eMalloc(size_t size);
void* eRealloc(void* theOld, size_t size);
char* eCopyString(const char* s);

struct SourceCode {
    int id;
    int fileNum;
    int lineNum;
    char* text;
    SourceCode* prior;
};

int eAddSourceCode(int theFileNum, int theLineNum, const char* text);
SourceCode* eFindSource(int id);

// Address-range tracking, a diagnostic aid for stray pointers.
struct MemLink {
    char* start;
    char* end;
    MemLink* next;
};
void eAddMemLinkDebug(void* p, size_t n);
void eRemoveMemLinkDebug(void* address);
void eMemTestDebug(const char* message, void* address);
MemLink* lookupMemLink(void* p);
void freeMemLinksDebug();
void eFreeDebug(void* address);

extern int parseLineId;
extern int runLineId;
extern int debug;

// Engine error convention: error_type 0 = nothing pending, 1 = a description
// is pending, 2 = the user stopped the program.
constexpr size_t ERROR_DESCRIPTION_SIZE = 512;
extern int error_type;
extern char error_description[ERROR_DESCRIPTION_SIZE];
// Record a failure description (sets error_type to 1 unless a stop is pending).
void eSetErrorDescription(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Names of every file opened during the run; a line's fileNum indexes it.
constexpr int MAX_INCLUDE_FILES = 32;
extern char* includeList[MAX_INCLUDE_FILES];
extern int includeCount;

// Set by --nodebug: reports never wait in the debugger panel.
extern int nodebug;
// The debugger panel, installed by start-up once the engine can show it.
extern void (*screendebugHook)();
// Open the debugger (or carry on as after F5 when it is off).
void enterDebugger();
// Class of the report the debugger is opened for (-1: a step or a stop), so
// the panel shows a syntax error at the line read and others at the line run.
extern int debugReportClass;
// The message of that report while the debugger is open for it (the panel
// shows error_description, which an earlier failure may still hold).
extern const char* reportMessage;

// Interrupt, termination and hang-up signals: SDL would turn the first two
// into a quit event that a program busy computing never reads, and a hang-up
// (the terminal closed) would end the process with its files' and standard
// output's buffers unwritten. They set quitSignal instead, which ends the run
// at the next statement or event poll, as closing the window does; a second
// one ends the process at once. A hang-up ignored by whoever started the run
// (nohup) stays ignored.
extern volatile sig_atomic_t quitSignal;
// Raised with the quit signal, the step debugger's stop and arrays retired by
// a Dim: a statement's entry has something to look at. One test at each
// statement; whoever looks clears it and raises it again for what is left.
extern volatile sig_atomic_t statementAttention;
// Installed before SDL starts (which then keeps them).
void catchQuitSignals();
// The engine's shut-down (sockets, sound), installed at its start.
extern int (*quitHook)();
// End the run as closing the window does: status 2.
[[noreturn]] void quitProgram();
