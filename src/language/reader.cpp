// Source reader: the program and its includes as one stream of characters,
// one registered line at a time.
#include "language/reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "language/lexer.h"
#include "runtime/diagnostics.h"
#include "unzip/unzip.h"

struct IncludeData {
    FILE* handle;
    int fileNum;
    int lineNum;
};

// A line longer than this reaches the lexer in pieces, each with its own line end.
static constexpr int LINE_PIECE_MAX = 1021;

static IncludeData includeStack[MAX_INCLUDE_DEPTH];
int includeTos = -1;
static FILE* inFile = nullptr;
int fileNum = 0;
int lineNum = 0;
char lineBuffer[LINE_BUFFER_SIZE];
int lineBufferPos = -1;
int eofFlag = 0;
// Bytes in lineBuffer; kept apart from the terminator so a NUL byte in the
// source is handed out like any other character instead of cutting the line.
static int lineLength = 0;

int pushIncludeFile(const char* s, long offset) {
    if (includeTos >= 0) {
        includeStack[includeTos].fileNum = fileNum;
        includeStack[includeTos].lineNum = lineNum;
    }
    // Past a limit the include is not performed; reading goes on where it was.
    if (includeTos + 1 >= MAX_INCLUDE_DEPTH) {
        ePrintf(Runtime, "Can't include %s, include stack depth of %d exceeded", s, MAX_INCLUDE_DEPTH);
        return 0;
    }
    if (includeCount >= MAX_INCLUDE_FILES) {
        ePrintf(Runtime, "Can't include %s, maximum number of include files is %d", s, MAX_INCLUDE_FILES);
        return 0;
    }
    includeList[includeCount] = eCopyString(s);
    int number = includeCount++;

    FILE* f = fopen(s, "rt");
    struct stat info;
    // A directory has no lines, and a device such as /dev/zero never ends.
    if (f && fstat(fileno(f), &info) == 0 &&
        (S_ISDIR(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
        fclose(f);
        f = nullptr;
    }
    if (!f) {
        // The including file stays the one being read.
        ePrintf(Init, "Unable to open file %s\n", s);
        return 0;
    }
    if (offset != 0) fseek(f, offset, SEEK_SET);
    // A new stream after the last one ended starts reading again.
    if (includeTos < 0) eofFlag = 0;
    includeTos++;
    inFile = f;
    fileNum = number;
    lineNum = 0;
    includeStack[includeTos].handle = inFile;
    includeStack[includeTos].fileNum = fileNum;
    includeStack[includeTos].lineNum = 0;
    return 1;
}

int pushZipIncludeFile(const char* zipfile, const char* s, long offset) {
    // The member is extracted into a fresh private directory, never under a
    // name another user could predict or plant.
    const char* base = getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::string dirTemplate = std::string(base) + "/korvo-XXXXXX";
    char* dir = mkdtemp(dirTemplate.data());
    if (!dir) {
        ePrintf(Runtime, "Can't include %s, no temporary directory in %s:", s, base);
        return 0;
    }
    if (file_unzip(zipfile, s, dir) != 0) {
        rmdir(dir);
        return 0;
    }
    std::string path = std::string(dir) + "/" + s;
    int pushed = pushIncludeFile(path.c_str(), offset);
    // The open handle stays readable after the name is gone.
    remove(path.c_str());
    rmdir(dir);
    return pushed;
}

void popIncludeFile() {
    if (inFile) fclose(inFile);
    inFile = nullptr;
    eofFlag = 0;
    if (includeTos >= 0) includeTos--;
    if (includeTos >= 0) {
        fileNum = includeStack[includeTos].fileNum;
        lineNum = includeStack[includeTos].lineNum;
        inFile = includeStack[includeTos].handle;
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

// One line, or one piece of a long line, from the current file.
static bool readLine() {
    lineLength = 0;
    if (!inFile) return false;
    int c = 0;
    while (lineLength < LINE_PIECE_MAX && (c = getc(inFile)) != EOF) {
        lineBuffer[lineLength++] = (char)c;
        if (c == '\n') break;
    }
    lineBuffer[lineLength] = 0;
    return lineLength > 0;
}

int getChar() {
    for (;;) {
        if (eofFlag) return -1;
        if (lineBufferPos + 1 < lineLength) return (unsigned char)lineBuffer[++lineBufferPos];
        lineBufferPos = -1;
        if (!readLine()) {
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
