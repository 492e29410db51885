// Numbered files of the program (1 to 16) and whole-file operations.
// Every operation on a file number checks it and reports misuse itself
// (runtime errors); callers only pass values.
#pragma once
#include <cstdio>

constexpr int MAX_FILES = 16;

// File number n uses entry n - 1; the last entry is never used.
extern FILE* fileHandles[MAX_FILES + 1];
// 0 input, 1 output, 2 append, by the same index.
extern int fileMode[MAX_FILES + 1];

enum FileOpenMode { FILE_INPUT = 0, FILE_OUTPUT = 1, FILE_APPEND = 2 };

// 0 when the number is usable; otherwise reports and returns -1.
int fileCheckHandle(int handle, int mustBeOpen);
// Lowest free file number, 0 when all are open.
int fileFree();

// Open statement: mode 0 input, 1 output (truncate), 2 append. 0 or -1.
int fileOpen(const char* name, int mode, int handle);
// Close statement with a number (closing a number not open does nothing). 0 or -1.
int fileClose(int handle);
// Close statement without a number.
void fileCloseAll();

// Input # statement: the next line of an input file without its line feed,
// "" at end of file or after a reported misuse. Always a new malloc'ed text
// the caller owns (pushStringOwned takes it over).
char* fileLineInput(int handle);
// Print # statement: writes the text unchanged (each item, "\t" per comma,
// "\n" at the end are separate calls). 0 or -1.
int filePrintString(int handle, const char* text);

int fileEof(int handle);                // 1 at end of file, else 0
int fileReadByte(int handle);           // 0-255, -1 at end or on misuse
int fileWriteByte(int handle, int c);   // low 8 bits; 0 or -1
long fileSeek(int handle, long pos);    // to 1-based pos; 0 or -1
long fileSize(int handle);              // length in bytes, -1 on misuse
long filePosition(int handle);          // 1-based position of the next byte, or -1

// 0 on success, a positive number when the operation failed, -1 when it
// could not be started.
int filecopy(const char* source, const char* dest);
int filemove(const char* source, const char* dest);
int filerename(const char* source, const char* dest);
// Deletes a file or an empty directory; 0 or -1.
int filedelete(const char* name);
