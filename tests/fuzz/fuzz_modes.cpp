// Each input run twice from the same state: by the plain walk of the tree in
// a child process, then as korvrt runs it here (where the coverage that
// guides the fuzzer is counted). Standard output, standard error, the exit
// status and Korvo.err must be the same; a difference aborts with both.
// There is no statement budget (the lowered evaluator leaves a run under one
// to the tree walker): a run is bounded in time, and one that reaches its deadline in either mode
// is not compared. What follows the real clock (fades, automatic composites)
// is frozen: the plain walk is slower and would see more of it.
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "language/eval.h"
#include "language/lowered.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

namespace {

constexpr int MILLISECONDS = 1000;
// Output files are capped (16 MiB): output near the cap is cut, and such runs
// are not compared.
constexpr size_t OUTPUT_CAP = 15u << 20;

// What a run leaves that a program can show.
struct Outcome {
    std::string out, err, report;
    int status = 0;
    bool operator==(const Outcome&) const = default;
    bool cut() const { return out.size() >= OUTPUT_CAP || err.size() >= OUTPUT_CAP; }
};

int captureFile(const char* name) {
    int fd = memfd_create(name, 0);
    if (fd < 0) {
        perror("fuzz_modes: memfd_create");
        abort();
    }
    return fd;
}

std::string contents(int fd) {
    std::string text;
    char buffer[65536];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, (size_t)n);
    ftruncate(fd, 0);
    lseek(fd, 0, SEEK_SET);
    return text;
}

std::string readReport() {
    std::string text;
    if (FILE* f = fopen("Korvo.err", "rb")) {
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        fclose(f);
    }
    return text;
}

// Standard output and error go to out and err while f runs.
template <typename F>
void capturing(int out, int err, F f) {
    fflush(stdout);
    fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    dup2(out, 1);
    dup2(err, 2);
    f();
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
}

int outFile, errFile, statusFile;
// Standard error as it was at the start: the fuzzer may close the real one
// (-close_fd_mask), and a difference must still be shown.
int reportFile = 2;

// The plain run in a child, which starts from this process's state and ends
// with the program; false when it did not end in time.
bool runPlain(const uint8_t* data, size_t size, Outcome& plain) {
    pid_t child = fork();
    if (child < 0) {
        perror("fuzz_modes: fork");
        abort();
    }
    if (child == 0) {
        // The fuzzer's own timer and its handler are not the child's, nor is the
        // harness's deadline timer (timers are not inherited): the child ends at
        // this one instead: the plain walk, which is slower, has twice the time.
        signal(SIGALRM, SIG_DFL);
        signal(SIGXFSZ, SIG_IGN);
        struct itimerval limit = {};
        limit.it_value.tv_sec = 2 * MILLISECONDS / 1000;
        setitimer(ITIMER_REAL, &limit, nullptr);
        plainEvaluation = true;
        loweredEvaluation = false;
        bool timedOut = false;
        int status = 0;
        capturing(outFile, errFile, [&] { status = fuzz::runProgramUntil(data, size, MILLISECONDS, &timedOut); });
        std::string report = readReport();
        char head[32];
        int n = snprintf(head, sizeof head, "%d %d\n", status, timedOut ? 1 : 0);
        if (write(statusFile, head, (size_t)n) != n || write(statusFile, report.data(), report.size()) != (ssize_t)report.size())
            _exit(125);
        _exit(0);
    }
    int how = 0;
    while (waitpid(child, &how, 0) < 0) {
    }
    plain.out = contents(outFile);
    plain.err = contents(errFile);
    std::string status = contents(statusFile);
    if (!WIFEXITED(how) || WEXITSTATUS(how) != 0) {
        // Killed at its deadline: not compared. Anything else is a finding.
        if (WIFSIGNALED(how) && WTERMSIG(how) == SIGALRM) return false;
        plain.status = -1000 - (WIFSIGNALED(how) ? WTERMSIG(how) : WEXITSTATUS(how));
        return true;
    }
    int timedOut = 0;
    size_t end = status.find('\n');
    if (end == std::string::npos || sscanf(status.c_str(), "%d %d", &plain.status, &timedOut) != 2) abort();
    plain.report = status.substr(end + 1);
    return !timedOut;
}

// The text around where two outputs first differ.
std::string excerpt(const std::string& s, size_t from) {
    size_t start = from > 1500 ? from - 1500 : 0;
    std::string cut = s.substr(start, 3000);
    return (start ? "[...]" : "") + cut + (start + cut.size() < s.size() ? "[...]" : "");
}

void differ(const char* what, const std::string& mine, const std::string& plain) {
    if (mine == plain) return;
    size_t at = 0;
    while (at < mine.size() && at < plain.size() && mine[at] == plain[at]) at++;
    dprintf(reportFile, "--- %s as run, from byte %zu\n%s\n--- %s under the plain walk\n%s\n", what, at,
            excerpt(mine, at).c_str(), what, excerpt(plain, at).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reportFile = dup(2);
    fuzz::startRuntime();
    fuzz::disarmBuiltins();
    fuzz::fixClock();
    fuzz::freezeEffects();
    outFile = captureFile("stdout");
    errFile = captureFile("stderr");
    statusFile = captureFile("status");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Writing past the cap fails instead of ending the process (the fuzzer's handler).
    signal(SIGXFSZ, SIG_IGN);
    Outcome plain;
    if (!runPlain(data, size, plain) || plain.cut()) return 0;
    Outcome mine;
    bool timedOut = false;
    capturing(outFile, errFile, [&] { mine.status = fuzz::runProgramUntil(data, size, MILLISECONDS, &timedOut); });
    mine.out = contents(outFile);
    mine.err = contents(errFile);
    mine.report = readReport();
    if (timedOut || mine.cut() || mine == plain) return 0;
    dprintf(reportFile, "fuzz_modes: the run and the plain walk disagree\n");
    differ("standard output", mine.out, plain.out);
    differ("standard error", mine.err, plain.err);
    differ("Korvo.err", mine.report, plain.report);
    if (mine.status != plain.status)
        dprintf(reportFile, "--- exit status %d, under the plain walk %d\n", mine.status, plain.status);
    abort();
}
