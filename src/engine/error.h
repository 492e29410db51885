// The engine's failure convention: a short description for the report and
// the debugger, a precise line on standard error, and -1 for the caller.
#pragma once

// Record the failure (error_type 1, description kept for the report), write
// the formatted detail to standard error as it is (no line end added) and
// return -1, so a routine can end with `return eEngineError(...)`.
int eEngineError(const char* description, const char* detailFmt, ...)
    __attribute__((format(printf, 2, 3)));

// A stop requested by the user: error_type 2, the text as description and on
// standard error; returns -1.
int eEngineStop(const char* text);
