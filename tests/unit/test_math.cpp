/*
 * Checks the number functions at two levels: first the math:: functions called directly on tables
 * of cases, then the bas routines, which take their arguments from the value stack. The helper
 * call() links the two: it pushes the arguments, sets argCount, runs the routine and pops its
 * result, checking that the stack grew by exactly one. Many cases need Number to be wider than a
 * double, so their literals carry the L suffix. The random generator keeps its state between
 * calls, so tests that compare sequences seed it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "runtime/value.h"
#include "services/math.h"

namespace {

// NaN is unequal to everything, itself included, so results that should be NaN are tested with
// std::isnan and not with EXPECT_EQ.
const Number NaN = std::numeric_limits<Number>::quiet_NaN();
const Number Inf = std::numeric_limits<Number>::infinity();

// fix goes down, not toward zero (-2.4 gives -3), and frac is measured from there, so it is not
// negative: -2.25 gives 0.75. round sends an exact half down as well: 2.5 gives 2 and -2.5 gives
// -3. Fractions such as 2.51L - 2 are written as subtractions because the comparison is exact and
// 0.51L may differ in its last bits.
TEST(NumberOps, RoundingFamily) {
    struct Case {
        Number x;
        Number fix, frac, round;
    } cases[] = {
        {2.5L, 2, 0.5L, 2},       {-2.5L, -3, 0.5L, -3},   {2.51L, 2, 2.51L - 2, 3}, {-2.4L, -3, -2.4L + 3, -2},
        {0.9L, 0, 0.9L, 1},       {0.5L, 0, 0.5L, 0},      {1.5L, 1, 0.5L, 1},       {1.6L, 1, 1.6L - 1, 2},
        {-0.5L, -1, 0.5L, -1},    {-2.25L, -3, 0.75L, -2}, {-2.7L, -3, -2.7L + 3, -3}, {7, 7, 0, 7},
        {4503599627370496.0L, 4503599627370496.0L, 0, 4503599627370496.0L},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(math::fix(c.x), c.fix) << (double)c.x;
        EXPECT_EQ(math::frac(c.x), c.frac) << (double)c.x;
        EXPECT_EQ(math::round(c.x), c.round) << (double)c.x;
    }
}

TEST(NumberOps, FixNarrowsToADoubleFirst) {
    // Values a double cannot hold: fix gives the whole number the double
    // rounds them to, while frac and round keep the full value.
    struct Case {
        // 9007199254740993 is 2^53 + 1, halfway between two doubles. Ties go to the even one, so
        // it drops to ...992 while ...995 rises to ...996.
        Number x, fix;
    } cases[] = {
        {2.99999999999999999L, 3}, {-2.00000000000000001L, -2}, {3.0L - 1e-18L, 3},
        {9007199254740993.0L, 9007199254740992.0L}, {9007199254740995.0L, 9007199254740996.0L},
        {-9007199254740995.0L, -9007199254740996.0L},
    };
    for (const Case& c : cases) EXPECT_EQ(math::fix(c.x), c.fix) << (double)c.x;
    // Here x - fix(x) would be wrong: for 9007199254740993 it gives 1, although the number has no
    // fraction.
    const Number big[] = {9007199254740993.0L, 9007199254740995.0L, -9007199254740995.0L, 1e18L + 1};
    for (Number x : big) {
        EXPECT_EQ(math::frac(x), 0);
        EXPECT_EQ(math::round(x), x);
    }
    // fix turns this value into 3, so subtracting that would give a tiny negative fraction; frac
    // must stay in [0, 1).
    const Number below = 3.0L - 1e-18L;
    EXPECT_GE(math::frac(below), 0);
    EXPECT_LT(math::frac(below), 1);
}

// Infinities pass through fix and round, but an infinity has no fraction, so frac gives NaN. NaN
// counts as neither positive nor negative, hence sign 0.
TEST(NumberOps, NonFiniteValues) {
    EXPECT_EQ(math::fix(Inf), Inf);
    EXPECT_EQ(math::round(-Inf), -Inf);
    EXPECT_TRUE(std::isnan(math::frac(Inf)));
    EXPECT_TRUE(std::isnan(math::round(NaN)));
    EXPECT_EQ(math::sgn(NaN), 0);
    EXPECT_TRUE(std::isnan(math::abs(NaN)));
}

// 1e-4000 becomes 0 in a double, so its sign of 1 and its unchanged absolute value show that sgn
// and abs keep the full precision.
TEST(NumberOps, SignAbsMinMax) {
    struct Case {
        Number x;
        int sgn;
        Number abs;
    } cases[] = {{-3.5L, -1, 3.5L}, {0, 0, 0}, {2, 1, 2}, {-Inf, -1, Inf}, {1e-4000L, 1, 1e-4000L}};
    for (const Case& c : cases) {
        EXPECT_EQ(math::sgn(c.x), c.sgn);
        EXPECT_EQ(math::abs(c.x), c.abs);
    }
    EXPECT_EQ(math::Min(3, 3), 3);
    EXPECT_EQ(math::Min(2, 5), 2);
    EXPECT_EQ(math::Min(5, 2), 2);
    EXPECT_EQ(math::Max(2, 5), 5);
    EXPECT_EQ(math::Max(5, 2), 5);
    // Either one not a number: the second argument.
    EXPECT_TRUE(std::isnan(math::Max(4, (double)NaN)));
    EXPECT_EQ(math::Max((double)NaN, 4), 4);
    EXPECT_EQ(math::Min((double)NaN, 4), 4);
    EXPECT_TRUE(std::isnan(math::Min(4, (double)NaN)));
}

TEST(NumberOps, Bitwise) {
    struct Case {
        int32_t a, b, and_, or_, xor_;
    } cases[] = {{6, 3, 2, 7, 5}, {-1, 0, 0, -1, -1}, {INT32_MIN, -1, INT32_MIN, -1, INT32_MAX}, {0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(math::bitwiseand(c.a, c.b), c.and_);
        EXPECT_EQ(math::bitwiseor(c.a, c.b), c.or_);
        EXPECT_EQ(math::bitwisexor(c.a, c.b), c.xor_);
    }
}

// Negative numbers differ between the two: hex writes the 32-bit two's complement pattern (-3 is
// fffffffd), while bin gives an empty text. Zero is one digit in both.
TEST(NumberOps, HexAndBin) {
    struct Case {
        int32_t i;
        const char* hex;
        const char* bin;
    } cases[] = {{255, "ff", "11111111"}, {-1, "ffffffff", ""}, {0, "0", "0"}, {5, "5", "101"}, {-3, "fffffffd", ""},
                 {INT32_MAX, "7fffffff", "1111111111111111111111111111111"}, {INT32_MIN, "80000000", ""}, {1, "1", "1"}};
    for (const Case& c : cases) {
        EXPECT_EQ(math::hex(c.i), c.hex) << c.i;
        EXPECT_EQ(math::bin(c.i), c.bin) << c.i;
    }
}

// A positive limit is itself excluded (10 gives 1 to 9), a negative one reaches one past its size
// (-4 gives 1 to 5), and 0 and 1 leave just the value 1.
TEST(NumberOps, RndRanges) {
    struct Case {
        int32_t upper;
        double low, high;
    } cases[] = {{10, 1, 9}, {2, 1, 1}, {-1, 1, 2}, {0, 1, 1}, {1, 1, 1}, {-4, 1, 5}, {INT32_MIN, 1, 2147483648.0}};
    for (const Case& c : cases) {
        math::randomize(7);
        // One flag for each possible value when there are fewer than 64, so limit 10 gets 9 flags.
        // Wider ranges get a single flag, which turns the coverage check below off.
        std::vector<bool> seen((size_t)(c.high - c.low + 1 < 64 ? c.high - c.low + 1 : 1), false);
        for (int k = 0; k < 2000; k++) {
            double r = math::rnd(c.upper);
            ASSERT_GE(r, c.low) << c.upper;
            ASSERT_LE(r, c.high) << c.upper;
            ASSERT_EQ(r, std::floor(r));
            if (seen.size() > 1) seen[(size_t)(r - c.low)] = true;
        }
        for (size_t v = 0; v < seen.size() && seen.size() > 1; v++) EXPECT_TRUE(seen[v]) << c.upper << " never gave " << v + 1;
    }
}

TEST(NumberOps, SameSeedRepeatsTheSequence) {
    math::randomize(-12345);
    std::vector<double> first;
    for (int k = 0; k < 20; k++) first.push_back(math::rnd(1000));
    math::randomize(-12345);
    for (int k = 0; k < 20; k++) EXPECT_EQ(math::rnd(1000), first[(size_t)k]);
    math::randomize(99);
    bool differs = false;
    // Two seeds may agree on single draws, so one difference among the 20 is enough.
    for (int k = 0; k < 20; k++) differs |= math::rnd(1000) != first[(size_t)k];
    EXPECT_TRUE(differs) << "another seed gives another sequence";
}

// The routines through the value stack.
Number call(void (*routine)(), std::vector<Number> args) {
    // The arguments go on in written order, leaving the last on top. A routine that left one
    // behind, or gave no result, would break the count below.
    int before = tos;
    for (Number a : args) pushNumber(a);
    argCount = (int)args.size();
    routine();
    EXPECT_EQ(tos, before + 1) << "one result";
    return popNumber();
}

// basInt cuts toward zero (-2.7 gives -2) where basFix goes down to -3. Values no 32-bit integer
// can hold, and NaN, give -2147483648.
TEST(MathRoutines, OneArgument) {
    struct Case {
        void (*routine)();
        Number x, expected;
    } cases[] = {
        {basAbs, -2.5L, 2.5L},    {basSgn, -0.1L, -1},  {basInt, -2.7L, -2},  {basInt, 3e10L, -2147483648.0L},
        {basInt, NaN, -2147483648.0L}, {basFix, -2.7L, -3}, {basFrac, -2.25L, 0.75L}, {basRound, -2.5L, -3},
        {basRound, 2.5L, 2},      {basSqr, 16, 4},      {basExp, 0, 1},       {basLog, 1, 0},
        {basSin, 0, 0},           {basCos, 0, 1},       {basTan, 0, 0},       {basATan, 1, (Number)std::atan(1.0)},
        {basASin, 1, (Number)std::asin(1.0)}, {basACos, 1, 0}, {basLog, 0, -Inf},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.routine, {c.x}), c.expected) << (double)c.x;
    EXPECT_TRUE(std::isnan(call(basSqr, {-1})));
    EXPECT_TRUE(std::isnan(call(basASin, {2})));
    EXPECT_TRUE(std::isnan(call(basLog, {-1})));
    // The library functions see a double: 0.1 at extended precision is narrowed.
    EXPECT_EQ(call(basSin, {0.1L}), (Number)std::sin(0.1));
}

// Min and Max of ordinary numbers cannot reveal swapped arguments; the NaN rows can, because the
// second argument is the result. 6.9 And 3 gives 2, so the fraction is cut: rounding to 7 would
// give 3.
TEST(MathRoutines, TwoArgumentsInWrittenOrder) {
    struct Case {
        void (*routine)();
        Number a, b, expected;
    } cases[] = {
        {basMin, 2, 5, 2},          {basMin, 5, 2, 2},        {basMax, 2, 5, 5},         {basMax, 3, NaN, NaN},
        {basBitwiseAnd, 6, 3, 2},   {basBitwiseAnd, 6.9L, 3, 2}, {basBitwiseOr, 6, 3, 7}, {basBitwiseXor, -1, 0, -1},
        {basMax, NaN, 3, 3},
    };
    for (const Case& c : cases) {
        Number r = call(c.routine, {c.a, c.b});
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(r));
        else
            EXPECT_EQ(r, c.expected) << (double)c.a << " " << (double)c.b;
    }
}

TEST(MathRoutines, RndRandomizeAndTexts) {
    EXPECT_EQ(call(basRandomize, {42}), 0);
    std::vector<Number> first;
    for (int k = 0; k < 10; k++) first.push_back(call(basRnd, {100}));
    call(basRandomize, {42});
    for (int k = 0; k < 10; k++) EXPECT_EQ(call(basRnd, {100}), first[(size_t)k]);
    EXPECT_EQ(call(basRnd, {1}), 1);
    // Without an argument the result is 1 or 2, the same range as for a limit of -1.
    for (int k = 0; k < 50; k++) {
        Number r = call(basRnd, {});
        EXPECT_TRUE(r == 1 || r == 2) << (double)r;
    }
    EXPECT_EQ(call(basRandomize, {}), 0);

    pushNumber(255);
    argCount = 1;
    basHex();
    EXPECT_EQ(popText(), "ff");
    // A text argument is converted to its number. argCount is still 1 from the call above.
    pushString("-3");
    basBin();
    EXPECT_EQ(popText(), "");
    pushNumber(5.9L);
    basBin();
    EXPECT_EQ(popText(), "101");
}

} // namespace
