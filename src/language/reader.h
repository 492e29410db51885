// Source reader: one stream of characters from the program and its includes.
#pragma once

int pushIncludeFile(const char* s, long offset);
int pushZipIncludeFile(const char* zipfile, const char* s, long offset);
void popIncludeFile();
int getChar();
void ungetChar();
void fixEol();
