#include "services/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/diagnostics.h"
#include "runtime/wholefile.h"

namespace fs = std::filesystem;

FILE* fileHandles[MAX_FILES + 1];
int fileMode[MAX_FILES + 1];
// What a file being written is checked against at its close: its name, and
// the length it had before the run wrote to it (0 for one created or
// truncated by the open).
static std::string fileNames[MAX_FILES + 1];
static long fileKept[MAX_FILES + 1];

// One line of Input # is read in pieces of at most this many bytes.
static constexpr int LINE_PIECE = 1022;

static constexpr int STATUS_NOT_STARTED = -1;
static constexpr int STATUS_FAILED = 1;

int fileCheckHandle(int handle, int mustBeOpen) {
    if (handle < 1 || handle > MAX_FILES) {
        ePrintf(Runtime, "bad file number #%d", handle);
        return -1;
    }
    if (mustBeOpen && fileHandles[handle - 1] == nullptr) {
        ePrintf(Runtime, "file #%d is not open", handle);
        return -1;
    }
    return 0;
}

// The open stream of a number, or null after the report.
static FILE* openHandle(int handle) {
    if (fileCheckHandle(handle, 1) != 0) return nullptr;
    return fileHandles[handle - 1];
}

static bool isInput(int handle) { return fileMode[handle - 1] == FILE_INPUT; }
static bool isOutput(int handle) {
    return fileMode[handle - 1] == FILE_OUTPUT || fileMode[handle - 1] == FILE_APPEND;
}

int fileFree() {
    for (int n = 1; n <= MAX_FILES; n++)
        if (fileHandles[n - 1] == nullptr) return n;
    return 0;
}

// Closes the open file of entry i: false when bytes written to it were lost
// (the file is then removed, or cut back to what it held before the run).
static bool closeEntry(int i) {
    FILE* f = fileHandles[i];
    fileHandles[i] = nullptr;
    if (fileMode[i] == FILE_INPUT) return fclose(f) == 0;
    return wholeFileClose(f, fileNames[i].c_str(), true, fileKept[i]);
}

static void closeFilesAtExit() {
    for (int n = 1; n <= MAX_FILES; n++)
        if (fileHandles[n - 1] && !closeEntry(n - 1))
            fprintf(stderr, "fileClose: Error closing file #%d\n", n);
}

int fileOpen(const char* name, int mode, int handle) {
    if (fileCheckHandle(handle, 0) != 0) return -1;
    if (fileHandles[handle - 1] != nullptr) {
        ePrintf(Runtime, "file #%d is already open", handle);
        return -1;
    }
    int flags;
    const char* how;
    switch (mode) {
    case FILE_INPUT: flags = O_RDONLY; how = "rb"; break;
    case FILE_OUTPUT: flags = O_WRONLY | O_CREAT | O_TRUNC; how = "wb"; break;
    case FILE_APPEND: flags = O_WRONLY | O_CREAT | O_APPEND; how = "ab"; break;
    default:
        ePrintf(Runtime, "fileOpen: unknown file mode");
        return -1;
    }
    // Opened without blocking so that a pipe with nobody at the other end
    // cannot hang the run; reads and writes block as usual afterwards.
    FILE* f = nullptr;
    int fd = open(name ? name : "", flags | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st;
    if (fd >= 0) {
        // A directory opens for reading on this system but yields no bytes.
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !(f = fdopen(fd, how)))
            close(fd);
    }
    if (!f) {
        ePrintf(Runtime, "fileOpen: Error opening file #%d", handle);
        return -1;
    }
    fileHandles[handle - 1] = f;
    fileMode[handle - 1] = mode;
    // A later chdir must not make the check reach another file.
    std::error_code ec;
    fileNames[handle - 1] = fs::absolute(name, ec).string();
    fileKept[handle - 1] = mode == FILE_APPEND && S_ISREG(st.st_mode) ? (long)st.st_size : 0;
    // Files still open when the run ends are closed as the close statement does.
    static bool closedAtExit = false;
    if (!closedAtExit) closedAtExit = atexit(closeFilesAtExit) == 0;
    return 0;
}

int fileClose(int handle) {
    if (fileCheckHandle(handle, 0) != 0) return -1;
    if (!fileHandles[handle - 1]) return 0;
    if (!closeEntry(handle - 1)) {
        ePrintf(Runtime, "fileClose: Error closing file #%d", handle);
        return -1;
    }
    return 0;
}

void fileCloseAll() {
    for (int n = 1; n <= MAX_FILES; n++) fileClose(n);
}

char* fileLineInput(int handle) {
    FILE* f = openHandle(handle);
    if (!f) return eCopyString("");
    if (!isInput(handle)) {
        ePrintf(Runtime, "File #d is not open for Input");
        return eCopyString("");
    }
    char piece[LINE_PIECE + 1];
    if (!fgets(piece, sizeof piece, f)) return eCopyString("");
    size_t n = strlen(piece);
    if (n > 0 && piece[n - 1] == '\n') piece[n - 1] = 0;
    return eCopyString(piece);
}

int filePrintString(int handle, const char* text) {
    FILE* f = openHandle(handle);
    if (!f) return -1;
    if (!isOutput(handle)) {
        if (isInput(handle))
            ePrintf(Runtime, "Bad file mode: file #%d is Input, not Output or Append", handle);
        else
            ePrintf(Runtime, "filePrintString: unknown file mode");
        return -1;
    }
    if (fputs(text ? text : "", f) == EOF) {
        ePrintf(Runtime, "filePrintString: error writing to file #d");
        return -1;
    }
    return 0;
}

int fileEof(int handle) {
    FILE* f = openHandle(handle);
    if (!f) return 1;
    // A file being written is always at its end; reading it would only fail.
    if (!isInput(handle)) return 1;
    int c = fgetc(f);
    if (c == EOF) return 1;
    ungetc(c, f);
    return 0;
}

int fileReadByte(int handle) {
    FILE* f = openHandle(handle);
    if (!f) return -1;
    if (!isInput(handle)) {
        ePrintf(Runtime, "Bad file mode");
        return -1;
    }
    int c = fgetc(f);
    return c == EOF ? -1 : c;
}

int fileWriteByte(int handle, int c) {
    FILE* f = openHandle(handle);
    if (!f) return -1;
    if (!isOutput(handle)) {
        ePrintf(Runtime, "Bad file mode");
        return -1;
    }
    return fputc(c & 0xff, f) == EOF ? -1 : 0;
}

long fileSeek(int handle, long pos) {
    FILE* f = openHandle(handle);
    if (!f) return -1;
    if (!isInput(handle)) {
        ePrintf(Runtime, "Bad file mode");
        return -1;
    }
    if (pos < 1) return -1;
    return fseek(f, pos - 1, SEEK_SET) == 0 ? 0 : -1;
}

long fileSize(int handle) {
    FILE* f = openHandle(handle);
    if (!f) return -1;
    if (!isInput(handle)) {
        ePrintf(Runtime, "Bad file mode");
        return -1;
    }
    long here = ftell(f);
    if (here < 0 || fseek(f, 0, SEEK_END) != 0) return -1;
    long size = ftell(f);
    fseek(f, here, SEEK_SET);
    return size;
}

long filePosition(int handle) {
    FILE* f = openHandle(handle);
    if (!f) return -1;
    long at = ftell(f);
    return at < 0 ? -1 : at + 1;
}

// The last component of a path, also for a path written with trailing slashes.
static fs::path lastComponent(const fs::path& p) {
    fs::path q = p;
    while (q.has_relative_path() && q.filename().empty()) q = q.parent_path();
    return q.filename();
}

// Where a copy or move of source to dest lands: inside dest when it is a directory.
static fs::path landing(const fs::path& source, const fs::path& dest) {
    std::error_code ec;
    if (fs::is_directory(dest, ec)) return dest / lastComponent(source);
    return dest;
}

// True when target lies at or below the directory source.
static bool inside(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::path s = fs::weakly_canonical(fs::absolute(source, ec), ec);
    fs::path t = fs::weakly_canonical(fs::absolute(target, ec), ec);
    fs::path rel = t.lexically_relative(s);
    return !rel.empty() && *rel.begin() != "..";
}

// Copies the regular file source to target, whole or not at all (a copy
// cut short by a full disk is removed); the copy gets the source's permissions.
static bool copyFile(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return false;
    if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return false;
    FILE* in = fopen(source.c_str(), "rb");
    if (!in) return false;
    bool whole = writeWholeFile(target.c_str(), [in](FILE* out) {
        struct stat st;
        if (fstat(fileno(in), &st) == 0) fchmod(fileno(out), st.st_mode & 07777);
        char piece[65536];
        size_t n;
        while ((n = fread(piece, 1, sizeof piece, in)) > 0)
            if (fwrite(piece, 1, n, out) != n) return false;
        return !ferror(in);
    });
    fclose(in);
    return whole;
}

// Copies source to target (the final name), directories with everything
// below; what a failed copy made is removed again, and a directory that was
// already there keeps what it had.
static bool copyTree(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(source, ec);
    if (ec) return false;
    if (!fs::is_directory(st)) return copyFile(source, target);
    if (inside(source, target)) return false; // would copy itself forever
    bool made = fs::create_directory(target, source, ec);
    if (ec) return false;
    bool whole = true;
    for (fs::directory_iterator it(source, ec), end; whole && !ec && it != end; it.increment(ec)) {
        fs::path from = it->path(), to = target / from.filename();
        if (fs::is_symlink(it->symlink_status(ec))) {
            // Links are copied as links so that a loop cannot recurse without end.
            if (fs::is_symlink(fs::symlink_status(to, ec))) fs::remove(to, ec);
            fs::copy_symlink(from, to, ec);
            whole = !ec;
        } else {
            whole = copyTree(from, to);
        }
    }
    if (ec) whole = false;
    if (!whole && made) fs::remove_all(target, ec);
    return whole;
}

static bool usableNames(const char* source, const char* dest) {
    return source && dest && source[0] && dest[0];
}

int filecopy(const char* source, const char* dest) {
    if (!usableNames(source, dest)) return STATUS_NOT_STARTED;
    fs::path from(source);
    return copyTree(from, landing(from, dest)) ? 0 : STATUS_FAILED;
}

int filemove(const char* source, const char* dest) {
    if (!usableNames(source, dest)) return STATUS_NOT_STARTED;
    fs::path from(source);
    fs::path to = landing(from, dest);
    std::error_code ec;
    fs::file_status st = fs::symlink_status(from, ec);
    if (ec || !fs::exists(st)) return STATUS_FAILED;
    fs::rename(from, to, ec);
    if (!ec) return 0;
    if (ec != std::errc::cross_device_link) return STATUS_FAILED;
    // Another file system: copy, and remove the source only once the copy is whole.
    if (fs::is_directory(st)) {
        if (fs::exists(to, ec)) return STATUS_FAILED;
        if (!copyTree(from, to)) {
            fs::remove_all(to, ec);
            return STATUS_FAILED;
        }
        fs::remove_all(from, ec);
    } else {
        if (fs::is_symlink(st)) {
            fs::copy_symlink(from, to, ec);
            if (ec) return STATUS_FAILED;
        } else if (!copyTree(from, to)) {
            return STATUS_FAILED;
        }
        fs::remove(from, ec);
    }
    return ec ? STATUS_FAILED : 0;
}

int filerename(const char* source, const char* dest) { return filemove(source, dest); }

int filedelete(const char* name) { return remove(name) == 0 ? 0 : -1; }
