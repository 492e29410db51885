// The number operators' rules, shared by every way of evaluating them.
#pragma once
#include <cmath>
#include <cstdint>

#include "language/eval.h"
#include "language/nodes.h"
#include "runtime/number.h"
#include "runtime/value.h"

// fmod of doubles; whole numbers take the exact integer remainder instead of
// the library's slow general path (same result, sign of x, -0 kept).
inline double modulo(double x, double y) {
    if (plainEvaluation) return std::fmod(x, y);
    // Within 32 bits the division is much quicker. The truncating conversion
    // gives INT32_MIN for anything out of range, which then fails to convert
    // back (or is INT32_MIN itself, a whole number in range).
    int32_t ix = truncateToInt32(x), iy = truncateToInt32(y);
    if (ix == x && iy == y && iy != 0) {
        // INT32_MIN % -1 traps; any number mod -1 is 0.
        int32_t r = iy == -1 ? 0 : ix % iy;
        return r == 0 ? std::copysign(0.0, x) : (double)r;
    }
    const double exact = 9007199254740992.0;
    if (std::fabs(x) < exact && std::fabs(y) < exact && y != 0) {
        int64_t ix = (int64_t)x, iy = (int64_t)y;
        if (ix == x && iy == y) {
            int64_t r = ix % iy;
            return r == 0 ? std::copysign(0.0, x) : (double)r;
        }
    }
    return std::fmod(x, y);
}

// The two-operand number operators other than +; a division by zero is
// reported by the caller.
inline Number arith(int op, Number a, Number b) {
    switch (op) {
    case OpAdd:
        return a + b;
    case OpSub:
        return a - b;
    case OpMul:
        return a * b;
    case OpDiv:
        return a / b;
    case OpIDiv: {
        double q = (double)(a / b);
        return std::fabs(q) >= 4503599627370496.0 ? q : std::floor(q);
    }
    case OpMod:
        return modulo((double)a, (double)b);
    case OpPower:
        return std::pow((double)a, (double)b);
    case OpOrBits:
        return numberToInt32(a) | numberToInt32(b);
    case OpXor:
        return (Number)(numberToInt64(a) ^ numberToInt64(b));
    case OpShl:
        return (Number)(int64_t)((uint64_t)numberToInt64(a) << (numberToInt64(b) & 63));
    case OpShr:
        return (Number)(numberToInt64(a) >> (numberToInt64(b) & 63));
    }
    return 0;
}

// A comparison of two numbers, 1 or 0; -1 for a code outside 1 to 6.
inline int compare(int op, Number a, Number b) {
    switch (op) {
    case EQ: return a == b;
    case NE: return a != b;
    case GT: return a > b;
    case LT: return a < b;
    case GE: return a >= b;
    case LE: return a <= b;
    }
    return -1;
}

