// The lexer and the grammar: any text parsed as a program, nothing run.
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::runProgram(data, size, 0, 2000);
    return 0;
}
