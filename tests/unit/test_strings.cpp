/*
 * Checks the text operations at two levels, first as plain functions in the strings namespace and
 * then as routines that take their operands from the value stack. The plain tests run tables of
 * inputs, with limits such as INT32_MIN among them. The stack tests share the globals tos, stack
 * and argCount, so their fixture notes the stack height before a test and compares it afterwards.
 * Its helper pushes arguments, sets argCount, runs the routine and pops the single result. Tests
 * that need fractions, references or hand-made cells do those steps themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "runtime/diagnostics.h"
#include "runtime/value.h"
#include "services/strings.h"
#include "temp_dir_fixture.h"

namespace {

// Copies the text before releasing it, so the result outlives the buffer. The pointer must be
// non-null and come from the malloc family, because it ends in free.
std::string owned(char* s) {
    std::string r(s);
    free(s);
    return r;
}

// The count is clamped at both ends: 9 characters of a 5-character text give the whole text, and
// zero or a negative count gives an empty one. The INT32 limits catch arithmetic on the count that
// would overflow.
TEST(TextOps, LeftAndRight) {
    struct Case {
        int n;
        const char* left;
        const char* right;
    } cases[] = {{5, "hello", "hello"}, {9, "hello", "hello"}, {0, "", ""}, {-1, "", ""},
                 {2, "he", "lo"},       {INT32_MIN, "", ""}, {INT32_MAX, "hello", "hello"}};
    for (const Case& c : cases) {
        EXPECT_EQ(strings::left("hello", c.n), c.left) << c.n;
        EXPECT_EQ(strings::right("hello", c.n), c.right) << c.n;
    }
    EXPECT_EQ(strings::left("", 3), "");
    EXPECT_EQ(strings::right("", 3), "");
}

// Positions count from 1, so start 5 of "hello" is its last valid one and 6 is already outside. A
// count of zero or less means the rest of the text: start 2 with count -3 gives "ello". An invalid
// start yields an empty text from mid, and midStartValid is what tells that apart from a real
// result. An empty text has no valid start.
TEST(TextOps, Mid) {
    struct Case {
        const char* text;
        int start, count;
        bool valid;
        const char* expected;
    } cases[] = {
        {"hello", 2, 0, true, "ello"},   {"hello", 2, -3, true, "ello"}, {"hello", 2, 2, true, "el"},
        {"hello", 1, 99, true, "hello"}, {"hello", 5, 1, true, "o"},     {"hello", 6, 1, false, ""},
        {"hello", 0, 2, false, ""},      {"hello", -4, 2, false, ""},    {"", 1, 1, false, ""},
        {"hello", INT32_MIN, 0, false, ""}, {"hello", INT32_MAX, 0, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strings::midStartValid(c.text, c.start), c.valid) << c.text << " " << c.start;
        EXPECT_EQ(strings::mid(c.text, c.start, c.count), c.expected) << c.text << " " << c.start;
    }
}

// Both the start and the result count from 1, and 0 means not found. A start below 1 acts as 1. A
// match may begin at the start itself, but an earlier one is skipped: from 5, "lo" in "hello
// hello" is found at 10, not at 4. An empty text to find gives 0.
TEST(TextOps, Instr) {
    struct Case {
        int start;
        const char* find;
        const char* search;
        int expected;
    } cases[] = {
        {1, "lo", "hello hello", 4},  {0, "lo", "hello hello", 4},   {-5, "lo", "hello hello", 4},
        {5, "lo", "hello hello", 10}, {11, "lo", "hello hello", 0},  {12, "o", "hello hello", 0},
        {1, "", "hello", 0},          {1, "h", "", 0},               {1, "hello!", "hello", 0},
        {INT32_MIN, "e", "hello", 2}, {INT32_MAX, "e", "hello", 0},  {3, "ll", "hello", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings::instr(c.start, c.find, c.search), c.expected) << c.start << " " << c.find;
}

// Here the start is the last position at which a match may begin: in "abcabc", "bc" stands at 2
// and 5, so start 4 gives 2 and start 5 gives 5. A start of 1 or less searches the whole text from
// its end, which is why start 1 gives 5 rather than 0. Overlapping matches count, so "aa" in "aaa"
// is found at 2.
TEST(TextOps, Rinstr) {
    struct Case {
        const char* search;
        const char* find;
        int start;
        int expected;
    } cases[] = {
        {"abcabc", "bc", 0, 5},  {"abcabc", "bc", 1, 5},  {"abcabc", "bc", -9, 5},
        {"abcabc", "bc", 4, 2},  {"abcabc", "bc", 5, 5},  {"abcabc", "bc", 2, 2},
        {"abcabc", "bc", 7, 5},  {"abcabc", "bc", 500, 5}, {"abcabc", "c", INT32_MAX, 6},
        {"abcabc", "x", 0, 0},   {"abcabc", "", 0, 0},    {"", "a", 3, 0},
        {"abcabc", "abcabcd", 0, 0}, {"aaa", "aa", 0, 2}, {"abc", "a", INT32_MIN, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings::rinstr(c.search, c.find, c.start), c.expected)
            << c.search << " " << c.find << " " << c.start;
}

// The position is the number of characters left in front of the inserted text, clamped to the
// range from 0 to the length. Position 1 therefore splits "abc" after its "a".
TEST(TextOps, InsertClampsThePosition) {
    struct Case {
        int position;
        const char* expected;
    } cases[] = {{0, "XYabc"},  {1, "aXYbc"}, {3, "abcXY"},       {4, "abcXY"},
                 {-2, "XYabc"}, {INT32_MAX, "abcXY"}, {INT32_MIN, "XYabc"}};
    for (const Case& c : cases) EXPECT_EQ(strings::insert("abc", "XY", c.position), c.expected) << c.position;
    EXPECT_EQ(strings::insert("", "XY", 5), "XY");
}

// The offset counts from 0 and the new text overwrites what is there. Whatever would run past the
// end is cut: "XYZ" at offset 4 of "abcdef" has room for "XY" only. A negative offset acts as 0.
TEST(TextOps, ReplaceKeepsTheLength) {
    struct Case {
        const char* src;
        const char* rep;
        int offset;
        const char* expected;
    } cases[] = {
        {"abcdef", "XYZ", 4, "abcdXY"}, {"abcdef", "XYZ", 0, "XYZdef"},  {"abcdef", "XYZ", -3, "XYZdef"},
        {"abcdef", "XYZ", 6, "abcdef"}, {"abcdef", "XYZ", 99, "abcdef"}, {"ab", "XYZ", 0, "XY"},
        {"", "XYZ", 0, ""},             {"abc", "", 1, "abc"},           {"abcdef", "X", INT32_MAX, "abcdef"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings::replace(c.src, c.rep, c.offset), c.expected) << c.src << " " << c.offset;
}

// The start counts from 0. After a replacement the search goes on one character beyond the
// inserted text, so that character is not examined. In "aaaa" the first "a" becomes "b", index 1
// is passed over, index 2 is replaced, and the result is "baba". An empty text to find matches at
// the position reached, but not at the end, so "abc" becomes "-a-b-c" with nothing appended.
TEST(TextOps, ReplaceSubstrResumesAfterTheInsertedText) {
    struct Case {
        int start;
        const char* source;
        const char* find;
        const char* with;
        const char* expected;
    } cases[] = {
        {0, "a-b-c", "-", "+", "a+b+c"},  {0, "aaaa", "a", "b", "baba"},    {2, "aaaa", "a", "b", "aaba"},
        {-7, "a-b", "-", "--", "a--b"},   {0, "abc", "", "-", "-a-b-c"},   {1, "abc", "", "-", "a-b-c"},
        {0, "", "", "-", ""},             {0, "abab", "ab", "", "ab"},      {0, "xaax", "a", "bb", "xbbax"},
        {9, "aaa", "a", "b", "aaa"},      {0, "abc", "abcd", "x", "abc"},   {0, "hello", "lo", "p", "help"},
        {INT32_MAX, "aa", "a", "b", "aa"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings::replacesubstr(c.start, c.source, c.find, c.with), c.expected)
            << c.source << " " << c.find << " " << c.start;
}

// The scan moves on by one character after a match, so "aa" is counted twice in "aaa". An empty
// text counts once for each character left: 3 from offset 0, 2 from offset 1. Offsets start at 0,
// and negative ones act as 0.
TEST(TextOps, TallyCountsOverlaps) {
    struct Case {
        const char* src;
        const char* sub;
        int start;
        int expected;
    } cases[] = {{"aaa", "aa", 0, 2}, {"aaa", "aa", 1, 1}, {"aaa", "aa", 2, 0}, {"aaa", "", 0, 3},
                 {"aaa", "", 1, 2},   {"aaa", "a", -4, 3}, {"", "a", 0, 0},     {"abcabc", "bc", 0, 2},
                 {"aaa", "a", INT32_MAX, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(strings::tally(c.src, c.sub, c.start), c.expected) << c.src << " " << c.sub << " " << c.start;
}

// Space, tab, line feed, vertical tab, form feed and carriage return are stripped from the ends.
// The space inside "ab c" must survive, and a text of blanks alone becomes empty.
TEST(TextOps, TrimsUseTheSixBlankBytesOnly) {
    const std::string padded = " \t\n\v\f\rab c\r\f\v\n\t ";
    EXPECT_EQ(strings::ltrim(padded), "ab c\r\f\v\n\t ");
    EXPECT_EQ(strings::rtrim(padded), " \t\n\v\f\rab c");
    EXPECT_EQ(strings::trim(padded), "ab c");
    EXPECT_EQ(strings::trim("x"), "x");
    EXPECT_EQ(strings::trim("    "), "");
    EXPECT_EQ(strings::ltrim(""), "");
    // Bytes above 127 are never white space (0xA0 is a blank in Latin-1).
    EXPECT_EQ(strings::trim("\xA0x\x85"), "\xA0x\x85");
}

// The characters @, [, ` and { sit directly beside the ranges A-Z and a-z, so a range check that
// is off by one shows up here. The high bytes must pass through whatever the locale.
TEST(TextOps, CaseChangesAsciiLettersOnly) {
    EXPECT_EQ(strings::lcase("AbZ@[`{9\xC4"), "abz@[`{9\xC4");
    EXPECT_EQ(strings::ucase("aBz@[`{9\xE4"), "ABZ@[`{9\xE4");
}

// Values wrap to their low byte: 321 - 256 and -191 + 256 are both 65, "A". A low byte of 0 gives
// an empty text. The 100000 case shows that wrapping has a limit, since its low byte is 160 and
// the result is still empty.
TEST(TextOps, ChrAndAsc) {
    struct Case {
        int32_t v;
        const char* expected;
    } cases[] = {{65, "A"},  {321, "A"},    {256, ""},       {0, ""},     {-191, "A"},
                 {255, "\xFF"}, {32767, "\xFF"}, {32768, ""}, {-32768, ""}, {INT32_MIN, ""},
                 {100000, ""}};
    for (const Case& c : cases) EXPECT_EQ(strings::chr(c.v), c.expected) << c.v;
    EXPECT_EQ(strings::asc(""), 0);
    EXPECT_EQ(strings::asc("A"), 65);
    // The first byte is read as unsigned. A signed char would turn 0xE9 into -23 instead of 233.
    EXPECT_EQ(strings::asc("\xE9t\xE9"), 233);
}

TEST(TextOps, SpaceStringAndConcat) {
    EXPECT_EQ(owned(strings::space(3)), "   ");
    // A count below 1 still gives one space, unlike string, where such a count gives an empty
    // text.
    EXPECT_EQ(owned(strings::space(0)), " ");
    EXPECT_EQ(owned(strings::space(-5)), " ");
    EXPECT_EQ(owned(strings::string(3, "ab")), "ababab");
    EXPECT_EQ(owned(strings::string(0, "ab")), "");
    EXPECT_EQ(owned(strings::string(-2, "ab")), "");
    EXPECT_EQ(owned(strings::string(1000, "")), "");
    EXPECT_EQ(owned(strings::string(100000, "xyz")).size(), 300000u);
    // The left operand is passed as a fresh heap copy and only the result is freed here, so concat
    // must not be given a literal on that side.
    EXPECT_EQ(owned(strings::concat(eCopyString("ab"), "cd")), "abcd");
    EXPECT_EQ(owned(strings::concat(eCopyString(""), "")), "");
}

// val skips leading blanks, reads the longest numeric beginning and ignores the rest: "-2.5e1x" is
// -25. Text without a number gives 0. INT32_MIN is tried with str because its negation does not
// fit an int.
TEST(TextOps, ValStrReverseLen) {
    struct Case {
        const char* text;
        Number expected;
    } cases[] = {{"  12abc", 12}, {"0x1F", 31}, {"abc", 0}, {"", 0}, {"-2.5e1x", -25}, {"+.5", 0.5}};
    for (const Case& c : cases) EXPECT_EQ(strings::val(c.text), c.expected) << c.text;
    EXPECT_EQ(strings::str(-42), "-42");
    EXPECT_EQ(strings::str(INT32_MIN), "-2147483648");
    EXPECT_EQ(strings::reverse("abc"), "cba");
    EXPECT_EQ(strings::reverse(""), "");
    EXPECT_EQ(strings::len("abc"), 3);
    EXPECT_EQ(strings::len(""), 0);
}

// The routines, through the value stack as the evaluator calls them.
class StringRoutines : public testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        nodebug = 1;
        error_type = 0;
        // The height is noted rather than taken to be 0, so TearDown tests balance and not an
        // absolute position.
        base = tos;
    }
    void TearDown() override { EXPECT_EQ(tos, base) << "the stack must be balanced"; }
    // Push the arguments, call the routine, return its one result as text.
    std::string call(void (*routine)(), const std::vector<std::string>& texts, const std::vector<int>& numbers = {},
                     bool numbersFirst = false) {
        // With numbersFirst the numbers go below the texts, otherwise on top of them. The order
        // matters because the routines tell their operands apart by position.
        int before = tos;
        if (numbersFirst)
            for (int n : numbers) pushNumber(n);
        for (const std::string& t : texts) pushString(t.c_str());
        if (!numbersFirst)
            for (int n : numbers) pushNumber(n);
        // Routines with an optional operand have this count to go by, so it must match exactly
        // what was pushed.
        argCount = tos - before;
        routine();
        EXPECT_EQ(tos, before + 1) << "one result";
        return popText();
    }
    int base = 0;
};

// The pairs differ in one extra number pushed first, and argCount rises with it. Without it
// basInstr finds "lo" at 4; with 5 it finds the one at 10.
TEST_F(StringRoutines, OptionalStartIsTheFirstArgument) {
    EXPECT_EQ(call(basInstr, {"hello hello", "lo"}), "4");
    EXPECT_EQ(call(basInstr, {"hello hello", "lo"}, {5}, true), "10");
    EXPECT_EQ(call(basRInstr, {"abcabc", "bc"}), "5");
    EXPECT_EQ(call(basRInstr, {"abcabc", "bc"}, {4}, true), "2");
    EXPECT_EQ(call(basReplace, {"abcdef", "XYZ"}), "XYZdef");
    EXPECT_EQ(call(basReplace, {"abcdef", "XYZ"}, {4}, true), "abcdXY");
    EXPECT_EQ(call(basReplaceSubStr, {"aaaa", "a", "b"}), "baba");
    EXPECT_EQ(call(basReplaceSubStr, {"aaaa", "a", "b"}, {2}, true), "aaba");
    EXPECT_EQ(call(basTally, {"aaa", "aa"}), "2");
    EXPECT_EQ(call(basTally, {"aaa", "aa"}, {1}, true), "1");
}

// In basInsert, basLeft and basRight the number follows the text, while basString takes its count
// first. Swapping the pushes would hand a routine the wrong type.
TEST_F(StringRoutines, ArgumentOrderOfTheFixedForms) {
    EXPECT_EQ(call(basInsert, {"abc", "XY"}, {1}), "aXYbc");
    EXPECT_EQ(call(basLeft, {"hello"}, {2}), "he");
    EXPECT_EQ(call(basRight, {"hello"}, {2}), "lo");
    EXPECT_EQ(call(basString, {"ab"}, {3}, true), "ababab");
    EXPECT_EQ(call(basSpace, {}, {2}), "  ");
    EXPECT_EQ(call(basChr, {}, {321}), "A");
    EXPECT_EQ(call(basAsc, {"a"}), "97");
    EXPECT_EQ(call(basLen, {"abc"}), "3");
    EXPECT_EQ(call(basVal, {"0x1F"}), "31");
    EXPECT_EQ(call(basReverse, {"abc"}), "cba");
    EXPECT_EQ(call(basUCase, {"abc"}), "ABC");
    EXPECT_EQ(call(basLCase, {"ABC"}), "abc");
    EXPECT_EQ(call(basTrim, {" a "}), "a");
    EXPECT_EQ(call(basLTrim, {" a "}), "a ");
    EXPECT_EQ(call(basRTrim, {" a "}), " a");
    EXPECT_EQ(call(strings::concatOperands, {"ab", "cd"}), "abcd");
}

TEST_F(StringRoutines, StrOfNumbersAndTexts) {
    struct Case {
        Number n;
        const char* text;
    } cases[] = {{3, "3"}, {2.5L, "2.5"}, {-0.125L, "-0.125"}, {1e15L, "1000000000000000"}, {1.0L / 3, "0.333333"}};
    // Both routines must give the same text for the same operand. Fractions are cut to six
    // decimals, as 1/3 shows, and 1e15 is written out without an exponent.
    for (void (*routine)() : {basStr, basStrF}) {
        for (const Case& c : cases) {
            pushNumber(c.n);
            argCount = 1;
            routine();
            EXPECT_EQ(popText(), c.text);
        }
        // A text operand passes through unchanged; reading it as a number would lose the leading
        // zeros.
        EXPECT_EQ(call(routine, {"007 text"}), "007 text");
    }
    // Far more digits than a small buffer holds, all of them kept.
    pushNumber((Number)1e40);
    argCount = 1;
    basStr();
    std::string big = popText();
    EXPECT_EQ(big.size(), 41u);
    EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos) << big;
    // 1e40 has no exact binary double, so only the leading 16 of its 41 digits are compared.
    EXPECT_EQ(big.substr(0, 16), "1000000000000000") << big;
}

TEST_F(StringRoutines, ConcatJoinsNumbersAsText) {
    pushNumber(2.5L);
    pushString("x");
    argCount = 2;
    strings::concatOperands();
    EXPECT_EQ(popText(), "2.5x");
    pushString("n=");
    pushNumber(-3);
    strings::concatOperands();
    EXPECT_EQ(popText(), "n=-3");
    // The right side a reference to the left cell: a full stack reuses its
    // top cell, so a variable read there refers to the text being grown.
    pushString("twice");
    copyStackItem(tos);
    argCount = 2;
    // The left text must not be released or moved before the right side has been read through the
    // reference, or the second "twice" would come from stale memory.
    strings::concatOperands();
    EXPECT_EQ(popText(), "twicetwice");
    EXPECT_EQ(tos, 0);
    // s = s & s with the right side the destination cell itself: refused, so
    // the assignment takes the general path and the text is not taken from s.
    pushNumber(0);
    pushString("s");
    Variant* dst = &stack[tos];
    stack[tos - 1].datatype = DATA_REF;
    stack[tos - 1].value.ref = dst;
    EXPECT_FALSE(strings::concatInto(dst));
    // A refusal must leave both operands on the stack and the text unchanged, since the general
    // path still needs them.
    EXPECT_EQ(tos, 2);
    EXPECT_STREQ(dst->value.string, "s");
    dropTos();
    // This cell was turned into a reference by hand and is cleared by hand, so that nothing keeps
    // pointing at the dropped cell.
    stack[tos].datatype = DATA_UNDEFINED;
    tos = 0;
}

// The cells are reached through references pushed by copyStackItem, so the routine has to report
// the type of the target. A cell that was never assigned reports "unknown".
TEST_F(StringRoutines, TypeOfLooksThroughReferences) {
    int numberCell = addGlobalToStack();
    stack[numberCell].datatype = DATA_NUMBER;
    stack[numberCell].value.number = 4;
    int textCell = addGlobalToStack();
    stack[textCell].datatype = DATA_STRING;
    stack[textCell].value.string = eCopyString("hi");
    int emptyCell = addGlobalToStack();

    struct Case {
        int cell;
        const char* expected;
    } cases[] = {{numberCell, "number"}, {textCell, "string"}, {emptyCell, "unknown"}};
    for (const Case& c : cases) {
        copyStackItem(c.cell);
        argCount = 1;
        basTypeOf();
        EXPECT_EQ(popText(), c.expected);
    }
    // Dropping a reference must not free the text it leads to, because the variable still owns it.
    EXPECT_STREQ(stack[textCell].value.string, "hi") << "a variable's text stays";
    EXPECT_EQ(call(basTypeOf, {"direct"}), "string");
    pushNumber(1);
    // Only the type tag is changed, which is enough because the routine is asked for the type and
    // not for the value.
    stack[tos].datatype = DATA_OBJECT;
    basTypeOf();
    EXPECT_EQ(popText(), "object");
}

// A missing count acts like 0 and takes the rest of the text. A start outside the text is
// reported, yet an empty result is still pushed, so the stack stays balanced.
TEST_F(StringRoutines, MidReportsAStartOutsideTheText) {
    struct Case {
        const char* text;
        std::vector<int> numbers;
        bool reported;
        const char* expected;
    } cases[] = {
        {"hello", {2, 0}, false, "ello"}, {"hello", {2, -3}, false, "ello"}, {"hello", {2}, false, "ello"},
        {"hello", {2, 3}, false, "ell"},  {"hello", {6}, true, ""},          {"hello", {0, 1}, true, ""},
        {"", {1}, true, ""},
    };
    for (const Case& c : cases) {
        // Capturing must begin before the call and end right after it, so the message belongs to
        // this case alone.
        testing::internal::CaptureStderr();
        std::string result = call(basMid, {c.text}, c.numbers);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.expected) << c.text;
        // The comparison works both ways: valid starts must stay silent as well.
        EXPECT_EQ(err.find("ZODivozir Error \n") != std::string::npos, c.reported) << err;
    }
}

} // namespace
