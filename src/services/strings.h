// Text operations of the basic services. Texts are byte strings; positions
// and lengths count bytes. Case and white space follow the "C" locale.
// Out-of-range positions and counts are clamped, never read or written past.
#pragma once
#include <string>
#include <string_view>
#include "runtime/value.h"

namespace strings {

// First byte (0-255), 0 for the empty text.
int asc(std::string_view string);
// One byte: v as a 16-bit integer (outside -32768..32767: -32768), low 8 bits;
// byte 0 gives "".
std::string chr(int32_t v);
// That byte (0: none).
unsigned char chrByte(int32_t v);
// source's first position bytes, target, then the rest of source.
std::string insert(std::string_view source, std::string_view target, int32_t position);
// 1-based position of find in search at or after the 1-based start; 0 if none.
int64_t instr(int32_t start, std::string_view find, std::string_view search);
// 1-based position of the last find in search beginning at or before the
// 1-based start; start 1 or less searches from the end. 0 if none.
int64_t rinstr(std::string_view search, std::string_view find, int32_t start = 0);
std::string lcase(std::string_view string);
std::string ucase(std::string_view string);
// The parts of a text are views into it.
std::string_view left(std::string_view string, int32_t pos);
std::string_view right(std::string_view string, int32_t pos);
int64_t len(std::string_view string);
std::string_view ltrim(std::string_view string);
std::string_view rtrim(std::string_view string);
std::string_view trim(std::string_view string);
// Whether a 1-based start lies inside the text (mid fails otherwise).
bool midStartValid(std::string_view string, int32_t i);
// n bytes from the 1-based i; to the end when n <= 0; "" when i is outside.
std::string_view mid(std::string_view string, int32_t i, int32_t n);
// src overwritten from the 0-based offset i by rep; the length is kept.
std::string replace(std::string_view src, std::string_view rep, int32_t i = 0);
// Occurrences of find at or after the 0-based start replaced by with; the
// scan resumes one byte after each inserted text.
std::string replacesubstr(int32_t start, std::string_view source, std::string_view find, std::string_view with);
std::string reverse(std::string_view string);
// Number of 0-based offsets from start at which sub begins (overlaps count).
int64_t tally(std::string_view src, std::string_view sub, int32_t start = 0);
// An integer as "%d".
std::string str(int32_t v);
// The number strtod reads from the start of the text (double precision).
Number val(const char* string);

// The texts that grow with a count are allocated through eMalloc (malloc'ed,
// owned by the caller), so a size beyond memory is reported as any failed
// allocation is instead of crashing.
// n blanks; one blank when n <= 0.
char* space(int32_t n);
// string repeated n times; "" when n <= 0.
char* string(int32_t n, std::string_view string);
// left followed by right; takes over left (malloc'ed) and returns it grown.
char* concat(char* left, const char* right);
// The same with both lengths known; left grows by doubling, so a text
// built by appends is copied only a bounded number of times.
char* concat(char* left, size_t leftLength, std::string_view right);

// The concatenation operator, on the value stack: pops the right operand,
// then the left one (numbers become text), pushes left followed by right.
void concatOperands();
// concatOperands when the left operand is a reference to the text in dst and
// the right one is not that text: the join is written over dst's text, which
// grows in place, and both operands are popped. False (nothing done) otherwise.
bool concatInto(Variant* dst);
// The join of the text in dst and text, written over dst's text.
void appendText(Variant* dst, std::string_view text);

} // namespace strings
