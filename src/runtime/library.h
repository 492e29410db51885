// Libraries that only some programs need (sound and music, video, sockets,
// databases, picture files and their transforms, TrueType text) are opened
// by their soname on first use instead of by the dynamic loader at
// start-up: mapping them and everything they pull in cost every run, even
// one that prints a line, more than SDL itself costs. A program that never
// uses one runs without it installed.
//
// A library's table is a struct of pointers named as its functions, declared
// once from the list of the functions the runtime calls:
//
//   #define KORVO_NET_FUNCTIONS(F) F(SDLNet_Init) F(SDLNet_Quit)
//   KORVO_LIBRARY(NetLibrary, "libSDL_net-1.2.so.0", KORVO_NET_FUNCTIONS)
//   extern NetLibrary net;           // one table per library
//   if (!net.load()) ...             // report with eLibraryError
//   net.SDLNet_Init();
#pragma once

// One shared library opened by soname, with the outcome of the first try.
class OptionalLibrary {
public:
    explicit OptionalLibrary(const char* soname) : soname_(soname) {}
    const char* soname() const { return soname_; }
    bool tried() const { return tried_; }
    // Opened, with every function found.
    bool usable() const { return handle_ && !missing_; }
    // Why it is not usable (the loader's own words), or "".
    const char* failure() const { return failure_; }

    // The first try: open the library (false when it cannot be).
    bool open();
    // The address of one function; a missing one makes the library unusable.
    void* function(const char* name);
#ifdef __EMSCRIPTEN__
    // The first try in a page: usable when linked in.
    bool openLinked(bool linked);
#endif

private:
    const char* soname_;
    void* handle_ = nullptr;
    bool tried_ = false;
    bool missing_ = false;
    char failure_[256] = "";
};

#define KORVO_LIBRARY_POINTER(f) decltype(&::f) f = nullptr;
#define KORVO_LIBRARY_RESOLVE(f) f = reinterpret_cast<decltype(f)>(library.function(#f));

// struct Name: a pointer for each function of LIST and load(), which opens the
// library on its first call and gives whether it may be used (the same answer
// ever after).
#ifndef __EMSCRIPTEN__
#define KORVO_LIBRARY(Name, soname, LIST)                          \
    struct Name {                                                  \
        LIST(KORVO_LIBRARY_POINTER)                                \
        OptionalLibrary library{soname};                           \
        bool load() {                                              \
            if (library.tried()) return library.usable();          \
            if (library.open()) { LIST(KORVO_LIBRARY_RESOLVE) }    \
            return library.usable();                               \
        }                                                          \
    };
#else
// A page opens no libraries: those it has are linked in and bound at the
// first use; the others are refused then, and never referred to.
constexpr bool linkedInPage(const char* soname) {
    const char* const linked[] = {"libSDL_image-1.2.so.0", "libSDL_ttf-2.0.so.0", "libSDL_gfx.so.15",
#ifdef KORVO_WEB_SQLITE
                                  "libsqlite3.so.0",
#endif
    };
    for (const char* name : linked) {
        int i = 0;
        while (name[i] && name[i] == soname[i]) i++;
        if (name[i] == soname[i]) return true;
    }
    return false;
}
#define KORVO_LIBRARY_LINK(f) f = &::f;
#define KORVO_LIBRARY(Name, soname, LIST)                              \
    struct Name {                                                      \
        LIST(KORVO_LIBRARY_POINTER)                                    \
        OptionalLibrary library{soname};                               \
        bool load() {                                                  \
            if (library.tried()) return library.usable();              \
            constexpr bool linked = linkedInPage(soname);              \
            if (library.openLinked(linked)) {                          \
                if constexpr (linked) { LIST(KORVO_LIBRARY_LINK) }     \
            }                                                          \
            return library.usable();                                   \
        }                                                              \
    };
#endif

// The report of an operation that needs a library it cannot load, in the
// engine's form: the description "<family> error - <op>: can't load library
// <soname> " for the report, the same with the loader's reason on standard
// error. Returns -1.
int eLibraryError(const char* family, const char* op, const OptionalLibrary& library);
