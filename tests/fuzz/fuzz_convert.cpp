// Number and text conversions and the string and math services on arbitrary
// texts, integers and numbers; besides memory faults, a broken promise of
// their headers aborts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "harness.h"
#include "runtime/value.h"
#include "services/math.h"
#include "services/strings.h"

namespace {

// A broken promise names itself before the abort libFuzzer records.
#define check(promise) \
    do { \
        if (!(promise)) { \
            fprintf(stderr, "broken promise at line %d: %s\n", __LINE__, #promise); \
            abort(); \
        } \
    } while (0)

// An empty part is found at position 0, so an empty slice passes for every whole, an empty one
// included.
bool within(std::string_view part, std::string_view whole) { return whole.find(part) != std::string_view::npos; }

struct Input {
    std::string a, b, c;
    int32_t i = 0, j = 0, k = 0;
    Number n = 0;
};

// Cuts one input into fixed fields: bytes 0 to 11 give the three integers, 12 to 19 the double,
// and the texts start at 20. An integer whose four bytes are not all there stays 0, and under 20
// bytes the number is 0 and the texts are empty. Ten bytes, for example, set i and j only.
Input split(const uint8_t* data, size_t size) {
    Input in;
    auto take32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= size) memcpy(&v, data + at, 4);
        return (int32_t)v;
    };
    in.i = take32(0);
    in.j = take32(4);
    in.k = take32(8);
    // Any double, carried to any exponent of the extended format.
    double d = 0;
    if (size >= 20) memcpy(&d, data + 12, 8);
    // The remainder keeps the sign of k, so the exponent lies in -16499..16499, enough to reach
    // infinity and zero as well as the ordinary range.
    in.n = std::ldexp((Number)d, in.k % 16500);
    // The texts: the rest, cut at NUL bytes.
    size_t at = size < 20 ? size : 20;
    std::string* parts[] = {&in.a, &in.b, &in.c};
    // The step after the inner loop skips the NUL, so the next text starts behind it: "ab", NUL,
    // "c" gives a = "ab", b = "c" and an empty c. What follows a third NUL is ignored.
    for (std::string* p : parts) {
        while (at < size && data[at]) p->push_back((char)data[at++]);
        at++;
    }
    return in;
}

void numbers(const Input& in) {
    // The product adds cases the plain values may miss: an infinite n times an i of 0 is NaN.
    const Number samples[] = {textToNumber(in.a.c_str()), in.n, (Number)in.i, in.n * in.i, strings::val(in.b.c_str())};
    for (Number n : samples) {
        char full[NUMBER_TEXT_SIZE];
        size_t length = formatNumber(full, sizeof full, n);
        check(length < sizeof full && strlen(full) == length);
        // With too little room the result must be a prefix of the full text, and the length
        // returned is what was written, not what was needed. Size 1 holds just the NUL, so l must
        // be 0.
        for (size_t size : {1, 2, 7, 31, 64}) {
            char cut[64];
            size_t l = formatNumber(cut, size, n);
            check(l < size && strlen(cut) == l && strncmp(cut, full, l) == 0);
        }
        check(numberToText(n) == full);
        char* copy = numberToString(n);
        check(strcmp(copy, full) == 0);
        free(copy);
        int32_t narrow = numberToInt32(n);
        int64_t wide = numberToInt64(n);
        // The bounds are those of the truncated value: -2147483648.5 still becomes -2147483648,
        // while 2147483648 no longer fits. NaN and whatever lies outside must give INT32_MIN.
        if (std::isnan(n) || n >= 2147483648.0L || n <= -2147483649.0L) check(narrow == INT32_MIN);
        else check(narrow == (int32_t)std::trunc(n));
        (void)wide;
        Number f = math::frac(n);
        // At the edge of precision x - fix(x) rounds up to 1 (frac(-1e-30)).
        if (std::isfinite(n)) check(f >= 0 && f <= 1);
        check(math::sgn(n) >= -1 && math::sgn(n) <= 1);
        (void)math::abs(n);
        (void)math::fix(n);
        (void)math::round(n);
        (void)math::Min((double)n, (double)in.n);
        (void)math::Max((double)n, (double)in.n);
    }
}

void texts(const Input& in) {
    const std::string& a = in.a;
    const std::string& b = in.b;
    int32_t i = in.i, j = in.j;
    int a0 = strings::asc(a);
    check(a0 >= 0 && a0 <= 255);
    check(strings::chr(i).size() <= 1);
    // No byte may be lost or added for any position, negative or past the end.
    check(strings::insert(a, b, i).size() == a.size() + b.size());
    int64_t at = strings::instr(i, b, a);
    check(at >= 0 && at <= (int64_t)a.size());
    at = strings::rinstr(a, b, j);
    check(at >= 0 && at <= (int64_t)a.size());
    check(strings::lcase(a).size() == a.size() && strings::ucase(a).size() == a.size());
    check(within(strings::left(a, i), a) && within(strings::right(a, i), a));
    check(strings::len(a) == (int64_t)a.size());
    check(within(strings::ltrim(a), a) && within(strings::rtrim(a), a) && within(strings::trim(a), a));
    (void)strings::midStartValid(a, i);
    check(within(strings::mid(a, i, j), a));
    // Overwrites within a, so the length may not change; replacesubstr below can change it and is
    // only run.
    check(strings::replace(a, b, i).size() == a.size());
    (void)strings::replacesubstr(i, a, b, in.c);
    check(strings::reverse(strings::reverse(a)) == a);
    // The bound allows one match more than a has bytes, so an empty a may still count 1.
    check(strings::tally(a, b, i) <= (int64_t)a.size() + 1);
    check(strings::str(i) == std::to_string(i));
    (void)strings::val(a.c_str());
    // Counts kept small enough to run fast; their overflow guard is tested elsewhere.
    int32_t n = j % 4096;
    char* s = strings::space(n);
    // The two builders differ for counts of 0 or less: with n = -3, space gives one character and
    // string gives none.
    check(strlen(s) == (n <= 0 ? 1u : (size_t)n));
    s = strings::concat(s, a.c_str());
    free(s);
    // Bounds the result to 65536 bytes: 4095 copies of 16 bytes (65520) are built, 4095 copies of
    // 17 (69615) are not.
    if (a.size() * (size_t)std::abs(n) <= (1u << 16)) {
        char* r = strings::string(n, a);
        check(strlen(r) == (n <= 0 ? 0 : (size_t)n * a.size()));
        free(r);
    }
}

void bits(const Input& in) {
    (void)math::bitwiseand(in.i, in.j);
    (void)math::bitwiseor(in.i, in.j);
    (void)math::bitwisexor(in.i, in.j);
    char hex[16];
    snprintf(hex, sizeof hex, "%x", (unsigned)in.i);
    // Negative numbers are written as their unsigned 32-bit pattern in lower case, so -1 must give
    // ffffffff.
    check(math::hex(in.i) == hex);
    std::string b = math::bin(in.i);
    // A non-negative int32_t has 31 value bits, hence at most 31 digits; 0 must still give a
    // digit, and a negative number gives an empty text.
    check(in.i < 0 ? b.empty() : !b.empty() && b.size() <= 31);
    math::randomize(in.j);
    double r = math::rnd(in.i);
    // The upper limit is exclusive: for 2 the result can only be 1.
    if (in.i >= 2) check(r >= 1 && r <= in.i - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in = split(data, size);
    // The callback captures nothing, since catchingExit takes a plain function pointer, and gets
    // the input through the context pointer. An exit() in one group skips the groups after it for
    // this input.
    fuzz::catchingExit(
        [](void* p) {
            const Input& in = *static_cast<Input*>(p);
            numbers(in);
            texts(in);
            bits(in);
        },
        &in);
    return 0;
}
