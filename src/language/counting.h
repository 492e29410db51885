// The rules of a counting loop (For), shared by every way of running one.
#pragma once
#include <cmath>
#include <cstdint>

#include "runtime/number.h"

// Where a loop with a step stops: it admits a last step that accumulated
// rounding has carried just past the end.
inline Number steppedBound(Number end, Number step) {
    const Number tolerance = 0x1p-52L;
    return step > 0 ? end + tolerance : end - tolerance;
}

// Whether a loop with a step does not run at all (a bound that is not a
// number lets it run once).
inline bool steppedSkips(bool up, Number bound, Number start) { return up ? bound < start : start < bound; }

// Whether the loop goes on with its variable at n: counting up, while the
// bound is at least n, else while n is at least the bound.
inline bool countGoesOn(bool up, Number bound, Number n) { return up ? bound >= n : n >= bound; }

// A count kept as an integer while the loop runs: start, step and the last
// value are whole and exact, so adding and comparing them is exactly what
// the numbers would do, without their slow round trip through the
// variable's cell.
struct WholeCount {
    int64_t first = 0, step = 0, last = 0;

    bool set(bool up, Number start, Number by, Number limit) {
        const Number most = WHOLE_EXACT;
        if (!(std::fabs(start) <= most && std::fabs(by) <= most && by != 0 && std::fabs(limit) <= most))
            return false;
        if (start != std::trunc(start) || by != std::trunc(by)) return false;
        // The integer 0 has no sign: a start of -0 is the variable's first value as it is.
        if (start == 0 && std::signbit(start)) return false;
        first = (int64_t)start;
        step = (int64_t)by;
        last = (int64_t)(up ? std::floor(limit) : std::ceil(limit));
        return true;
    }
    // Whether the count goes on to k.
    bool goesOn(bool up, int64_t k) const { return up ? k <= last : k >= last; }
};
