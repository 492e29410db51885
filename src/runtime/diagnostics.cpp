/*
 * Reports failures, remembers source lines so that a report can quote them, and wraps console
 * output, allocation and the end of the process. A report goes to reportHook alone when that is
 * set; otherwise it finds its line through parseLineId or runLineId, is written to standard error
 * and usually to Korvo.err, and a syntax or runtime report then opens the debugger. A failed
 * allocation is reported the same way and then ends the run through eShutdown. A first quit signal
 * only raises flags, so the run can stop between statements.
 */
#include <csignal>
#include "runtime/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int parseLineId = 0;
int runLineId = 0;
int debug = 0;
int error_type = 0;
char error_description[ERROR_DESCRIPTION_SIZE] = "";
char* includeList[MAX_INCLUDE_FILES];
int includeCount = 0;
int nodebug = 0;
void (*screendebugHook)() = nullptr;
void (*reportHook)(int errType, const char* message) = nullptr;

volatile sig_atomic_t quitSignal = 0;
volatile sig_atomic_t statementAttention = 1;
int (*quitHook)() = nullptr;

static void onQuitSignal(int signo) {
    if (quitSignal) {
        // Asked twice: the run is stuck somewhere no check is made.
        signal(signo, SIG_DFL);
        // The signal is blocked while its own handler runs, so this one is delivered when the
        // handler returns and then meets the default action, which ends the process.
        raise(signo);
        return;
    }
    quitSignal = signo;
    statementAttention = 1;
}

void catchQuitSignals() {
    // The zeroed flags leave out SA_RESTART, so a system call waiting when a signal arrives can
    // fail with EINTR instead of resuming.
    struct sigaction sa = {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction hangup;
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &sa, nullptr);
}

void quitProgram() {
    if (quitHook) quitHook();
    eShutdown(2);
}
int debugReportClass = -1;
const char* reportMessage = nullptr;

static SourceCode* lastSourceLink = nullptr;
static int sourceLineCounter = 0;
// Lines are looked up by id; ids are dense, so an index finds them directly.
static SourceCode** sourceIndex = nullptr;
static int sourceIndexSize = 0;

static MemLink* lastMemLink = nullptr;

// Longest text of one report part (header, message or source line); longer
// parts are cut, never written past.
static constexpr size_t REPORT_PART_MAX = 511;

static std::string formatBounded(const char* fmt, va_list ap) {
    char buffer[REPORT_PART_MAX + 1];
    vsnprintf(buffer, sizeof buffer, fmt, ap);
    return buffer;
}

// A cut source line keeps its line end, so the next output starts afresh.
static std::string cutLine(const std::string& s) {
    // A line of 600 characters becomes its first 510 plus the newline, 511 in all; one of exactly
    // 511 is untouched.
    if (s.size() <= REPORT_PART_MAX) return s;
    return s.substr(0, REPORT_PART_MAX - 1) + "\n";
}

void eSetErrorDescription(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(error_description, sizeof error_description, fmt, ap);
    va_end(ap);
    if (error_type != 2) error_type = 1;
}

void enterDebugger() {
    if (nodebug || !screendebugHook) {
        // No panel: carry on as after F5.
        debug = 0;
        return;
    }
    screendebugHook();
}

void ePrintf(int errType, const char* fmt, ...) {
    // Taken before anything else, since formatting and flushing may change errno before the
    // message needs its text.
    int savedErrno = errno;
    if (reportHook) {
        va_list ap;
        va_start(ap, fmt);
        std::string message = formatBounded(fmt, ap);
        va_end(ap);
        size_t fmtLen = strlen(fmt);
        // A format ending in a colon asks for the system's reason: the text for the saved errno is
        // appended to the message.
        if (fmtLen > 0 && fmt[fmtLen - 1] == ':') message += std::string(" ") + strerror(savedErrno);
        reportHook(errType, message.c_str());
        return;
    }
    // Program output is flushed first, so it appears ahead of the report when both go to the same
    // terminal.
    eAboutToBlock();
    fputs("\n", stderr);

    std::string report;
    const SourceCode* source = nullptr;
    if (errType == Syntax || errType == Runtime) {
        source = eFindSource(errType == Syntax ? parseLineId : runLineId);
        if (source) {
            const char* file = (source->fileNum >= 0 && source->fileNum < includeCount)
                                   ? includeList[source->fileNum] : "";
            char header[REPORT_PART_MAX + 1];
            snprintf(header, sizeof header, "File \"%s\" , line %d\n%s", file, source->lineNum,
                     errType == Syntax ? "Syntax error: " : "Runtime error: ");
            report = header;
        } else {
            report = "Syntax error, source code lookup corrupted\n";
        }
    } else {
        report = "Initialization error\n";
    }

    va_list ap;
    va_start(ap, fmt);
    std::string message = formatBounded(fmt, ap);
    va_end(ap);
    report += message;

    if (error_type == 0) {
        snprintf(error_description, sizeof error_description, "%s", message.c_str());
    }
    size_t fmtLen = strlen(fmt);
    if (fmtLen > 0 && fmt[fmtLen - 1] == ':') {
        report += "\n";
        report += strerror(savedErrno);
    }
    if (errType == Syntax || errType == Runtime) {
        report += "\n";
        report += source ? cutLine(source->text) : std::string("<<Can't Find Source Line>>");
    }

    fputs(report.c_str(), stderr);
    fflush(stderr);
    if (error_type != 2) {
        FILE* f = fopen("Korvo.err", "w");
        if (f) {
            fputs(report.c_str(), f);
            fclose(f);
        }
    }
    debug = 1;
    statementAttention = 1;
    if (error_type != 2) {
        if (errType == Syntax) error_type = 1;
        else if (errType == Init) error_type = 0;
    }
    if (errType == Syntax || errType == Runtime) {
        // Saved and restored because another report can arrive while the debugger is open, and
        // because reportMessage points into the local message, which is gone after the return.
        int outer = debugReportClass;
        const char* outerMessage = reportMessage;
        debugReportClass = errType;
        reportMessage = message.c_str();
        enterDebugger();
        debugReportClass = outer;
        reportMessage = outerMessage;
    }
}

void eConsole(const char* fmt, ...) {
    char buffer[REPORT_PART_MAX + 1];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, ap);
    va_end(ap);
    fputs(buffer, programOut);
}

void eConsoleText(const char* text) { fputs(text, programOut); }

void eAboutToBlock() { fflush(programOut); }

FILE* programOut = stdout;

void separateProgramOutput() {
#ifdef __GLIBC__
    // Descriptor 1 stays the program's (child processes and /dev/stdout
    // share it); stdio's stdout writes to a copy of standard error instead.
    fflush(stdout);
    // Numbers below 3 are ruled out so the copy cannot take the place of a closed standard
    // descriptor, and close-on-exec keeps it from child processes. If this or the fdopen fails,
    // stdout and programOut stay as they were.
    const int chatter = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (chatter < 0) return;
    FILE* own = fdopen(STDOUT_FILENO, "w");
    if (!own) {
        close(chatter);
        return;
    }
    stdout->_fileno = chatter;
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    programOut = own;
#endif
}

void (*shutdownHook)(int errorlevel) = nullptr;

void eShutdown(int errorlevel) {
    // Flushed ahead of the hook, so the program's output is written even if the hook does not
    // return.
    fflush(programOut);
    fflush(stderr);
    if (shutdownHook) shutdownHook(errorlevel);
    exit(errorlevel);
}

// An allocation failure the user chose to continue from has no valid result;
// the run cannot go on soundly, so it ends after the report.
static void allocationFailed() { eShutdown(2); }

void* eMalloc(size_t size) {
    // A request for 0 bytes becomes 1, because malloc(0) may return null and would pass for a
    // failure.
    void* p = malloc(size ? size : 1);
    if (!p) {
        ePrintf(Runtime, "eMalloc: malloc of %u bytes failed:", (unsigned)size);
        allocationFailed();
    }
    return p;
}

void* eRealloc(void* theOld, size_t size) {
    void* p = realloc(theOld, size ? size : 1);
    if (!p) {
        ePrintf(Runtime, "eRealloc: realloc of %u bytes failed:", (unsigned)size);
        allocationFailed();
    }
    return p;
}

char* eCopyString(const char* s) {
    if (!s) s = "";
    size_t n = strlen(s) + 1;
    char* p = (char*)eMalloc(n);
    memcpy(p, s, n);
    return p;
}

int eAddSourceCode(int theFileNum, int theLineNum, const char* text) {
    SourceCode* rec = (SourceCode*)eMalloc(sizeof(SourceCode));
    rec->id = sourceLineCounter++;
    rec->fileNum = theFileNum;
    rec->lineNum = theLineNum;
    rec->text = eCopyString(text);
    rec->prior = lastSourceLink;
    lastSourceLink = rec;
    // The index doubles when full: id 0 makes room for 1024 entries, id 1024 for 2048.
    if (rec->id >= sourceIndexSize) {
        int newSize = sourceIndexSize ? sourceIndexSize * 2 : 1024;
        sourceIndex = (SourceCode**)eRealloc(sourceIndex, sizeof(SourceCode*) * (size_t)newSize);
        sourceIndexSize = newSize;
    }
    sourceIndex[rec->id] = rec;
    return rec->id;
}

SourceCode* eFindSource(int id) {
    if (id < 0 || id >= sourceLineCounter) return nullptr;
    return sourceIndex[id];
}

// ---- address-range tracking ----

void eAddMemLinkDebug(void* p, size_t n) {
    // Plain malloc, so a failure here is reported but does not end the run; the block just goes
    // unrecorded.
    MemLink* link = (MemLink*)malloc(sizeof(MemLink));
    if (!link) {
        ePrintf(Runtime, "eMalloc: malloc of MemLink failed:");
        return;
    }
    link->start = (char*)p;
    // The end is the last byte inside the block: 16 bytes at 0x100 end at 0x10F, and an empty
    // block covers its start address alone.
    link->end = (char*)p + (n ? n - 1 : 0);
    link->next = lastMemLink;
    lastMemLink = link;
}

void eRemoveMemLinkDebug(void* address) {
    if (!address) return;
    // Walking the links rather than the nodes lets the head be unlinked like any other entry. Only
    // an exact start address matches, not one inside the block.
    for (MemLink** pp = &lastMemLink; *pp; pp = &(*pp)->next) {
        if ((*pp)->start == (char*)address) {
            MemLink* dead = *pp;
            *pp = dead->next;
            free(dead);
            return;
        }
    }
    ePrintf(Runtime, "eRemoveMemLink: memory address %p not in list", address);
}

MemLink* lookupMemLink(void* p) {
    for (MemLink* l = lastMemLink; l; l = l->next)
        if ((char*)p >= l->start && (char*)p <= l->end) return l;
    return nullptr;
}

void eMemTestDebug(const char* message, void* address) {
    if (!address) return;
    if (!lookupMemLink(address)) ePrintf(Runtime, "eMemTest: %s: address %p not allocated", message, address);
}

void freeMemLinksDebug() {
    while (lastMemLink) {
        MemLink* next = lastMemLink->next;
        // The tracked block itself is freed too, so a block released elsewhere must have been
        // taken off the list first or it would be freed twice.
        free(lastMemLink->start);
        free(lastMemLink);
        lastMemLink = next;
    }
}

void eFreeDebug(void* address) {
    if (address) free(address);
}
