// A whole run of any text as a program, bounded in statements, time and the
// size of what it writes, with the builtins that wait or destroy files refused.
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startRuntime();
    fuzz::disarmBuiltins();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::runProgram(data, size, 20000, 2000);
    return 0;
}
