/*
 * Plain arithmetic, bitwise and text helpers that keep no state, except that rnd draws from the C
 * library's shared rand sequence, which both randomize functions restart.
 */
#include "services/math.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace math {

Number abs(Number x) { return x < 0 ? -x : x; }

int sgn(Number x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

Number fix(Number x) { return std::floor((double)x); }

Number frac(Number x) { return x - std::floor(x); }

Number round(Number x) {
    Number f = std::floor(x);
    return x - f > 0.5L ? f + 1 : f;
}

double Min(double a, double b) { return a < b ? a : b; }

double Max(double a, double b) { return a > b ? a : b; }

int32_t bitwiseand(int32_t a, int32_t b) { return a & b; }

int32_t bitwiseor(int32_t a, int32_t b) { return a | b; }

int32_t bitwisexor(int32_t a, int32_t b) { return a ^ b; }

double rnd(int32_t upper) {
    int64_t r = rand();
    // Widened before subtracting so the lowest int32_t cannot overflow; the remainder takes the
    // sign of r, so upper -1 gives r % -2, which is 0 or 1.
    int64_t divisor = (int64_t)upper - 1;
    if (divisor == 0) return 1;
    return (double)(r % divisor + 1);
}

void randomize(int32_t seed) { srand((unsigned)seed); }

// The clock counts whole seconds, so two calls within one second restart the same sequence.
void randomizeFromClock() { srand((unsigned)time(nullptr)); }

std::string hex(int32_t i) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%x", (unsigned)i);
    return buffer;
}

std::string bin(int32_t i) {
    if (i < 0) return "";
    if (i == 0) return "0";
    std::string bits;
    // Lowest bit first, each put in front: 6 builds 0, 10, 110.
    for (uint32_t v = (uint32_t)i; v; v >>= 1) bits.insert(bits.begin(), (char)('0' + (v & 1)));
    return bits;
}

} // namespace math
