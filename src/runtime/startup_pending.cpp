// Temporary stand-ins for start-up's callees that have not landed yet.
#include <cstdio>

__attribute__((weak)) void init_membank() {}
