// Temporary stand-ins for start-up's callees that have not landed yet.
#include <cstdio>

__attribute__((weak)) void initKeywords() {}
__attribute__((weak)) void init_membank() {}
__attribute__((weak)) int pushIncludeFile(const char* s, long) {
    FILE* f = fopen(s, "r");
    if (!f) return 0;
    fclose(f);
    return 1;
}
__attribute__((weak)) int yyparse() { return 0; }
__attribute__((weak)) void freeNode(struct Node*) {}
