// Shared helpers of every builtin wrapper: pop arguments, push one result,
// turn an engine failure (-1) into the family's runtime error.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include "runtime/value.h"
#include "runtime/diagnostics.h"
#include "builtins/registry.h"

// A numeric argument truncated to a 32-bit integer (out of range: INT32_MIN).
inline int popInt() { return numberToInt32(popNumber()); }
// A text argument, released by the string's destructor.
std::string popText();
// Discard n arguments (the last first).
void dropArgs(int n);
// The optional last argument as an integer, or fallback when the call wrote
// only the required ones.
int popIntOr(int required, int fallback);

// N integer arguments, popped last first, in the order they were written.
template <size_t N>
std::array<int, N> popInts() {
    std::array<int, N> v{};
    for (size_t i = N; i-- > 0;) v[i] = popInt();
    return v;
}

// Pop as many integers as the engine routine f takes and call it with them.
template <typename R, typename... Ints>
R callWithInts(R (*f)(Ints...)) {
    static_assert((std::is_same_v<Ints, int> && ...), "integer arguments only");
    return std::apply(f, popInts<sizeof...(Ints)>());
}

// Push the status of an operation; on -1 report the family message first.
int pushStatus(int status, const char* familyMessage);

// The wrappers of routines that take only integers: pop them, call, and push
// the status (reported on -1) or the text result.
template <typename... Ints>
void pushStatusOf(int (*f)(Ints...), const char* familyMessage) {
    pushStatus(callWithInts(f), familyMessage);
}
template <typename... Ints>
void pushTextOf(std::string (*f)(Ints...)) {
    pushStringCopy(callWithInts(f).c_str());
}

// Family runtime messages.
extern const char* const ENGINE_ERROR;      // "DIZuvoduv Error \n"
extern const char* const SCREEN_ERROR;      // screen, screenz, screenopen
extern const char* const SOCKET_ERROR;
extern const char* const MEMBANK_ERROR;
extern const char* const SQL_ERROR;
extern const char* const FILE_ERROR;
extern const char* const SERVICES_ERROR;    // "ZODivozir Error \n"
