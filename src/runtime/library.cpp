#include "runtime/library.h"

#include <dlfcn.h>

#include <cstdio>

#include "runtime/diagnostics.h"

#ifdef __EMSCRIPTEN__
bool OptionalLibrary::openLinked(bool linked) {
    tried_ = true;
    if (linked) handle_ = this;
    else snprintf(failure_, sizeof failure_, "%s", "not available in a web page");
    return linked;
}
#endif

bool OptionalLibrary::open() {
    tried_ = true;
    // Every function is bound now, so a library that lacks one is refused
    // here rather than failing in the middle of an operation.
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) snprintf(failure_, sizeof failure_, "%s", dlerror());
    return handle_ != nullptr;
}

void* OptionalLibrary::function(const char* name) {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address && !missing_) {
        missing_ = true;
        const char* why = dlerror();
        snprintf(failure_, sizeof failure_, "%s", why ? why : name);
    }
    return address;
}

int eLibraryError(const char* family, const char* op, const OptionalLibrary& library) {
    eSetErrorDescription("%s error - %s: can't load library %s ", family, op, library.soname());
    fprintf(stderr, "%s error - %s: can't load library %s: %s\n", family, op, library.soname(), library.failure());
    return -1;
}
