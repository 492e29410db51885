/*
 * Checks the runtime's value stack: text and number conversions, the printed dump and what happens
 * when the stack is full or empty, and then a separate growable stack of integers. The value tests
 * work on shared globals. Temporaries are pushed upward from tos 0, while addGlobalToStack takes
 * cells from the high end and lowers stackMax, so a full stack means tos equals stackMax.
 * Variables are set by writing straight into their cell, and copyStackItem brings them to the top
 * for popping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/diagnostics.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"

namespace {

std::string popText() {
    // popString hands over a malloc'd buffer that the caller must free, so the text is copied into
    // r first.
    char* s = popString();
    std::string r(s);
    free(s);
    return r;
}

TEST(ValueStack, TextToNumberConversions) {
    struct Case {
        const char* text;
        Number expected;
    } cases[] = {{"12abc", 12}, {"abc", 0}, {"  -3.5e2", -350}, {"0x10", 16}, {"", 0}, {".5", 0.5}};
    // Conversion takes the longest numeric start and ignores the rest: "12abc" gives 12, while
    // "abc" has no such start and gives 0.
    for (const Case& c : cases) {
        pushString(c.text);
        EXPECT_EQ(popNumber(), c.expected) << c.text;
        EXPECT_EQ(tos, 0);
    }
}

TEST(ValueStack, VariableTextSurvivesTwoPops) {
    int cell = addGlobalToStack();
    stack[cell].datatype = DATA_STRING;
    stack[cell].value.string = eCopyString("hello");
    copyStackItem(cell);
    EXPECT_EQ(popText(), "hello");
    copyStackItem(cell);
    EXPECT_EQ(popText(), "hello");
    // Popping the pushed item must leave the variable's own text intact, whether it is popped as
    // text or, below, converted to a number.
    EXPECT_STREQ(stack[cell].value.string, "hello");
    copyStackItem(cell);
    EXPECT_EQ(popNumber(), 0);
    EXPECT_STREQ(stack[cell].value.string, "hello");
}

TEST(ValueStack, UndefinedPopsAsZeroAndEmpty) {
    int cell = addGlobalToStack();
    copyStackItem(cell);
    // A new global has no type until one is assigned, and the copy keeps that state.
    EXPECT_EQ(getStackType(tos), DATA_UNDEFINED);
    EXPECT_EQ(popNumber(), 0);
    copyStackItem(cell);
    EXPECT_EQ(popText(), "");
}

TEST(ValueStack, NumberText) {
    struct Case {
        Number n;
        const char* text;
    } cases[] = {
        {3, "3"},
        {2.5L, "2.5"},
        {-0.125L, "-0.125"},
        {1.0L / 3, "0.333333"},
        {0.0000001L, "0.0"},
        {-0.0L, "-0"},
        {1e15L, "1000000000000000"},
        {100, "100"},
        {10.5L, "10.5"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    // Whole values print without a fraction; others are rounded to six decimals and lose trailing
    // zeros. So 0.0000001 becomes 0.000000 and is trimmed to "0.0", keeping one digit after the
    // point.
    for (const Case& c : cases) EXPECT_EQ(numberToText(c.n), c.text);
    // Beyond double's exact integers the %Lf form with its .0 tail is used.
    EXPECT_EQ(numberToText(9007199254740993.0L), "9007199254740993.0");
}

TEST(ValueStack, VeryLongNumbersAreWrittenInFull) {
    // 2^140 is a power of two and so exact in double, which is why it has no ".0" tail.
    EXPECT_EQ(numberToText(ldexpl(1, 140)), "1393796574908163946345982392040522594123776");
    // Not exact in double precision, so the fractional form with its tail.
    std::string huge = numberToText(1e4000L);
    EXPECT_GT(huge.size(), 4000u);
    EXPECT_EQ(huge.substr(huge.size() - 2), ".0");
    char small[8];
    // The result counts the characters stored, not those needed: nine digits in 8 bytes leave
    // seven and the terminator.
    EXPECT_EQ(formatNumber(small, sizeof small, 123456789), 7u);
    EXPECT_STREQ(small, "1234567");
    // A short buffer holds the text form, or its start: the zeros that
    // trimming removes never take its room.
    struct {
        Number n;
        size_t size;
        const char* text;
    } cut[] = {{12.5, 8, "12.5"}, {12.5, 4, "12."}, {-246.25, 7, "-246.2"}, {0.5, 2, "0"}, {3, 1, ""}};
    // For example, -246.25 in 7 bytes keeps six characters, "-246.2", and a size of 1 has room for
    // the terminator alone.
    for (const auto& c : cut) {
        EXPECT_EQ(formatNumber(small, c.size, c.n), strlen(c.text)) << c.size;
        EXPECT_STREQ(small, c.text);
    }
}

TEST(ValueStack, PrintStackFormat) {
    int cell = addGlobalToStack();
    stack[cell].datatype = DATA_STRING;
    stack[cell].value.string = eCopyString("hello");
    pushNumber(5);
    copyStackItem(cell);
    testing::internal::CaptureStdout();
    printStack();
    fflush(stdout);
    // Cell 0 is the base below the first push, so the two pushes land in cells 1 and 2. The global
    // lies beyond tos and is not listed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(0)->undefined [LOCALS](1)-> 5.000000 (2)->*hello [TOS]\n");
}

TEST(ValueStack, IntegerConversionsUseTheIndefiniteValue) {
    // Fractions are cut toward zero. NaN and values out of range give the type's minimum:
    // 2147483647 still fits, one more gives INT32_MIN.
    EXPECT_EQ(numberToInt32(3.9L), 3);
    EXPECT_EQ(numberToInt32(-3.9L), -3);
    EXPECT_EQ(numberToInt32(2147483647.0L), 2147483647);
    EXPECT_EQ(numberToInt32(2147483648.0L), INT32_MIN);
    EXPECT_EQ(numberToInt32(-2147483649.0L), INT32_MIN);
    EXPECT_EQ(numberToInt32(NAN), INT32_MIN);
    EXPECT_EQ(numberToInt64(1e19L), INT64_MIN);
    EXPECT_EQ(numberToInt64(-5.5L), -5);
}

// Fixture for tests that provoke runtime reports. SetUp runs before each test body, so nodebug is
// already 1 when the first report is raised.
class ValueStackReports : public testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        nodebug = 1;
    }
};

TEST_F(ValueStackReports, OverflowNeverTouchesGlobals) {
    int cell = addGlobalToStack();
    stack[cell].datatype = DATA_NUMBER;
    stack[cell].value.number = 42;
    testing::internal::CaptureStderr();
    // Ten pushes more than there are cells overflow the stack however many of them globals have
    // taken.
    for (int i = 0; i < STACK_CELLS + 10; i++) pushNumber(i);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("pushNumber: stack overflow"), std::string::npos);
    EXPECT_EQ(tos, stackMax);
    EXPECT_EQ(stack[cell].value.number, 42);
    while (tos > 0) dropTos();
}

// Each way a text is pushed reports a full stack under its own name and
// reuses the top cell, releasing what it held.
TEST_F(ValueStackReports, TextPushesOnAFullStack) {
    int cell = addGlobalToStack();
    stack[cell].datatype = DATA_NUMBER;
    stack[cell].value.number = 42;
    // The expected text carries the reporting name, which for both pushStringOwned forms is
    // PushString.
    struct Case {
        const char* message;
        void (*push)();
    } cases[] = {
        {"PushString: stack overflow", [] { pushString("ab"); }},
        {"pushStringCopy: stack overflow", [] { pushStringCopy("ab"); }},
        {"PushString: stack overflow", [] { pushStringOwned(eCopyString("ab")); }},
        {"PushString: stack overflow", [] { pushStringOwned(eCopyString("ab"), 2); }},
    };
    // Each round ends by popping one cell, so the stack is filled up again before the next push.
    for (const Case& c : cases) {
        while (tos < stackMax) pushString("filler");
        testing::internal::CaptureStderr();
        c.push();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.message;
        EXPECT_EQ(tos, stackMax);
        EXPECT_EQ(getStackType(tos), DATA_STRING);
        EXPECT_EQ(textLength(&stack[tos]), 2u);
        EXPECT_EQ(popText(), "ab");
        EXPECT_EQ(stack[cell].value.number, 42);
    }
    while (tos > 0) dropTos();
}

TEST_F(ValueStackReports, UnderflowReportsAndGivesNeutralValues) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(popNumber(), 0);
    // Even on underflow the empty text is a buffer that the caller frees.
    char* s = popString();
    EXPECT_STREQ(s, "");
    free(s);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("popNumber: stack underflow"), std::string::npos);
    EXPECT_NE(err.find("PopString: stack underflow"), std::string::npos);
    EXPECT_EQ(tos, 0);
}

TEST_F(ValueStackReports, GlobalsRunningIntoTemporariesAreRefused) {
    for (int i = 0; i < 100; i++) pushNumber(i);
    testing::internal::CaptureStderr();
    int last = 0;
    while (stackMax > tos + 1) last = addGlobalToStack();
    EXPECT_GT(last, tos);
    // The loop stopped with stackMax one above tos, so another global would leave no gap. The
    // refused call still returns a valid index, the last cell, and stackMax stays above tos.
    int refused = addGlobalToStack();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("addGlobalToStack: out of stack space"), std::string::npos);
    EXPECT_EQ(refused, STACK_CELLS - 1);
    EXPECT_GT(stackMax, tos);
}

TEST_F(ValueStackReports, IntegerStack) {
    Stack* s = newStack(2);
    EXPECT_TRUE(isEmptyStack(s));
    pushStack(s, 7);
    dupStack(s);
    // Here tos is the index of the top entry, so two entries give 1.
    EXPECT_EQ(s->tos, 1);
    // Past its first size the stack grows, by push and by dup alike.
    testing::internal::CaptureStderr();
    pushStack(s, 9);
    dupStack(s);
    for (int i = 0; i < 1000; i++) pushStack(s, i);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    // Four entries and 1000 more make 1004, so the top index is 1003.
    EXPECT_EQ(s->tos, 1003);
    for (int i = 999; i >= 0; i--) ASSERT_EQ(popStack(s), i);
    EXPECT_EQ(popStack(s), 9);
    incrStack(s, 3);
    EXPECT_EQ(peekStack(s), 12);
    EXPECT_TRUE(inStack(s, 7));
    EXPECT_FALSE(inStack(s, 999));
    // The stack holds 7, 7, 12 at this point; the swap makes it 7, 12, 7.
    swapStack(s);
    EXPECT_EQ(popStack(s), 7);
    EXPECT_EQ(popStack(s), 12);
    EXPECT_EQ(popStack(s), 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(popStack(s), 0);
    swapStack(s);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("popStack: underflow"), std::string::npos);
    EXPECT_NE(err.find("swapStack: stack underflow"), std::string::npos);
    freeStack(s);
}

} // namespace
