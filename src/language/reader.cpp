// Source reader: the program and its includes as one stream of characters,
// one registered line at a time.
#include "language/reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "language/lexer.h"
#include "runtime/diagnostics.h"
#include "unzip/unzip.h"

// One open source: a file, or an archive member held in memory.
struct IncludeData {
    FILE* handle;
    char* memory;  // owned; null for a file
    long memoryLength;
    long memoryPos;
    long bytesRead;  // against SOURCE_FILE_MAX, for streams whose size is unknown
    bool started;    // its first line has been read
    int fileNum;
    int lineNum;
};

// A line longer than this reaches the lexer in pieces, each with its own line end.
static constexpr int LINE_PIECE_MAX = 1021;

static IncludeData includeStack[MAX_INCLUDE_DEPTH];
int includeTos = -1;
int fileNum = 0;
int lineNum = 0;
char lineBuffer[LINE_BUFFER_SIZE];
int lineBufferPos = -1;
int eofFlag = 0;
// Bytes in lineBuffer; kept apart from the terminator so a NUL byte in the
// source is handed out like any other character instead of cutting the line.
static int lineLength = 0;

static void tooLarge(const char* name) {
    ePrintf(Init, "Can't read %s, a source file may hold at most %ld bytes\n", name, SOURCE_FILE_MAX);
}

// The include limits; past one the include is not performed and reading goes
// on where it was.
static bool roomFor(const char* s) {
    if (includeTos >= 0) {
        includeStack[includeTos].fileNum = fileNum;
        includeStack[includeTos].lineNum = lineNum;
    }
    if (includeTos + 1 >= MAX_INCLUDE_DEPTH) {
        ePrintf(Runtime, "Can't include %s, include stack depth of %d exceeded", s, MAX_INCLUDE_DEPTH);
        return false;
    }
    if (includeCount >= MAX_INCLUDE_FILES) {
        ePrintf(Runtime, "Can't include %s, maximum number of include files is %d", s, MAX_INCLUDE_FILES);
        return false;
    }
    return true;
}

static int registerName(const char* name) {
    includeList[includeCount] = eCopyString(name);
    return includeCount++;
}

// The new source becomes the one being read.
static void pushFrame(FILE* handle, char* memory, long length, long start, int number) {
    // A new stream after the last one ended starts reading again.
    if (includeTos < 0) eofFlag = 0;
    includeTos++;
    includeStack[includeTos] = IncludeData{handle, memory, length, start, 0, false, number, 0};
    fileNum = number;
    lineNum = 0;
}

int pushIncludeFile(const char* s, long offset) {
    if (!roomFor(s)) return 0;
    int number = registerName(s);

    FILE* f = fopen(s, "rt");
    struct stat info;
    bool regular = false;
    if (f && fstat(fileno(f), &info) == 0) {
        // A directory has no lines, and a device such as /dev/zero never ends.
        if (S_ISDIR(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
            fclose(f);
            f = nullptr;
        }
        regular = S_ISREG(info.st_mode);
    }
    if (!f) {
        // The including file stays the one being read.
        ePrintf(Init, "Unable to open file %s\n", s);
        return 0;
    }
    if (regular && info.st_size - offset > SOURCE_FILE_MAX) {
        fclose(f);
        tooLarge(s);
        return 0;
    }
    if (offset != 0) fseek(f, offset, SEEK_SET);
    pushFrame(f, nullptr, 0, 0, number);
    return 1;
}

int pushZipIncludeFile(const char* zipfile, const char* s, long offset) {
    // The member is read into memory: nothing is written to disk.
    std::string name = std::string(zipfile) + ":" + s;
    if (!roomFor(name.c_str())) return 0;
    char* data = nullptr;
    long length = 0;
    int rc = load_zipped_file(zipfile, s, &data, &length, SOURCE_FILE_MAX);
    if (rc != 0) {
        if (rc == ZIP_TOO_LARGE)
            tooLarge(name.c_str());
        else
            ePrintf(Init, "Unable to open file %s\n", name.c_str());
        return 0;
    }
    int number = registerName(name.c_str());
    pushFrame(nullptr, data, length, std::clamp(offset, 0L, length), number);
    return 1;
}

int pushSourceText(const char* s, const char* text, long length) {
    if (!roomFor(s)) return 0;
    if (length > SOURCE_FILE_MAX) {
        tooLarge(s);
        return 0;
    }
    char* data = (char*)eMalloc((size_t)length + 1);
    memcpy(data, text, (size_t)length);
    pushFrame(nullptr, data, length, 0, registerName(s));
    return 1;
}

void popIncludeFile() {
    if (includeTos >= 0) {
        IncludeData& f = includeStack[includeTos];
        if (f.handle) fclose(f.handle);
        free(f.memory);
        f = IncludeData{};
        includeTos--;
    }
    eofFlag = 0;
    if (includeTos >= 0) {
        fileNum = includeStack[includeTos].fileNum;
        lineNum = includeStack[includeTos].lineNum;
        wordPos = 0;
        lineBufferPos = -1;
        lineLength = 0;
    } else {
        eofFlag = 1;
    }
}

void fixEol() {
    int len = lineLength;
    if (len <= 1) return;
    char a = lineBuffer[len - 2], b = lineBuffer[len - 1];
    if ((a == '\r' && b == '\n') || (a == '\n' && b == '\r')) {
        lineBuffer[len - 2] = '\n';
        lineLength = len - 1;
    } else if (b != '\r' && b != '\n') {
        lineBuffer[len] = '\n';
        lineLength = len + 1;
    }
    lineBuffer[lineLength] = 0;
}

static int readByte(IncludeData& f) {
    if (f.memory) return f.memoryPos < f.memoryLength ? (unsigned char)f.memory[f.memoryPos++] : EOF;
    return getc(f.handle);
}

// One line, or one piece of a long line, from the current source.
static bool readLine() {
    lineLength = 0;
    if (includeTos < 0) return false;
    IncludeData& f = includeStack[includeTos];
    if (!f.handle && !f.memory) return false;
    while (lineLength < LINE_PIECE_MAX && f.bytesRead <= SOURCE_FILE_MAX) {
        int c = readByte(f);
        if (c == EOF) break;
        if (++f.bytesRead > SOURCE_FILE_MAX) {
            // A stream, or a file that grew while it was read: it ends here.
            tooLarge(includeList[f.fileNum]);
            break;
        }
        lineBuffer[lineLength++] = (char)c;
        if (c == '\n') break;
    }
    lineBuffer[lineLength] = 0;
    // A UTF-8 byte-order mark at the start of a file is no part of its text.
    if (!f.started && lineLength >= 3 && memcmp(lineBuffer, "\xEF\xBB\xBF", 3) == 0) {
        lineLength -= 3;
        memmove(lineBuffer, lineBuffer + 3, (size_t)lineLength + 1);
        f.started = true;
        if (lineLength == 0) return readLine();
    }
    f.started = true;
    return lineLength > 0;
}

int getChar() {
    for (;;) {
        if (eofFlag) return -1;
        if (lineBufferPos + 1 < lineLength) return (unsigned char)lineBuffer[++lineBufferPos];
        lineBufferPos = -1;
        bool read = readLine();
        // A quit signal ends the run while it parses, as between statements;
        // it may also have cut the read short.
        if (__builtin_expect(quitSignal != 0, 0)) quitProgram();
        if (!read) {
            popIncludeFile();
            continue;
        }
        fixEol();
        lineNum++;
        parseLineId = eAddSourceCode(fileNum, lineNum, lineBuffer);
        // The first line of any file may be an interpreter line.
        if (lineNum == 1 && lineBuffer[0] == '#') lineLength = 0;
    }
}

void ungetChar() {
    if (lineBufferPos >= 0) lineBufferPos--;
}

void dropLine() {
    lineBufferPos = -1;
    lineLength = 0;
}

const char* restOfLine() {
    if (lineBufferPos + 1 >= lineLength) return "";
    return lineBuffer + lineBufferPos + 1;
}
