#include "runtime/wholefile.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* wholeFileCreate(const char* path) {
    int fd = open(path ? path : "", O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = nullptr;
    // Writes block as usual once the file is open.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !(f = fdopen(fd, "wb"))) close(fd);
    return f;
}

bool wholeFileClose(FILE* f, const char* path, bool written, long kept) {
    if (!f) return false;
    struct stat st;
    bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    bool whole = written && !ferror(f) && fflush(f) == 0;
    // What the system did not take must not be tried again by the close.
    if (!whole) __fpurge(f);
    if (fclose(f) != 0) whole = false;
    if (!whole && regular) {
        if (kept <= 0) unlink(path);
        // A file that cannot be cut back keeps what it has.
        else if (truncate(path, kept) != 0) return false;
    }
    return whole;
}

bool writeWholeFile(const char* path, const std::function<bool(FILE*)>& write) {
    FILE* f = wholeFileCreate(path);
    if (!f) return false;
    bool written = write(f);
    return wholeFileClose(f, path, written);
}
