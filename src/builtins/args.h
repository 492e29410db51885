// Shared helpers of every builtin wrapper: pop arguments, push one result,
// turn an engine failure (-1) into the family's runtime error.
#pragma once
#include <string>
#include "runtime/value.h"
#include "runtime/diagnostics.h"
#include "builtins/registry.h"

// A numeric argument truncated to a 32-bit integer (out of range: INT32_MIN).
int popInt();
// A text argument, released by the string's destructor.
std::string popText();
// Discard n arguments (the last first).
void dropArgs(int n);

// Push the status of an operation; on -1 report the family message first.
int pushStatus(int status, const char* familyMessage);

// Family runtime messages.
extern const char* const ENGINE_ERROR;      // "DIZuvoduv Error \n"
extern const char* const SCREEN_ERROR;      // screen, screenz, screenopen
extern const char* const SOCKET_ERROR;
extern const char* const MEMBANK_ERROR;
extern const char* const SQL_ERROR;
extern const char* const FILE_ERROR;
extern const char* const SERVICES_ERROR;    // "ZODivozir Error \n"
