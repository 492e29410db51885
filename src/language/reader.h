// Source reader: one stream of characters from the program and its includes.
#pragma once

// Largest source file, main or included, that is read; a larger one is
// refused with a report (a program of several megabytes is already unusual).
constexpr long SOURCE_FILE_MAX = 16L << 20;

int pushIncludeFile(const char* s, long offset);
// The member is read into memory; reports name it as zipfile:s.
int pushZipIncludeFile(const char* zipfile, const char* s, long offset);
// A text held by the caller (an editor's unsaved buffer), read under the name s.
int pushSourceText(const char* s, const char* text, long length);
void popIncludeFile();
int getChar();
void ungetChar();
void fixEol();

// Reader state the lexer and tests look at.
constexpr int LINE_BUFFER_SIZE = 1024;
constexpr int MAX_INCLUDE_DEPTH = 16;
extern char lineBuffer[LINE_BUFFER_SIZE];
extern int lineBufferPos;
extern int eofFlag;
extern int includeTos;
extern int fileNum;
extern int lineNum;
// Hand out nothing more of the current line: the next getChar reads a new one.
void dropLine();
// What is left of the current line after the last character handed out.
const char* restOfLine();
