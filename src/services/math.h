// Number operations of the basic services: rounding, minimum and maximum, a
// pseudo-random generator, 32-bit bitwise operators, hexadecimal and binary text.
#pragma once
#include <cstdint>
#include <string>
#include "runtime/value.h"

namespace math {

Number abs(Number x);
// -1, 0 or 1; 0 for not-a-number.
int sgn(Number x);
// Largest whole number <= x narrowed to a double, as the other functions of
// this family narrow: a value a double rounds up to a whole number gives it.
Number fix(Number x);
// x - floor(x) at full precision, so in [0, 1) for finite x.
Number frac(Number x);
// Nearest whole number; a fraction of exactly .5 rounds down (2.5 -> 2, -2.5 -> -3).
Number round(Number x);
// The smaller / larger in double precision; b when equal or either is not a number.
double Min(double a, double b);
double Max(double a, double b);
int32_t bitwiseand(int32_t a, int32_t b);
int32_t bitwiseor(int32_t a, int32_t b);
int32_t bitwisexor(int32_t a, int32_t b);
// (rand() mod (upper - 1)) + 1, never negative: 1..upper-1 for upper >= 2,
// 1 or 2 for the default upper -1, 1 for upper 1 (no division by zero).
double rnd(int32_t upper = -1);
void randomize(int32_t seed);
void randomizeFromClock();
// Lower-case hexadecimal of the 32-bit pattern ("%x"): -1 gives ffffffff.
std::string hex(int32_t i);
// Binary, most significant 1 first; "0" for 0, "" for a negative number.
std::string bin(int32_t i);

} // namespace math
