// Math builtins: pop the arguments (last first), compute, push one number.
#include <cmath>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "services/math.h"

namespace {

// The library functions work in double precision.
void pushDouble(double (*f)(double)) { pushNumber(f((double)popNumber())); }

// Two 32-bit integer arguments, the second popped first.
void pushBitwise(int32_t (*op)(int32_t, int32_t)) {
    int32_t b = popInt();
    int32_t a = popInt();
    pushNumber(op(a, b));
}

// Both operands are compared as doubles, so fractions count. They are popped last first but reach
// op in written order.
void pushMinMax(double (*op)(double, double)) {
    double b = (double)popNumber();
    double a = (double)popNumber();
    pushNumber(op(a, b));
}

} // namespace

// The number goes to the math service as popped, without the cast to double that pushDouble
// applies.
void basAbs() { pushNumber(math::abs(popNumber())); }

void basSgn() { pushNumber(math::sgn(popNumber())); }

// The conversion popInt applies to an integer argument is the whole operation: 2.7 gives 2.
void basInt() { pushNumber(popInt()); }

void basFix() { pushNumber(math::fix(popNumber())); }

void basFrac() { pushNumber(math::frac(popNumber())); }

void basRound() { pushNumber(math::round(popNumber())); }

// std::sin is overloaded; the parameter type of pushDouble selects the double version. Angles are
// in radians here and in the other trigonometric builtins.
void basSin() { pushDouble(std::sin); }

void basCos() { pushDouble(std::cos); }

void basTan() { pushDouble(std::tan); }

// An argument outside -1 to 1 gives NaN, which is pushed without a report.
void basASin() { pushDouble(std::asin); }

void basACos() { pushDouble(std::acos); }

void basATan() { pushDouble(std::atan); }

void basExp() { pushDouble(std::exp); }

// Natural logarithm: 0 gives minus infinity and a negative number NaN.
void basLog() { pushDouble(std::log); }

void basSqr() { pushDouble(std::sqrt); }

void basMin() { pushMinMax(math::Min); }

void basMax() { pushMinMax(math::Max); }

void basBitwiseAnd() { pushBitwise(math::bitwiseand); }

void basBitwiseOr() { pushBitwise(math::bitwiseor); }

void basBitwiseXor() { pushBitwise(math::bitwisexor); }

// -1 stands for a missing argument, so an explicit -1 behaves the same as none.
void basRnd() { pushNumber(math::rnd(argCount == 1 ? popInt() : -1)); }

void basRandomize() {
    if (argCount == 1)
        math::randomize(popInt());
    else
        math::randomizeFromClock();
    // Seeding has no value of its own, but a builtin must leave one result on the stack.
    pushNumber(0);
}

void basHex() { pushString(math::hex(popInt()).c_str()); }

void basBin() { pushString(math::bin(popInt()).c_str()); }
