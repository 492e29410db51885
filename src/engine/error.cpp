/*
 * Reports failures and user stops through the shared error state and standard error.
 */
#include "engine/error.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/diagnostics.h"

int eEngineError(const char* description, const char* detailFmt, ...) {
    eSetErrorDescription("%s", description);
    va_list ap;
    va_start(ap, detailFmt);
    vfprintf(stderr, detailFmt, ap);
    va_end(ap);
    return -1;
}

int eEngineStop(const char* text) {
    error_type = 2;
    // Text too long for the buffer is cut; standard error gets it whole.
    snprintf(error_description, sizeof error_description, "%s", text);
    fputs(text, stderr);
    return -1;
}
