// The number type, and all number code that depends on the machine.
// Where long double is the x87 80-bit format on x86-64, a few hot conversions
// and stores use the FPU and SSE2 directly; everywhere else, and whenever
// KORVO_PORTABLE_NUMBER is defined, plain C++ computes the same results.
// Nothing outside this header assumes the bits of a Number.
#pragma once
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>

#ifdef KORVO_DOUBLE_NUMBER
// A 64-bit double, where the 80-bit type would be computed in software.
typedef double Number;
#else
typedef long double Number;
#endif

#if !defined(KORVO_PORTABLE_NUMBER) && defined(__x86_64__) && defined(__GNUC__) && LDBL_MANT_DIG == 64 && \
    LDBL_MAX_EXP == 16384
#define KORVO_X87_NUMBER 1
#include <emmintrin.h>
#else
#define KORVO_X87_NUMBER 0
#endif

// Whole numbers up to this magnitude, and sums of two of them, are exact
// both as Numbers and as int64_t.
constexpr int NUMBER_DIGITS = std::numeric_limits<Number>::digits;
constexpr Number WHOLE_EXACT = (Number)(uint64_t{1} << (NUMBER_DIGITS - 1 < 53 ? NUMBER_DIGITS - 1 : 53));

// Truncation toward zero to 32 bits; out of range or NaN gives INT32_MIN.
inline int32_t truncateToInt32(Number n) {
    if (!(n > -2147483649.0L && n < 2147483648.0L)) return INT32_MIN;
    return (int32_t)n;
}

#ifndef KORVO_DOUBLE_NUMBER
// The same for a double.
inline int32_t truncateToInt32(double x) {
#if KORVO_X87_NUMBER
    // The SSE2 conversion gives INT32_MIN for anything out of range.
    return _mm_cvttsd_si32(_mm_set_sd(x));
#else
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return (int32_t)x;
#endif
}
#endif

// Strict conversions used wherever an operation needs an integer:
// truncation toward zero; out of range or NaN gives the minimum value.
int32_t numberToInt32Slow(Number n); // truncateToInt32, out of line
inline int32_t numberToInt32(Number n) {
#if KORVO_X87_NUMBER
    // A whole number converts exactly in any rounding mode, so the x87 store
    // (rounding as the control word says) is right whenever it gives back n.
    // Stored, loaded back and compared in one go: the integer is not moved
    // through a register and memory again on its way back.
    int32_t i;
    bool differs, unordered;
    __asm__("fistl %0\n\tfildl %0\n\tfucomip %%st(1), %%st"
            : "=m"(i), "=@ccnz"(differs), "=@ccp"(unordered)
            : "t"(n));
    if (__builtin_expect(differs | unordered, 0)) return numberToInt32Slow(n);
    return i;
#else
    return truncateToInt32(n);
#endif
}
int64_t numberToInt64(Number n);

// Whether n is a whole number of magnitude at most WHOLE_EXACT, and which
// (-0 comes back as 0: its sign is the caller's to look at).
inline bool wholeExact(Number n, int64_t* k) {
#if KORVO_X87_NUMBER
    // Rounded to a 64-bit integer (the 64-bit store pops: a copy goes) and
    // loaded back: equal only for a whole number, whatever the rounding mode;
    // NaN compares unordered, out of range gives -2^63, outside the bound.
    int64_t i;
    bool differs, unordered;
    __asm__("fld %%st(0)\n\tfistpll %0\n\tfildll %0\n\tfucomip %%st(1), %%st"
            : "=m"(i), "=@ccnz"(differs), "=@ccp"(unordered)
            : "t"(n));
    if (differs | unordered) return false;
    *k = i;
#else
    if (!(n >= -WHOLE_EXACT && n <= WHOLE_EXACT) || n != (Number)(int64_t)n) return false;
    *k = (int64_t)n;
#endif
    return *k >= -(int64_t)WHOLE_EXACT && *k <= (int64_t)WHOLE_EXACT;
}

// Store the whole number k into a cell. The FPU's store of an 80-bit number
// is slow; the same bits (the mantissa with its leading one, then the sign
// and the biased exponent) written with integer stores are not.
inline void storeWholeNumber(Number* cell, int64_t k) {
#if KORVO_X87_NUMBER
    uint64_t magnitude = k < 0 ? 0 - (uint64_t)k : (uint64_t)k;
    uint64_t mantissa = 0;
    uint16_t signExponent = 0;
    if (magnitude) {
        int shift = __builtin_clzll(magnitude);
        mantissa = magnitude << shift;
        signExponent = (uint16_t)((16383 + 63 - shift) | (k < 0 ? 0x8000 : 0));
    }
    memcpy(cell, &mantissa, sizeof mantissa);
    memcpy((char*)cell + sizeof mantissa, &signExponent, sizeof signExponent);
#else
    *cell = (Number)k;
#endif
}

// The bytes of a cell's number, read with integer loads (which, unlike the
// FPU's, do not wait on storeWholeNumber's integer stores): equal bits are
// the same number, though the same number may have other bits (-0 and 0).
struct NumberBits {
    uint64_t low = 0, high = 0;
    bool operator==(const NumberBits&) const = default;
};
inline NumberBits numberBits(const Number* cell) {
#if KORVO_X87_NUMBER
    constexpr size_t size = 10; // the rest is padding
#else
    constexpr size_t size = sizeof(Number);
#endif
    static_assert(size >= 8 && size <= 16);
    NumberBits b;
    memcpy(&b.low, cell, 8);
    memcpy(&b.high, (const char*)cell + 8, size - 8);
    return b;
}

// Store 0 into a cell; as zero bytes on the FPU, for the same reason.
inline void storeZeroNumber(Number* cell) {
#if KORVO_X87_NUMBER
    memset(cell, 0, sizeof *cell);
#else
    *cell = 0;
#endif
}
