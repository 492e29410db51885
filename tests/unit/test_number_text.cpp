// The text form of numbers is built without printf for most of them; it
// must agree with the printf rule for every one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/value.h"

TEST(NumberText, AgreesWithPrintf) {
    auto byPrintf = [](Number n) {
        char buffer[NUMBER_TEXT_SIZE];
        double d = (double)n;
        double f = std::fabs(d) >= 4503599627370496.0 ? d : std::floor(d);
        if (!std::isnan(n) && (Number)f == n) {
            snprintf(buffer, sizeof buffer, "%.0Lf", n);
            return std::string(buffer);
        }
        snprintf(buffer, sizeof buffer, "%Lf", n);
        std::string text(buffer);
        size_t point = text.find('.');
        while (point != std::string::npos && text.size() > point + 2 && text.back() == '0') text.pop_back();
        return text;
    };
    std::vector<Number> values = {0.0078125L, 0.0234375L, -0.0078125L, 0.5e-6L, 1.5e-6L, 2.5e-6L, 0.9999995L,
                                  0.99999949999L, 9.9999995L, 123456.0000005L, 4503599627370495.5L,
                                  4503599627370496.5L, 9007199254740992.0L, 9007199254740993.0L,
                                  1152921504606846976.0L, 9223372036854775807.0L, -9223372036854775807.0L,
                                  9223372036854775808.0L, -1e-9L, 1e-300L, -0.0L, 0.0L, 1e18L, 0.1L, 0.7L};
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; i++) {
        uint64_t bits = random();
        // Magnitudes from 2^-40 to 2^66, both signs, and the halves between.
        int exponent = (int)(bits % 106) - 40;
        Number n = ldexpl((Number)(random() >> 11) / (Number)(1ULL << 53), exponent);
        if (bits & (1ULL << 40)) n = -n;
        values.push_back(n);
        values.push_back(std::floor(n * 1000000) / 1000000 + 0.5L / 1000000);
        values.push_back((Number)(int64_t)(random() >> (bits % 64)));
        // Full 64-bit significands, which double cannot hold.
        values.push_back(ldexpl((Number)random(), exponent - 64));
    }
    for (Number n : values) ASSERT_EQ(numberToText(n), byPrintf(n)) << (double)n;
}

// Texts read as numbers: short runs of digits are read without strtod, and
// must come out as strtod reads them, sign of zero included.
TEST(NumberText, ReadsAsStrtodDoes) {
    std::vector<std::string> texts = {"", "0", "-0", "+0", "7", "-7", "+7", "007", "123abc", "12 ", " 12", "1.5",
                                      "12,5", "1e3", "1E3", "2e", "0x1F", "0X1f", "00x1", "0x", "-0x10", "1x2",
                                      "999999999999999", "9999999999999999", "1234567890123456789", "+-5", "-",
                                      "+", "inf", "nan", "1.", "-.5", "5.e1", "42\x80"};
    std::mt19937_64 random(11);
    const char alphabet[] = "0123456789012345678901234567890123456789-+.eEx, a";
    for (int i = 0; i < 200000; i++) {
        std::string t;
        for (int n = (int)(random() % 20); n > 0; n--) t += alphabet[random() % (sizeof alphabet - 1)];
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        double expected = strtod(t.c_str(), nullptr);
        Number got = textToNumber(t.c_str());
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(got)) << "[" << t << "]";
            continue;
        }
        ASSERT_EQ((double)got, expected) << "[" << t << "]";
        ASSERT_EQ(std::signbit(got), std::signbit(expected)) << "[" << t << "]";
    }
}
