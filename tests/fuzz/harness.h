// What the libFuzzer targets share: a runtime started once, headless, in a
// private directory, and programs parsed and run in it one after another.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzz {

// Start the engine (dummy video, no sound, no sockets) and the interpreter
// once; later calls do nothing. Programs run in workDirectory(), which
// becomes the working directory: give libFuzzer absolute paths.
void startRuntime();

// Builtins a fuzzed program must not reach: those that wait by design, run a
// shell, or change or remove files by any path the program names. They pop
// their arguments and give 0; the frame-rate period is kept within -1..50 ms.
void disarmBuiltins();

// The builtins that read the clock give 0, and Randomize without a seed
// takes a fixed one, so that two runs of a program can be compared.
void fixClock();

// The effects that run on the real clock are refused (fades, colour cycling,
// the music fade, the frame counter) and automatic composites are off for
// each run, for the same reason: a slower run would see more of them.
void freezeEffects();

// Parse the text as a program, running at most `statements` statements (0:
// parse only) for at most `milliseconds`; output files are capped in size.
// An End or a fatal report ends the program, not the process.
void runProgram(const uint8_t* data, size_t size, long long statements, int milliseconds);

// The same with no statement budget, so that every path of the evaluator may
// run: the deadline raises the quit signal, which ends the run at its next
// statement or pass. Returns the exit status (0 when the program ran to its
// end); *timedOut tells whether the deadline passed, or whether, with effects
// frozen, automatic composites came on again (a display that failed to open
// turns them on), which makes the run depend on the clock too.
int runProgramUntil(const uint8_t* data, size_t size, int milliseconds, bool* timedOut);

// Call f; an exit() inside it ends f instead of the process.
void catchingExit(void (*f)(void*), void* context);

// A fresh private directory, with a trailing slash. Made on the first call,
// which also leaves root for nobody and caps the size of files written.
const char* workDirectory();

}  // namespace fuzz
