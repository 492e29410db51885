// The profiler (--profile=FILE): at every statement entry the time since the
// last one goes to that statement's line and to the routines that were
// running; when the run ends, FILE gets the lines and routines by time and
// FILE.folded the time of each stack of routines, as flame-graph tools read it.
#pragma once

// On once a run asks for a profile; the statement entry looks at it only while
// statementAttention is raised, which it then always is.
extern bool profiling;

// Profile this run into path (relative to the working directory of the
// moment); false, with nothing started, when the file cannot be written.
bool startProfile(const char* path, const char* program);

// A statement entered (runLineId is its line).
void profileStatement();
