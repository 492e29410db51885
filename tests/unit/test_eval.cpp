// The evaluator on hand-built trees: expressions, statements and control flow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_eval_fixture.h"

namespace {

using namespace evaltest;

// ---- expressions ----

TEST_F(Eval, ArithmeticAndMixedOperands) {
    struct Case {
        const char* what;
        Node* tree;
        const char* text;
        // Checked apart from the text, because a number 12 and a string "12" would print alike.
        // The bitwise rows also differ in width: an operand too big for | ends at the 32-bit
        // minimum, one too big for xor at the 64-bit minimum, and a shift count wraps at 64, so 1
        // shl 65 equals 1 shl 1.
        int type;
    } cases[] = {
        {"1 + \"2\"", bin(OpAdd, num(1), str("2")), "12", DATA_STRING},
        {"\"2\" + 1", bin(OpAdd, str("2"), num(1)), "3", DATA_NUMBER},
        {"\"a\" + 1", bin(OpAdd, str("a"), num(1)), "1", DATA_NUMBER},
        {"1 & 2", bin(OpConcat, num(1), num(2)), "12", DATA_STRING},
        {"2.5 & \"x\"", bin(OpConcat, num(2.5), str("x")), "2.5x", DATA_STRING},
        {"7 \\ 2", bin(OpIDiv, num(7), num(2)), "3", DATA_NUMBER},
        {"-7 \\ 2", bin(OpIDiv, num(-7), num(2)), "-4", DATA_NUMBER},
        {"2 ^ 10", bin(OpPower, num(2), num(10)), "1024", DATA_NUMBER},
        {"5 mod 3", bin(OpMod, num(5), num(3)), "2", DATA_NUMBER},
        {"-5 mod 3", bin(OpMod, num(-5), num(3)), "-2", DATA_NUMBER},
        {"-7 mod 2", bin(OpMod, num(-7), num(2)), "-1", DATA_NUMBER},
        {"7.5 mod 2", bin(OpMod, num(7.5), num(2)), "1.5", DATA_NUMBER},
        {"-4 mod 2", bin(OpMod, num(-4), num(2)), "-0", DATA_NUMBER},
        {"7 mod -3", bin(OpMod, num(7), num(-3)), "1", DATA_NUMBER},
        {"1e300 mod 7", bin(OpMod, num(1e300), num(7)), "1", DATA_NUMBER},
        {"2^53 + 2 mod 3", bin(OpMod, num(9007199254740994.0L), num(3)), "1", DATA_NUMBER},
        {"1 | 2", bin(OpOrBits, num(1), num(2)), "3", DATA_NUMBER},
        {"3e9 | 0", bin(OpOrBits, num(3e9), num(0)), "-2147483648", DATA_NUMBER},
        {"-3.9 | 0", bin(OpOrBits, num(-3.9L), num(0)), "-3", DATA_NUMBER},
        {"6 xor 3", bin(OpXor, num(6), num(3)), "5", DATA_NUMBER},
        {"1e19 xor 0", bin(OpXor, num(1e19L), num(0)), "-9223372036854775808", DATA_NUMBER},
        {"1 shl 40", bin(OpShl, num(1), num(40)), "1099511627776", DATA_NUMBER},
        {"1 shl 65", bin(OpShl, num(1), num(65)), "2", DATA_NUMBER},
        {"-8 shr 1", bin(OpShr, num(-8), num(1)), "-4", DATA_NUMBER},
        {"-0", un(OpNegate, num(0)), "-0", DATA_NUMBER},
        {"not 5", un(OpNot, num(5)), "0", DATA_NUMBER},
        {"not 0", un(OpNot, num(0)), "1", DATA_NUMBER},
        {"not \"\"", un(OpNot, str("")), "1", DATA_NUMBER},
        {"1 / 3", bin(OpDiv, num(1), num(3)), "0.333333", DATA_NUMBER},
        // 80-bit arithmetic keeps the 1 that double precision would lose.
        {"2^60 + 1 - 2^60", bin(OpSub, bin(OpAdd, num(1152921504606846976.0L), num(1)), num(1152921504606846976.0L)),
         "1", DATA_NUMBER},
        {"(2^60 + 1) \\ 1", bin(OpIDiv, bin(OpAdd, num(1152921504606846976.0L), num(1)), num(1)),
         "1152921504606846976", DATA_NUMBER},
    };
    // The reports object lives for one row, so the check for silence at the end of the body speaks
    // for that row's tree.
    for (const Case& c : cases) {
        Reports reports;
        eval(c.tree);
        // The tree goes before the result is read, so a result that still pointed into a node's
        // string would be caught reading freed memory.
        freeNode(c.tree);
        // One value on an empty stack means tos is 1. This has to be an ASSERT, since the reads
        // below index the stack by tos. It also relies on the previous row having popped its
        // result.
        ASSERT_EQ(tos, 1) << c.what;
        // The type must be read first, because popText takes the cell off the stack.
        EXPECT_EQ(getStackType(tos), c.type) << c.what;
        EXPECT_EQ(popText(), c.text) << c.what;
        EXPECT_EQ(reports.text(), "") << c.what;
    }
}

// A zero divisor is reported, but evaluation goes on and gives the floating-point result: a signed
// infinity for a nonzero dividend, under both / and \, and NaN for 0 / 0.
TEST_F(Eval, DivisionByZeroReportsAndStillDivides) {
    struct Case {
        Node* tree;
        const char* text;
    } cases[] = {
        {bin(OpDiv, num(1), num(0)), "inf"},
        {bin(OpDiv, num(-1), num(0)), "-inf"},
        {bin(OpIDiv, num(1), num(0)), "inf"},
    };
    for (const Case& c : cases) {
        Reports reports;
        EXPECT_EQ(evalText(c.tree), c.text);
        EXPECT_NE(reports.text().find("Division by zero"), std::string::npos);
    }
    // Starts a new record after the loop, so the count at the end covers just the two NaN
    // evaluations and not the three rows above.
    Reports reports;
    // isnan is needed here because NaN is unequal to itself, so an equality check would fail even
    // on the right answer.
    EXPECT_TRUE(std::isnan(evalNumber(bin(OpDiv, num(0), num(0)))));
    EXPECT_TRUE(std::isnan(evalNumber(bin(OpMod, num(1), num(0)))));
    // Only the division reported; mod by zero is silent.
    EXPECT_EQ(count(reports.text(), "Division by zero"), 1);
}

// If either operand is a number the comparison is numeric, with "abc" read as 0. Two strings
// compare byte by byte and with case: "B" is 66 and "a" is 97, so "B" < "a". Bytes must count as
// unsigned, or 0xE9 (233) would turn negative and sort below "z" (122). With NaN on either side,
// <> gives 1 while = and < give 0.
TEST_F(Eval, Comparisons) {
    Number nan = std::nanl("");
    struct Case {
        const char* what;
        Node* tree;
        Number expected;
    } cases[] = {
        {"10 = \"10\"", cmp(EQ, num(10), str("10")), 1},
        {"\"10\" = 10", cmp(EQ, str("10"), num(10)), 1},
        {"\"abc\" = 0", cmp(EQ, str("abc"), num(0)), 1},
        {"\"B\" < \"a\"", cmp(LT, str("B"), str("a")), 1},
        {"\"a\" < \"c\"", cmp(LT, str("a"), str("c")), 1},
        {"\"\\xe9\" > \"z\"", cmp(GT, str("\xe9"), str("z")), 1},
        {"\"ab\" >= \"ab\"", cmp(GE, str("ab"), str("ab")), 1},
        {"\"ab\" <= \"a\"", cmp(LE, str("ab"), str("a")), 0},
        {"\"a\" <> \"A\"", cmp(NE, str("a"), str("A")), 1},
        {"2 > 1", cmp(GT, num(2), num(1)), 1},
        {"1 >= 2", cmp(GE, num(1), num(2)), 0},
        {"nan = nan", cmp(EQ, num(nan), num(nan)), 0},
        {"nan < 1", cmp(LT, num(nan), num(1)), 0},
        {"nan <> nan", cmp(NE, num(nan), num(nan)), 1},
        // 80-bit: these differ only beyond double precision.
        {"2^60 + 1 > 2^60", cmp(GT, bin(OpAdd, num(1152921504606846976.0L), num(1)), num(1152921504606846976.0L)), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(evalNumber(c.tree), c.expected) << c.what;
}

// The result is normalised to 0 or 1, so 2 and 3 gives 1 rather than 3. NaN counts as true, and
// the text "x" counts as false because it reads as 0.
TEST_F(Eval, AndOrShortCircuit) {
    Number nan = std::nanl("");
    struct Case {
        const char* what;
        Node* tree;
        Number expected;
    } cases[] = {
        {"0 and (1 / 0)", bin(OpAnd, num(0), bin(OpDiv, num(1), num(0))), 0},
        {"1 or (1 / 0)", bin(OpOr, num(1), bin(OpDiv, num(1), num(0))), 1},
        {"2 and 3", bin(OpAnd, num(2), num(3)), 1},
        {"1 and 0", bin(OpAnd, num(1), num(0)), 0},
        {"0 or 0", bin(OpOr, num(0), num(0)), 0},
        {"0 or 7", bin(OpOr, num(0), num(7)), 1},
        {"nan and nan", bin(OpAnd, num(nan), num(nan)), 1},
        {"\"1\" and \"x\"", bin(OpAnd, str("1"), str("x")), 0},
    };
    // One record spans the whole table. The first two rows hide 1 / 0 on the right-hand side,
    // which would report a division by zero if it were evaluated, so silence at the end is the
    // proof of short-circuiting.
    Reports reports;
    for (const Case& c : cases) EXPECT_EQ(evalNumber(c.tree), c.expected) << c.what;
    EXPECT_EQ(reports.text(), "");
}

// Reports that push no result in the original design leave a neutral 0.
TEST_F(Eval, ReportsKeepTheStackBalanced) {
    // Nothing is assigned to this variable, so comparing it gives a datatype the comparison cannot
    // handle. The next two trees use comparison codes 9 and 0, once on numbers and once on
    // strings, since the two paths report a bad operator with different messages.
    Symbol* undefinedVar = global("undef");
    Node* badCmp = cmp(EQ, num(1), var(undefinedVar));
    Node* badOperator = cmp(9, num(1), num(2));
    Node* badStringOperator = cmp(0, str("a"), str("b"));
    struct Case {
        Node* tree;
        const char* message;
    } cases[] = {
        {badCmp, "opCmp: can't handle datatype"},
        {badOperator, "numberCompare: bad operator"},
        {badStringOperator, "OpCmp: bad operator"},
        {bin(OpInv, num(1), num(2)), "Inv is not implemented yet"},
        {intNode(OpInput, 0, num(1), nullptr), "Input statement is not currently supported"},
    };
    for (const Case& c : cases) {
        Reports reports;
        eval(c.tree);
        freeNode(c.tree);
        // A failed operation must still leave one value, or an enclosing expression would pop an
        // operand that was not pushed.
        ASSERT_EQ(tos, 1) << c.message;
        EXPECT_EQ(popNumber(), 0) << c.message;
        EXPECT_NE(reports.text().find(c.message), std::string::npos) << reports.text();
    }
}

// Unlike the failed operations in ReportsKeepTheStackBalanced, an opcode that eval does not know
// pushes nothing, so tos stays at 0.
TEST_F(Eval, UnknownOpcodes) {
    for (int op : {0, 10, 48, 63, 74, 1000}) {
        Reports reports;
        Node* n = opNode(op, nullptr, nullptr);
        eval(n);
        freeNode(n);
        EXPECT_EQ(tos, 0);
        EXPECT_NE(reports.text().find("Unknown Opcode: " + std::to_string(op)), std::string::npos) << op;
    }
    // OpIfTrue belongs directly under an OpIf, as in the trees of IfElseIfElse. Evaluated on its
    // own it is an internal error.
    struct Case {
        int op;
        const char* message;
    } cases[] = {{OpUndefined, "Opcode is undefined"}, {OpIfTrue, "OpIfTrue: internal error"}};
    for (const Case& c : cases) {
        Reports reports;
        run(opNode(c.op, num(1), nullptr));
        EXPECT_EQ(tos, 0);
        EXPECT_NE(reports.text().find(c.message), std::string::npos);
    }
}

// Reading a variable pushes a reference to its cell, not a copy of its value. Assignment has to
// follow that reference and copy, otherwise b = a would tie b to later changes of a.
TEST_F(Eval, VariablesReadByReferenceAndReportUndefined) {
    Symbol* a = global("a");
    Symbol* b = global("b");
    Symbol* u = global("u");
    {
        Reports reports;
        run(assign(a, str("hello")));
        Node* read = var(a);
        eval(read);
        freeNode(read);
        EXPECT_EQ(stack[tos].datatype, DATA_REF);
        EXPECT_EQ(popText(), "hello");
        // Popping the reference must leave the string with the variable. If the pop released it,
        // this cell would hold a dead pointer.
        EXPECT_STREQ(stack[a->stackPos].value.string, "hello");
        run(assign(b, var(a)));
        // Overwriting a replaces its string with a number. That b still reads "hello" shows it has
        // a string of its own.
        run(assign(a, num(5)));
        EXPECT_STREQ(stack[b->stackPos].value.string, "hello");
        EXPECT_EQ(reports.text(), "");
    }
    Reports reports;
    // Two reports are expected, one for reading the undefined u and one for the failed store. The
    // store is abandoned, so b keeps "hello".
    run(assign(b, var(u)));
    std::string err = reports.text();
    EXPECT_NE(err.find("the value of " + std::string(u->name) + " is undefined"), std::string::npos);
    EXPECT_NE(err.find("setStack: can't fetch String"), std::string::npos);
    EXPECT_STREQ(stack[b->stackPos].value.string, "hello");
}

TEST_F(Eval, Constants) {
    currentScope = nullptr;
    Symbol* k = createConst(unique("k").c_str());
    Symbol* t = createConst(unique("t").c_str());
    Symbol* r = createConst(unique("r").c_str());
    Symbol* v = global("v");
    // Gives v a value, so that the refusal below comes from v being a reference and not from its
    // being undefined.
    run(assign(v, num(1)));
    {
        Reports reports;
        run(symbolNode(OpConstSet, k, num(3), nullptr));
        run(symbolNode(OpConstSet, t, str("text"), nullptr));
        EXPECT_EQ(evalText(symbolNode(OpConstGet, k, nullptr, nullptr)), "3");
        EXPECT_EQ(evalText(symbolNode(OpConstGet, t, nullptr, nullptr)), "text");
        EXPECT_EQ(reports.text(), "");
    }
    Reports reports;
    // A variable read yields a reference, which a constant refuses to hold. The constant then
    // reads as 0.
    run(symbolNode(OpConstSet, r, var(v), nullptr));
    EXPECT_NE(reports.text().find("Can't set Const to Reference"), std::string::npos);
    EXPECT_EQ(evalNumber(symbolNode(OpConstGet, r, nullptr, nullptr)), 0);
}

// ---- statements ----

TEST_F(Eval, IfElseIfElse) {
    Symbol* x = global("x");
    Symbol* out = global("out");
    // If x = 1 Then out = "one" ElseIf x = 2 Then out = "two" Else out = "many"
    auto tree = [&]() {
        // The second child of OpIf is the way out when the condition fails: another OpIf for
        // ElseIf, a plain sequence for Else, or null for neither. With x = 2 the outer test fails,
        // control moves to this inner OpIf, its test holds and out becomes "two".
        Node* elseIf = opNode(OpIf, opNode(OpIfTrue, cmp(EQ, var(x), num(2)), seq({assign(out, str("two"))})),
                              seq({assign(out, str("many"))}));
        return opNode(OpIf, opNode(OpIfTrue, cmp(EQ, var(x), num(1)), seq({assign(out, str("one"))})), elseIf);
    };
    struct Case {
        Number x;
        const char* out;
    } cases[] = {{1, "one"}, {2, "two"}, {3, "many"}};
    for (const Case& c : cases) {
        run(assign(x, num(c.x)));
        run(tree());
        EXPECT_EQ(text(out), c.out);
    }
    // A NaN condition is true.
    run(assign(out, str("")));
    run(opNode(OpIf, opNode(OpIfTrue, num(std::nanl("")), seq({assign(out, str("yes"))})), nullptr));
    EXPECT_EQ(text(out), "yes");
}

TEST_F(Eval, ForLoopVariableValues) {
    Symbol* i = global("i");
    Symbol* n = global("n");
    Symbol* seen = global("seen");
    struct Case {
        const char* what;
        // OpFor takes the sequence (start, limit). OpForStep nests the second half, (start,
        // (limit, step)), so the shape must agree with the stepped flag that picks the opcode.
        Node* range;
        bool stepped;
        const char* visits;
        // The variable stays at the last value visited and is not moved past the limit: 1 To 3
        // leaves 3, not 4. The two opcodes differ when the body does not run at all: OpFor leaves
        // 0, while OpForStep leaves the variable untouched at 42.
        const char* after;
    } cases[] = {
        {"1 To 3", seq({num(1), num(3)}), false, ",1,2,3", "3"},
        {"5 To 1", seq({num(5), num(1)}), false, "", "0"},
        {"10 To 1 Step -3", seq({num(10), seq({num(1), num(-3)})}), true, ",10,7,4,1", "1"},
        {"5 To 1 Step 1", seq({num(5), seq({num(1), num(1)})}), true, "", "42"},
        {"1 To 1 Step 1", seq({num(1), seq({num(1), num(1)})}), true, ",1", "1"},
        {"0 To 1 Step 0.25", seq({num(0), seq({num(1), num(0.25)})}), true, ",0,0.25,0.5,0.75,1", "1"},
    };
    for (const Case& c : cases) {
        // 42 lies outside the ranges in the table, so finding it afterwards means the loop did not
        // write the variable.
        run(assign(i, num(42)));
        run(assign(seen, str("")));
        Node* body = seq({assign(seen, bin(OpConcat, bin(OpConcat, var(seen), str(",")), var(i)))});
        run(symbolNode(c.stepped ? OpForStep : OpFor, i, c.range, body));
        EXPECT_EQ(text(seen), c.visits) << c.what;
        EXPECT_EQ(text(i), c.after) << c.what;
    }
    // The 2^-52 tolerance admits the last of eleven steps of 0.1.
    run(assign(n, num(0)));
    // The double nearest 0.1 is slightly too large, and extended precision keeps that excess.
    // After ten additions the variable is about 5.6e-17 above 1, which a strict limit test would
    // reject but a tolerance of about 2.2e-16 accepts.
    Number tenth = 0.1; // as a double literal reads
    run(symbolNode(OpForStep, i, seq({num(0), seq({num(1), num(tenth)})}),
                   seq({assign(n, bin(OpAdd, var(n), num(1)))})));
    EXPECT_EQ(text(n), "11");
    // The body may move the loop variable.
    run(assign(n, num(0)));
    // The body adds 2 and the loop adds 1, so it starts with i at 1, 4, 7 and 10. The last pass
    // leaves 12, and since 13 is past the limit the loop ends without stepping again.
    run(symbolNode(OpFor, i, seq({num(1), num(10)}),
                   seq({assign(n, bin(OpAdd, var(n), num(1))), assign(i, bin(OpAdd, var(i), num(2)))})));
    EXPECT_EQ(text(n), "4");
    EXPECT_EQ(text(i), "12");
}

TEST_F(Eval, ExitAndContinue) {
    Symbol* i = global("i");
    Symbol* j = global("j");
    Symbol* log = global("log");
    auto note = [&](Node* what) { return assign(log, bin(OpConcat, var(log), what)); };
    auto ifThen = [&](Node* cond, Node* then) { return opNode(OpIf, opNode(OpIfTrue, cond, seq({then})), nullptr); };

    // For i = 1 To 3: j = 0: While 1: j = j + 1: If j = 2 Then Exit For: End While: Next
    run(assign(log, str("")));
    // Exit For is raised inside the While, so it has to end the While first and then the For
    // around it. The log gets 1 and 2, the "!" after the While is skipped, and i stays at 1.
    run(symbolNode(OpFor, i, seq({num(1), num(3)}),
                   seq({assign(j, num(0)),
                        opNode(OpWhile, num(1),
                               seq({assign(j, bin(OpAdd, var(j), num(1))), note(var(j)),
                                    ifThen(cmp(EQ, var(j), num(2)), opNode(OpExitFor, nullptr, nullptr))})),
                        note(str("!"))})));
    EXPECT_EQ(text(log), "12");
    EXPECT_EQ(text(i), "1");

    // Continue skips the rest of the body.
    run(assign(log, str("")));
    // For i = 2 and 4 the Continue skips the note but the loop still advances, leaving 1 and 3 in
    // the log.
    run(symbolNode(OpFor, i, seq({num(1), num(4)}),
                   seq({ifThen(cmp(EQ, bin(OpMod, var(i), num(2)), num(0)), opNode(OpContinue, nullptr, nullptr)),
                        note(var(i))})));
    EXPECT_EQ(text(log), "13");

    // Do: Exit Do; While: Exit While.
    run(assign(j, num(0)));
    // This Do has no condition, so the Exit Do at j = 5 is what ends it.
    run(opNode(OpDo, nullptr,
               seq({assign(j, bin(OpAdd, var(j), num(1))),
                    ifThen(cmp(GE, var(j), num(5)), opNode(OpExitDo, nullptr, nullptr))})));
    EXPECT_EQ(text(j), "5");
    run(assign(j, num(0)));
    // The condition alone would let j reach 100, so stopping at 7 shows that Exit While did the
    // work.
    run(opNode(OpWhile, cmp(LT, var(j), num(100)),
               seq({assign(j, bin(OpAdd, var(j), num(1))),
                    ifThen(cmp(EQ, var(j), num(7)), opNode(OpExitWhile, nullptr, nullptr)), assign(j, var(j))})));
    EXPECT_EQ(text(j), "7");

    // A stray Exit at top level ends with its statement.
    run(opNode(OpExitFor, nullptr, nullptr));
    run(assign(log, str("")));
    run(symbolNode(OpFor, i, seq({num(1), num(2)}), seq({note(var(i))})));
    EXPECT_EQ(text(log), "12");
}

TEST_F(Eval, SelectCase) {
    Symbol* x = global("x");
    Symbol* out = global("out");
    // The comparison code travels in the node's own value, and the second child links to the next
    // test of the same Case. A match on one test in the chain is enough.
    auto caseCmp = [](int code, Node* v, Node* next) {
        Node* n = opNode(OpCaseCmp, v, next);
        n->value.iValue = code;
        return n;
    };
    auto range = [](Node* lo, Node* hi, Node* next) { return opNode(OpCaseRange, seq({lo, hi}), next); };
    // One Case is a pair: its chain of tests, then the block to run on a match.
    auto entry = [&](Node* tests, const char* result) {
        return list({tests, block({assign(out, str(result))})});
    };
    // Case "a" To "m" / Case 1, 3 To 5, Is > 10 / Case Else
    auto tree = [&]() {
        Node* cases = block({entry(range(str("a"), str("m"), nullptr), "letters"),
                             entry(caseCmp(EQ, num(1), range(num(3), num(5), caseCmp(GT, num(10), nullptr))), "first"),
                             entry(opNode(OpCaseElse, nullptr, nullptr), "else")});
        return opNode(OpCaseSelect, var(x), cases);
    };
    // Range bounds are inclusive, as 5 and "m" show, while Is > 10 is strict, so 10 falls through
    // to Else. The text "0" also ends at Else: as text it is neither "1", nor between "3" and "5",
    // nor above "10".
    struct Case {
        Node* value;
        const char* out;
    } cases[] = {{num(1), "first"}, {num(4), "first"}, {num(5), "first"}, {num(11), "first"},
                 {num(2), "else"},  {num(10), "else"}, {str("hello"), "letters"}, {str("m"), "letters"},
                 {str("1"), "first"},
                 // A text selector compares as text: "zebra" > "10".
                 {str("zebra"), "first"}, {str("0"), "else"}};
    for (const Case& c : cases) {
        run(assign(x, c.value));
        run(tree());
        EXPECT_EQ(text(out), c.out) << text(x);
    }
    // A selector of another kind is reported, and no case but Else matches.
    Symbol* u = global("u");
    Reports reports;
    // The undefined selector is reported once as a selector and again by the comparison and the
    // range that try to use it. Both count as no match, so control still reaches Else.
    run(opNode(OpCaseSelect, var(u), block({entry(caseCmp(EQ, num(1), nullptr), "one"),
                                            entry(range(num(0), num(9), nullptr), "digit"),
                                            entry(opNode(OpCaseElse, nullptr, nullptr), "else")})));
    EXPECT_EQ(text(out), "else");
    std::string err = reports.text();
    EXPECT_NE(err.find("OpCaseSelect: can't resolve type Undefined"), std::string::npos);
    EXPECT_NE(err.find("OpCaseCmp: bad data type"), std::string::npos);
    EXPECT_NE(err.find("OpCaseRange: bad data type"), std::string::npos);
    // No selector on the stack at all and a range of one bound: reported,
    // and no cell below the bottom of the stack is read for the selector.
    Reports empty;
    // OpNoOp leaves no value to select on, and the range node holds a bare number where a pair of
    // bounds belongs.
    run(opNode(OpCaseSelect, opNode(OpNoOp, nullptr, nullptr),
               block({entry(opNode(OpCaseRange, num(1), nullptr), "range"), entry(caseCmp(EQ, num(1), nullptr), "one"),
                      entry(opNode(OpCaseElse, nullptr, nullptr), "else")})));
    EXPECT_EQ(text(out), "else");
    EXPECT_NE(empty.text().find("OpCaseRange: bad data type"), std::string::npos);
}

TEST_F(Eval, PrintToTheConsole) {
    // The separator is stored in the node and is written after its value: nothing for PRINT, a tab
    // for PRINT_TAB, a line end for PRINT_NEWLINE.
    auto item = [](int sep, Node* value, Node* next) {
        Node* n = opNode(OpPrintValue, value, next);
        n->value.iValue = sep;
        return n;
    };
    // An item without a value still writes its separator, and a Print with no items writes a bare
    // line end. No line end is added after a final PRINT item, so "x" stands alone.
    struct Case {
        Node* items;
        const char* out;
    } cases[] = {
        {item(PRINT, num(1), item(PRINT_NEWLINE, num(2), nullptr)), "12\n"},
        {item(PRINT_TAB, str("a"), item(PRINT_NEWLINE, str("b"), nullptr)), "a\tb\n"},
        {item(PRINT, str("x"), nullptr), "x"},
        {nullptr, "\n"},
        {item(PRINT_TAB, nullptr, item(PRINT_NEWLINE, num(2.5), nullptr)), "\t2.5\n"},
        {item(PRINT_NEWLINE, num(1e15), nullptr), "1000000000000000\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        run(opNode(OpPrint, nullptr, c.items));
        // Pushes out text still held in the stdio buffer, so that it lands in this capture and not
        // in the next one.
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    }
    // An item far beyond any console buffer is written whole.
    std::string longText(5000, 'z');
    testing::internal::CaptureStdout();
    run(opNode(OpPrint, nullptr, item(PRINT_NEWLINE, str(longText.c_str()), nullptr)));
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), longText + "\n");
}

TEST_F(Eval, StepDebuggerSeesEveryTracedStatement) {
    // Static, so that the hook's lambda can reach it without a capture. It therefore outlives the
    // test body and must be cleared for a repeated run in the same process.
    static std::vector<int> seen;
    seen.clear();
    Symbol* x = global("x");
    Node* program = seq({traced(assign(x, num(1)), 5), traced(assign(x, num(2)), 6), traced(assign(x, num(3)), 7)});
    nodebug = 0;
    // The hook is installed before debug is switched on, and debug is switched off before the hook
    // is removed, so no statement is stepped with a null hook.
    screendebugHook = []() { seen.push_back(runLineId); };
    debug = 1;
    run(program);
    debug = 0;
    screendebugHook = nullptr;
    nodebug = 1;
    EXPECT_EQ(seen, (std::vector<int>{5, 6, 7}));
    // The line id is not reset when the program ends; it keeps the last traced statement.
    EXPECT_EQ(runLineId, 7);
}

TEST_F(Eval, DeepNestingEndsInAReportNotACrash) {
    // Far deeper than any parse can build, so eval must refuse it itself.
    Node* tree = num(1);
    // Each pass wraps the tree in one more negation, giving two million levels without recursion
    // in the test itself.
    for (int k = 0; k < 2000000; k++) tree = opNode(OpNegate, tree, nullptr);
    Reports reports;
    eval(tree);
    // Giving up must still leave one value, as for other failed expressions. What that value is
    // does not matter here, so it is dropped unread.
    ASSERT_EQ(tos, 1);
    dropTos();
    EXPECT_NE(reports.text().find("eval: expression nested too deeply"), std::string::npos);
    // Releasing the tree by recursion would need two million nested calls and could exhaust the
    // machine stack, so freeChain takes the place of the usual freeNode.
    freeChain(tree);
}

} // namespace
