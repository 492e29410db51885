// The number code with machine-specific fast paths gives the results of the
// plain rules: truncation toward zero with INT32_MIN for the rest, whatever
// the rounding mode, and stores that read back as the number stored. The
// build with KORVO_PORTABLE_NUMBER runs the same cases on the fallback.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/number.h"

namespace {

const Number Inf = std::numeric_limits<Number>::infinity();
const Number NaN = std::numeric_limits<Number>::quiet_NaN();

struct Truncation {
    Number n;
    int32_t expected;
};

const Truncation truncations[] = {
    {0.0L, 0},
    {-0.0L, 0},
    {0.5L, 0},
    {-0.5L, 0},
    {3.9L, 3},
    {-3.9L, -3},
    {2.5L, 2},
    {-2.5L, -2},
    {1e-300L, 0},
    {2147483647.0L, INT32_MAX},
    {2147483647.9L, INT32_MAX},
    {-2147483648.0L, INT32_MIN},
    {-2147483648.9L, INT32_MIN},
    {-2147483647.5L, -2147483647},
    {2147483648.0L, INT32_MIN},
    {-2147483649.0L, INT32_MIN},
    {4294967301.0L, INT32_MIN},
    {9223372036854775808.0L, INT32_MIN},
    {1e300L, INT32_MIN},
    {Inf, INT32_MIN},
    {-Inf, INT32_MIN},
    {NaN, INT32_MIN},
    {-NaN, INT32_MIN},
};

// The FPU rounds as its control word says; truncation must not care.
class RoundingModes : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        saved = std::fegetround();
        ASSERT_EQ(std::fesetround(GetParam()), 0);
    }
    void TearDown() override { std::fesetround(saved); }
    int saved = FE_TONEAREST;
};

TEST_P(RoundingModes, NumbersTruncateTowardZero) {
    for (const Truncation& t : truncations) {
        EXPECT_EQ(numberToInt32(t.n), t.expected) << (double)t.n;
        EXPECT_EQ(numberToInt32Slow(t.n), t.expected) << (double)t.n;
    }
}

TEST_P(RoundingModes, DoublesTruncateTowardZero) {
    for (const Truncation& t : truncations) {
        double x = (double)t.n;
        // -2147483648.9 and 2147483647.9 keep their fractions in double too.
        EXPECT_EQ(truncateToInt32(x), t.expected) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Number, RoundingModes, ::testing::Values(FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO));

TEST(Number, WholeStoresReadBackAsTheNumber) {
    const int64_t values[] = {0,
                              1,
                              -1,
                              2,
                              -3,
                              1000003,
                              INT32_MAX,
                              INT32_MIN,
                              (int64_t)1 << 53,
                              -((int64_t)1 << 53) - 1,
                              ((int64_t)1 << 62) + 1,
                              INT64_MAX,
                              INT64_MIN};
    for (int64_t k : values) {
        // Over a cell that held something else, of either sign.
        for (Number before : {-NaN, 0.75L, -std::numeric_limits<Number>::max()}) {
            Number cell = before;
            storeWholeNumber(&cell, k);
            Number expected = (Number)k;
            EXPECT_EQ(cell, expected) << k;
            EXPECT_EQ(std::signbit(cell), std::signbit(expected)) << k;
            // A usable operand, not merely one that compares equal.
            EXPECT_EQ(cell * 2 + 0.5L, expected * 2 + 0.5L) << k;
        }
    }
}

TEST(Number, ZeroStoresAPositiveZero) {
    for (Number before : {-NaN, -0.0L, -7.25L, Inf}) {
        Number cell = before;
        storeZeroNumber(&cell);
        EXPECT_EQ(cell, 0);
        EXPECT_FALSE(std::signbit(cell));
        EXPECT_EQ(1 / cell, Inf);
    }
}

// Counting loops keep their count in int64_t up to this bound: the bound,
// twice it and the whole numbers below are exact in both types.
TEST(Number, WholeExactBoundAllowsSumsOfTwo) {
    const Number w = WHOLE_EXACT;
    const int64_t k = (int64_t)w;
    EXPECT_EQ((Number)k, w);
    EXPECT_NE(w + w - 1, w + w);
    EXPECT_EQ((int64_t)(w + w - 1), 2 * k - 1);
    EXPECT_EQ((int64_t)(-w - w + 1), -2 * k + 1);
}

} // namespace
