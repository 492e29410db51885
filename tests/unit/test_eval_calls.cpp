// The evaluator on hand-built trees: routine calls, frames and arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "language/arrays.h"
#include "language/classes.h"
#include "language/variables.h"
#include "runtime/diagnostics.h"
#include "test_eval_fixture.h"

namespace {

using namespace evaltest;

// Declared ahead of the class because nestedIfs() builds its tree with both, while their
// definitions stand with the other node makers after it.
Node* returnValue(Node* v);
Node* ifElse(Node* cond, Node* then, Node* otherwise);

// Shared builders for the tests below. A routine is put together in a fixed order: routine() opens
// its scope, param(), local() and localArray() work with the names in it, and define() attaches
// the body and closes the scope. currentScope is the state they share, so a symbol meant to be
// global is made before routine() or after define().
class Calls : public Eval {
  protected:
    // A routine whose parameters are variables; its body is built with the
    // routine as the current scope, as the grammar does.
    Symbol* routine(const char* name, int kind, std::initializer_list<const char*> params) {
        // The symbol's name comes from unique(), so tests that expect a name in a report take it
        // from the symbol instead of writing it out. Parameters and locals keep the plain name
        // they are given.
        Symbol* r = addSymbol(unique(name).c_str(), nullptr, kind);
        currentScope = r;
        for (const char* p : params) {
            // A leading @ asks for an array parameter and is not part of its name: "@t" creates t,
            // and param() later finds it as "t".
            if (p[0] == '@')
                createParm(p + 1, SYM_ARRAY);
            else
                createParm(p, SYM_VARIABLE);
        }
        return r;
    }
    Symbol* param(Symbol* r, const char* name) { return findSymbol(name, r); }
    Symbol* local(Symbol* r, const char* name) {
        // The scope is set again here, so a local lands in r even if another routine was opened in
        // between. Call this before define(), since nothing here puts the scope back.
        currentScope = r;
        return returnVar(name, SYM_VARIABLE, 1);
    }
    Symbol* localArray(Symbol* r, const char* name, int dims) {
        currentScope = r;
        return createArraySymbol(name, dims);
    }
    // Ends what routine() began. The body may be null, for a routine with nothing in it. Clearing
    // currentScope matters as much as storing the code: symbols created afterwards would otherwise
    // belong to r.
    void define(Symbol* r, Node* body) {
        r->code = body;
        currentScope = nullptr;
    }
    Symbol* array(const char* name, int dims) {
        // Clears the scope itself, so a global array can be made even while a routine is still
        // open.
        currentScope = nullptr;
        return createArraySymbol(unique(name).c_str(), dims);
    }
    // args is the number of required arguments and optargs the number that may follow. With 0 and
    // 2, as two tests below use it, a call may pass none at all or both.
    Symbol* builtinSymbol(const char* name, BuiltinRoutine routine, int args, int optargs) {
        Symbol* s = addSymbol(unique(name).c_str(), nullptr, SYM_BUILTIN);
        s->args = args;
        s->optargs = optargs;
        s->builtin = routine;
        return s;
    }
    // Function f(n): If n > 0 Then: If n > 1 Then: c = c + 1: End If: End If:
    // Return n (lines 10 to 13).
    Symbol* nestedIfs(Symbol* c) {
        // The argument picks the depth reached: 0 fails the outer If, 1 enters it but fails the
        // inner one, and 2 gets to the count. The value returned is n in each case, so c alone
        // tells whether the innermost statement ran.
        Symbol* f = routine("f", SYM_FUNCTION, {"n"});
        Symbol* n = param(f, "n");
        Node* count = traced(assign(c, bin(OpAdd, var(c), num(1))), 12);
        Node* inner = traced(ifElse(cmp(GT, var(n), num(1)), block({count}), nullptr), 11);
        define(f, block({traced(ifElse(cmp(GT, var(n), num(0)), block({inner}), nullptr), 10),
                         traced(returnValue(var(n)), 13)}));
        return f;
    }
};

// The form for use inside an expression, which leaves the routine's result as a value.
// callStatement() builds the form that stands alone as a statement.
Node* call(Symbol* r, Node* args) { return symbolNode(OpFunction, r, args, nullptr); }
Node* callStatement(Symbol* r, Node* args) { return symbolNode(OpFunctionCall, r, args, nullptr); }
Node* builtinCall(Symbol* b, Node* args) { return symbolNode(OpBuiltin, b, args, nullptr); }
Node* returnValue(Node* v) { return opNode(OpReturnValue, v, nullptr); }
Node* ifElse(Node* cond, Node* then, Node* otherwise) {
    // The condition and the Then branch travel together as the left child; the right child is the
    // Else branch, null when there is none.
    return opNode(OpIf, opNode(OpIfTrue, cond, then), otherwise);
}
// Null bounds make the array dynamic, keyed by text; otherwise each dimension has a lower and an
// upper bound.
Node* dim(Symbol* a, Node* b) { return symbolNode(OpInitArray, a, b, nullptr); }
Node* get(Symbol* a, Node* idx) { return symbolNode(OpArrayGet, a, idx, nullptr); }
Node* put(Symbol* a, Node* idx, Node* v) { return symbolNode(OpArraySet, a, idx, v); }
// Stands for the array itself and not one of its elements, as needed to hand it to a routine or to
// the bounds builtins.
Node* whole(Symbol* a) { return symbolNode(OpArrayPtr, a, nullptr, nullptr); }

// ---- calls ----

TEST_F(Calls, PlainVariablesPassByReferenceExpressionsByValue) {
    Symbol* inc = routine("inc", SYM_SUB, {"x"});
    Symbol* x = param(inc, "x");
    define(inc, block({assign(x, bin(OpAdd, var(x), num(1)))}));
    Symbol* a = global("a");
    run(assign(a, num(1)));
    // x is bound to the variable a, so the assignment in the body changes a from 1 to 2. In the
    // next call a + 0 is an expression, the body increments a temporary value, and a stays 2.
    run(callStatement(inc, var(a)));
    EXPECT_EQ(text(a), "2");
    run(callStatement(inc, bin(OpAdd, var(a), num(0))));
    EXPECT_EQ(text(a), "2");
    // A string variable is written through as well ("ab" + 1 is 1).
    run(assign(a, str("ab")));
    run(callStatement(inc, var(a)));
    EXPECT_EQ(text(a), "1");
    // The text "1" could also come from a string, so the type is checked too: the caller's cell
    // has changed from string to number, not just its contents.
    EXPECT_EQ(stack[a->stackPos].datatype, DATA_NUMBER);
}

TEST_F(Calls, RecursiveFactorialKeepsEveryDigit) {
    Symbol* fact = routine("fact", SYM_FUNCTION, {"n"});
    Symbol* n = param(fact, "n");
    // The recursive call sits in the right operand of the multiplication, so each level has its
    // own n and a pending left operand to keep while the deeper levels run.
    define(fact, block({ifElse(cmp(LE, var(n), num(1)), block({returnValue(num(1))}),
                               block({returnValue(bin(OpMul, var(n), call(fact, bin(OpSub, var(n), num(1)))))}))}));
    EXPECT_EQ(evalText(call(fact, num(20))), "2432902008176640000");
    // Exact in 80 bits, but beyond double precision: printed with a .0 tail.
    EXPECT_EQ(evalText(call(fact, num(25))), "15511210043330985984000000.0");
    // After 25 nested calls have returned, the saved scopes and the creation stack must be back at
    // their outermost state; an entry left over would be carried into the next call.
    EXPECT_EQ(currentScope, nullptr);
    EXPECT_EQ(oldScopeP, 0);
    EXPECT_EQ(createTos, 0);
}

TEST_F(Calls, ResultsDefaultsAndUnpassedParameters) {
    Symbol* none = routine("none", SYM_FUNCTION, {});
    define(none, block({opNode(OpNoOp, nullptr, nullptr)}));
    Symbol* sub = routine("sub", SYM_SUB, {});
    define(sub, nullptr);
    // Unpassed parameters and locals start as 0 and never read as undefined.
    Symbol* sum = routine("sum", SYM_FUNCTION, {"p", "q"});
    Symbol* p = param(sum, "p");
    Symbol* q = param(sum, "q");
    Symbol* t = local(sum, "t");
    // Reads both parameters and a local that is never assigned. Called with 5 alone it gives 5 + 0
    // + 0, and the empty report checked at the end shows that neither q nor t was read as
    // undefined.
    define(sum, block({symbolNode(OpReturnSetValue, nullptr, bin(OpAdd, bin(OpAdd, var(p), var(q)), var(t)), nullptr)}));
    // Function name = value sets the result and the body goes on.
    Symbol* later = routine("later", SYM_FUNCTION, {});
    // Two results are set in a row. If the first one ended the body the call would give 1; the
    // expected 2 shows that the second was reached and replaced it.
    define(later, block({opNode(OpReturnSetValue, num(1), nullptr), opNode(OpReturnSetValue, num(2), nullptr)}));
    Reports reports;
    EXPECT_EQ(evalText(call(none, nullptr)), "0");
    EXPECT_EQ(evalText(call(sub, nullptr)), "0");
    EXPECT_EQ(evalText(call(sum, list({num(5)}))), "5");
    EXPECT_EQ(evalText(call(later, nullptr)), "2");
    EXPECT_EQ(reports.text(), "");
}

TEST_F(Calls, ReturnLeavesLoopsAndTheRoutine) {
    // Function f(): i = 0: Do: i = i + 1: If i = 3 Then Return i * 10: Loop: End Function
    Symbol* f = routine("f", SYM_FUNCTION, {});
    Symbol* i = local(f, "i");
    // The Do has no condition, so the Return in its third pass is the only way out. It has to end
    // the If, the loop and the routine together, giving 3 * 10 = 30.
    define(f, block({assign(i, num(0)),
                     opNode(OpDo, nullptr,
                            block({assign(i, bin(OpAdd, var(i), num(1))),
                                   ifElse(cmp(EQ, var(i), num(3)), block({returnValue(bin(OpMul, var(i), num(10)))}),
                                          nullptr)}))}));
    // Sub with Exit Sub inside a For.
    Symbol* g = routine("g", SYM_SUB, {"out"});
    Symbol* out = param(g, "out");
    Symbol* k = local(g, "k");
    // out is the caller's variable, passed by reference. It is assigned before the test of k, so
    // leaving at k = 4 keeps 4 in it; a loop that ran on would leave 10.
    define(g, block({symbolNode(OpFor, k, list({num(1), num(10)}),
                                block({assign(out, var(k)),
                                       ifElse(cmp(EQ, var(k), num(4)), block({opNode(OpExitRoutine, nullptr, nullptr)}),
                                              nullptr)}))}));
    Symbol* result = global("result");
    run(assign(result, num(0)));
    EXPECT_EQ(evalText(call(f, nullptr)), "30");
    run(callStatement(g, var(result)));
    EXPECT_EQ(text(result), "4");
    // The flags do not leak into the caller's loop.
    Symbol* total = global("total");
    Symbol* j = global("j");
    run(assign(total, num(0)));
    // Each of the three passes calls f, whose Return raises exit flags inside a loop. If they
    // outlived the call, this For would stop early with 30 instead of 3 * 30 = 90.
    run(symbolNode(OpFor, j, list({num(1), num(3)}), block({assign(total, bin(OpAdd, var(total), call(f, nullptr)))})));
    EXPECT_EQ(text(total), "90");
}

TEST_F(Calls, TheStepDebuggerSeesEveryStatementOfARoutineBody) {
    // Static so that the hook, a lambda without captures, can reach it. It therefore keeps its
    // contents between cases and is cleared before each one.
    static std::vector<int> seen;
    Symbol* c = global("c");
    Symbol* x = global("x");
    Symbol* f = nestedIfs(c);
    struct Case {
        int n;
        std::vector<int> lines;
    } cases[] = {{0, {2, 10, 13}}, {1, {2, 10, 11, 13}}, {2, {2, 10, 11, 12, 13}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.n);
        run(assign(c, num(0)));
        seen.clear();
        nodebug = 0;
        // The hook is in place before debug is switched on, and debug is switched off before the
        // hook is removed, so there is no moment with debug set and no hook. Resetting c comes
        // earlier still, which keeps that statement out of the record.
        screendebugHook = []() { seen.push_back(runLineId); };
        debug = 1;
        statementAttention = 1;
        run(traced(assign(x, call(f, num(k.n))), 2));
        debug = 0;
        screendebugHook = nullptr;
        nodebug = 1;
        EXPECT_EQ(seen, k.lines);
        EXPECT_EQ(text(x), std::to_string(k.n));
    }
}

// Function g(n): If n < 2 Then Return n: End If: Return g(n - 1) + g(n - 2)
// (lines 20 to 22), a recursive body: stepped through, it stops at each
// statement in the frame of the call that runs it.
TEST_F(Calls, TheStepDebuggerStopsInEveryFrameOfARecursion) {
    static std::vector<std::pair<int, Number>> seen;
    Symbol* x = global("x");
    Symbol* g = routine("g", SYM_FUNCTION, {"n"});
    Symbol* n = param(g, "n");
    define(g, block({traced(ifElse(cmp(LT, var(n), num(2)), block({traced(returnValue(var(n)), 21)}), nullptr), 20),
                     traced(returnValue(bin(OpAdd, call(g, bin(OpSub, var(n), num(1))),
                                            call(g, bin(OpSub, var(n), num(2))))),
                            22)}));
    seen.clear();
    nodebug = 0;
    // The line, and the parameter in the running frame (the statement of
    // line 2 runs outside any).
    screendebugHook = []() {
        // localstart is 0 outside any routine, which is recorded as -1. Inside one, the first
        // parameter is found one cell above localstart, so this reads the n of the frame now
        // running and not that of its caller.
        seen.push_back({runLineId, localstart ? stack[localstart + 1].value.number : -1});
    };
    debug = 1;
    statementAttention = 1;
    run(traced(assign(x, call(g, num(2))), 2));
    debug = 0;
    screendebugHook = nullptr;
    nodebug = 1;
    // g(2) stops at 20 and 22 and then evaluates its left operand first: g(1) stops at 20 and 21,
    // then g(0) does the same. The result is 1 + 0.
    std::vector<std::pair<int, Number>> expected = {{2, -1}, {20, 2}, {22, 2}, {20, 1}, {21, 1}, {20, 0}, {21, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(text(x), "1");
    EXPECT_EQ(oldScopeP, 0);
    EXPECT_EQ(localstart, 0);
}

// Bodies of numbers and bodies that change a variable, read a global or call
// one that does: each call gives its result, with no report left behind.
TEST_F(Calls, BodiesOfNumbersAndOfSideEffectsGiveTheirResults) {
    Symbol* c = global("c");
    Symbol* twice = routine("twice", SYM_FUNCTION, {"n"});
    define(twice, block({returnValue(bin(OpMul, var(param(twice, "n")), num(2)))}));
    Symbol* counts = routine("counts", SYM_FUNCTION, {"n"});
    // Returns its argument unchanged but sets c on the way, so a caller that assigns nothing
    // itself still has a side effect through it.
    define(counts, block({assign(c, num(1)), returnValue(var(param(counts, "n")))}));
    struct Case {
        const char* what;
        Number result;
        // A builder and not a finished tree, because a body refers to the symbols of its own
        // routine, which exist only once the loop below has created f. The symbols are handed in
        // because the lambdas capture nothing.
        Node* (*body)(Symbol* self, Symbol* n, Symbol* twice, Symbol* counts, Symbol* c);
    } cases[] = {
        {"a Return of an operator", 9,
         [](Symbol*, Symbol* n, Symbol*, Symbol*, Symbol*) { return block({returnValue(bin(OpMul, var(n), var(n)))}); }},
        {"a division by a literal", 1.5,
         [](Symbol*, Symbol* n, Symbol*, Symbol*, Symbol*) { return block({returnValue(bin(OpDiv, var(n), num(2)))}); }},
        {"an If, a call of itself and of another", 12,
         [](Symbol* self, Symbol* n, Symbol* twice, Symbol*, Symbol*) {
             // f(3) adds twice(3), twice(2) and twice(1), that is 6 + 4 + 2 = 12, and f(0) ends
             // the recursion with 0.
             return block({ifElse(cmp(LT, var(n), num(1)), block({returnValue(num(0))}), nullptr),
                           returnValue(bin(OpAdd, call(twice, var(n)), call(self, bin(OpSub, var(n), num(1)))))});
         }},
        {"a division by a parameter", 1,
         [](Symbol*, Symbol* n, Symbol*, Symbol*, Symbol*) { return block({returnValue(bin(OpDiv, var(n), var(n)))}); }},
        {"a global read", 7,
         [](Symbol*, Symbol* n, Symbol*, Symbol*, Symbol* c) { return block({returnValue(bin(OpAdd, var(c), var(n)))}); }},
        {"an assignment", 3,
         [](Symbol*, Symbol* n, Symbol*, Symbol*, Symbol* c) { return block({assign(c, num(2)), returnValue(var(n))}); }},
        {"a call of a routine that assigns", 3,
         [](Symbol*, Symbol* n, Symbol*, Symbol* counts, Symbol*) { return block({returnValue(call(counts, var(n)))}); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Reports reports;
        // c starts each case at 4, which the global read relies on for 4 + 3 = 7. It is set before
        // routine() opens a scope.
        run(assign(c, num(4)));
        Symbol* f = routine("f", SYM_FUNCTION, {"n"});
        define(f, k.body(f, param(f, "n"), twice, counts, c));
        // n is 3 in every case, so the division by a literal gives 1.5 and the division by itself
        // gives 1.
        EXPECT_EQ(evalNumber(call(f, num(3))), k.result);
        EXPECT_EQ(reports.text(), "");
        EXPECT_EQ(oldScopeP, 0);
        EXPECT_EQ(createTos, 0);
    }
}

TEST_F(Calls, TheStatementBudgetRunsOutInsideARoutineBody) {
    Symbol* c = global("c");
    Symbol* x = global("x");
    Symbol* f = nestedIfs(c);
    // Do: x = f(2): Loop spends 1, then 6 a pass (its missing condition, the
    // store, two Ifs, the count, the Return); a pass cut short after the
    // count still counts.
    struct Case {
        long long budget;
        int counted;
    } cases[] = {{1, 0}, {5, 0}, {6, 1}, {7, 1}, {1001, 166}, {1002, 167}};
    // The count is the fifth unit of a pass. Budget 5 leaves 4 after the Do and stops short of it;
    // budget 6 just reaches it. With 1001, the 1000 left make 166 full passes and 4 units, so 166;
    // with 1002 there are 5 units over, and the cut pass counts as well, giving 167.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.budget);
        Reports reports;
        run(assign(c, num(0)));
        evalBudget = k.budget;
        run(traced(opNode(OpDo, nullptr, block({traced(assign(x, call(f, num(2))), 2)})), 1));
        EXPECT_EQ(evalBudget, 0);
        // Takes the limit off again. At 0 further statements are refused, and the next case resets
        // c before it sets its own budget.
        evalBudget = -1;
        EXPECT_FALSE(exitForFlag || exitWhileFlag || exitDoFlag || exitRoutineFlag || continueFlag);
        EXPECT_EQ(text(c), std::to_string(k.counted));
        // The budget may run out in the middle of f, so its frame has to be unwound just as after
        // a normal Return.
        EXPECT_EQ(oldScopeP, 0);
        EXPECT_EQ(createTos, 0);
        EXPECT_EQ(reports.text(), "");
    }
}

TEST_F(Calls, ForwardRoutineReportsAndYieldsZero) {
    Symbol* later = addSymbol(unique("later").c_str(), nullptr, SYM_FORWARD_FUNCTION);
    // The symbol is announced but has no code. Its single argument matches args, so the missing
    // body is what the call has to report.
    later->forward = 1;
    later->args = 1;
    Reports reports;
    EXPECT_EQ(evalText(call(later, num(1))), "0");
    EXPECT_NE(reports.text().find(std::string(later->name) + " has not been defined yet"), std::string::npos);
    // The argument of the refused call must also be gone: had it stayed on the value stack, a
    // garbage report would follow.
    EXPECT_EQ(reports.text().find("garbage"), std::string::npos);
}

TEST_F(Calls, EndlessRecursionEndsInItsReport) {
    Symbol* deep = routine("deep", SYM_FUNCTION, {"n"});
    Symbol* n = param(deep, "n");
    // There is no condition to end it, so the recursion goes on until the saved scopes are full.
    // The call that is refused there yields 0, and the pending additions then complete on the way
    // back.
    define(deep, block({returnValue(bin(OpAdd, call(deep, bin(OpAdd, var(n), num(1))), num(1)))}));
    Reports reports;
    Number r = evalNumber(call(deep, num(0)));
    EXPECT_NE(reports.text().find("stack oldScope overflow"), std::string::npos);
    EXPECT_EQ(r, 254); // each of the 254 frames that ran added one
    EXPECT_EQ(oldScopeP, 0);
    EXPECT_EQ(currentScope, nullptr);
    EXPECT_EQ(createTos, 0);
}

TEST_F(Calls, RecursionThatFillsTheValueStack) {
    Symbol* big = routine("big", SYM_FUNCTION, {"n"});
    Symbol* n = param(big, "n");
    // Forty locals make each frame so large that the value stack fills before the saved scopes do,
    // which is the limit met by the routine with one parameter in the test above.
    for (int k = 0; k < 40; k++) local(big, ("l" + std::to_string(k)).c_str());
    define(big, block({returnValue(bin(OpAdd, call(big, bin(OpAdd, var(n), num(1))), num(1)))}));
    Reports reports;
    Number r = evalNumber(call(big, num(0)));
    std::string err = reports.text();
    EXPECT_NE(err.find("pushNumber: stack overflow"), std::string::npos);
    EXPECT_EQ(err.find("stack oldScope overflow"), std::string::npos);
    // The depth depends on the size of the value stack, so only a range is checked: some frames
    // did run and add one, but fewer than the 254 that the scope limit would allow.
    EXPECT_GT(r, 10);
    EXPECT_LT(r, 254);
    EXPECT_EQ(oldScopeP, 0);
    EXPECT_EQ(localstart, 0);
}

TEST_F(Calls, GarbageLeftByABodyIsReportedAndCleared) {
    Symbol* messy = routine("messy", SYM_SUB, {});
    // Bare numbers used as statements each push a value that nothing takes off, so the body ends
    // with two extra values on the stack.
    define(messy, block({num(1), num(2)}));
    Reports reports;
    run(callStatement(messy, nullptr));
    EXPECT_NE(reports.text().find("callFunction: " + std::string(messy->name) + "(): garbage on stack"),
              std::string::npos);
}

// The well-behaved case: one argument taken, one result left. The two that follow break this on
// purpose, and the caller has to even it out.
static void plusOne() { pushNumber(popNumber() + 1); }
// Drops as many arguments as were passed, as told by argCount, since with optional arguments the
// number is not fixed.
static void pushesNothing() { dropArgs(argCount); }
static void pushesTwo() {
    dropArgs(argCount);
    pushNumber(1);
    pushNumber(2);
}

TEST_F(Calls, BuiltinCallsLeaveExactlyOneResult) {
    Symbol* inc = builtinSymbol("inc", plusOne, 1, 0);
    Symbol* nothing = builtinSymbol("nothing", pushesNothing, 0, 2);
    Symbol* two = builtinSymbol("two", pushesTwo, 0, 2);
    EXPECT_EQ(evalText(builtinCall(inc, num(41))), "42");
    EXPECT_EQ(evalText(builtinCall(nothing, list({num(1), num(2)}))), "0");
    // Both 1 and 2 are left behind, and the one on top becomes the result. The builtin before it
    // leaves nothing, and 0 is supplied for it.
    EXPECT_EQ(evalText(builtinCall(two, nullptr)), "2");
    run(symbolNode(OpBuiltinCall, inc, num(1), nullptr));
    Reports reports;
    // A node without a builtin symbol still has its two arguments to deal with; the call reports
    // and yields 0 like any other.
    EXPECT_EQ(evalText(builtinCall(nullptr, list({num(1), num(2)}))), "0");
    EXPECT_NE(reports.text().find("builtin pointer is null"), std::string::npos);
    EXPECT_EQ(createTos, 0);
}

TEST_F(Calls, BuiltinsNestedBeyondTheCreationStack) {
    Symbol* inc = builtinSymbol("inc", plusOne, 1, 0);
    Node* tree = num(0);
    // Each call is the argument of the next, so the outer ones are all still pending when the
    // inner ones start, and 300 of them are more than the creation stack holds.
    for (int k = 0; k < 300; k++) tree = builtinCall(inc, tree);
    Reports reports;
    // The call that finds the stack full yields 0 and the 255 around it each add one. A single
    // report fits with this: the calls nested inside the refused one are not tried in turn.
    EXPECT_EQ(evalNumber(tree), 255);
    EXPECT_EQ(count(reports.text(), "pushCreateStack: limit of 256 exceeded"), 1);
    EXPECT_EQ(createTos, 0);
}

TEST_F(Calls, MethodCallsWithoutAnyClass) {
    Symbol* x = global("x");
    struct Case {
        Number handle;
        const char* message;
    } cases[] = {{0, "can't resolve method null.f"}, {5, "getObject: 5.000000 is not a valid handle"}};
    for (const Case& c : cases) {
        run(assign(x, num(c.handle)));
        Reports reports;
        // The arguments are there to be thrown away: the method cannot be found, so nothing will
        // consume them, and the result must still be a plain 0.
        Node* m = opNode(OpMethod, var(x), list({num(1), num(2)}));
        m->value.string = literal("f");
        EXPECT_EQ(evalText(m), "0");
        Node* statement = opNode(OpMethodCall, var(x), nullptr);
        statement->value.string = literal("f");
        run(statement);
        // One report comes from the call used as an expression and one from the call used as a
        // statement.
        EXPECT_EQ(count(reports.text(), c.message), 2);
    }
    // Deleting the null object does nothing; an invalid handle is only reported.
    for (int op : {OpDelete, OpDestroy}) {
        Reports reports;
        run(opNode(op, num(0), nullptr));
        run(opNode(op, num(2.5), nullptr));
        EXPECT_EQ(reports.text().find("null"), std::string::npos);
        // Exactly one, from the 2.5; the 0 before it must not add a report of its own.
        EXPECT_EQ(count(reports.text(), "getObject: 2.500000 is not a valid handle"), 1);
    }
    EXPECT_EQ(createTos, 0);
}

// ---- arrays ----

TEST_F(Calls, StaticArrayLayoutAndBoundsReports) {
    Symbol* a = array("a", 2);
    run(dim(a, bounds({{0, 3}, {0, 5}})));
    Array* arr = getArray(a);
    ASSERT_NE(arr, nullptr);
    // Both bounds are included: 0 to 3 and 0 to 5 make 4 * 6 elements.
    EXPECT_EQ(arr->elements, 24);
    EXPECT_EQ(arr->indexes, 2);
    Node* element = get(a, indexes({num(1), num(2)}));
    eval(element);
    // The tree can go before the result is looked at, because the reference on the stack points
    // into the array's elements and not into the node.
    freeNode(element);
    ASSERT_EQ(stack[tos].datatype, DATA_REF);
    // The last index runs fastest: element (1, 2) is at 1 * 6 + 2 = 8, and (3, 5) further down is
    // at 3 * 6 + 5 = 23, the last one.
    EXPECT_EQ(stack[tos].value.ref, &arr->data.item[8]);
    // eval() was called directly and left the reference on the value stack, so it is taken off by
    // hand.
    dropTos();
    run(put(a, indexes({num(3), num(5)}), str("last")));
    EXPECT_STREQ(arr->data.item[23].value.string, "last");

    // A lower bound other than 0 tells an index that is too low from one that is merely negative.
    // The index 1e12 does not fit an integer and arrives as -2147483648, which is why it is
    // reported as under the lower bound.
    Symbol* b = array("b", 1);
    run(dim(b, bounds({{2, 4}})));
    std::string A = a->name, B = b->name;
    struct Case {
        Node* tree;
        std::string message;
    } cases[] = {
        {get(a, indexes({num(4), num(0)})), "getStaticIndex: index 1 of array " + A + " above upper bounds (4>3)"},
        {get(a, indexes({num(0), num(-1)})), "getStaticIndex: index 2 of array " + A + " under lower bounds (-1<0)"},
        {get(b, indexes({num(1)})), "getStaticIndex: index 1 of array " + B + " under lower bounds (1<2)"},
        {get(a, indexes({num(1)})), "getStaticIndex: array " + A + " expects 2 indexes, not 1"},
        {get(b, indexes({num(1e12)})), "getStaticIndex: index 1 of array " + B + " under lower bounds (-2147483648<2)"},
    };
    for (const Case& c : cases) {
        Reports reports;
        EXPECT_EQ(evalText(c.tree), "0") << c.message;
        EXPECT_NE(reports.text().find(c.message), std::string::npos) << reports.text();
    }
    // A refused write changes nothing and leaves the stack balanced.
    Reports reports;
    run(put(b, indexes({num(5)}), str("far")));
    run(put(b, indexes({num(4), num(4)}), str("far")));
    run(symbolNode(OpErase, b, indexes({num(9)}), nullptr));
    EXPECT_NE(reports.text().find("above upper bounds (5>4)"), std::string::npos);
    // Indexes 2 to 4 are items 0 to 2. They are all still numbers, so the string "far" was stored
    // in none of them.
    for (int k = 0; k < 3; k++) EXPECT_EQ(getArray(b)->data.item[k].datatype, DATA_NUMBER);
}

TEST_F(Calls, RefusedDims) {
    Symbol* e = array("e", 5);
    Symbol* f = array("f", 1);
    Symbol* g = array("g", 2);
    std::string E = e->name, F = f->name, G = g->name;
    struct Case {
        Node* tree;
        std::string message;
        Symbol* s;
    } cases[] = {
        {dim(e, bounds({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}})), "array " + E + " has 5 dimensions, maximum is 4", e},
        {dim(f, bounds({{5, 2}})), "index 1 of array " + F + ": lower index (5) greater than upper(2) index", f},
        {dim(g, bounds({{0, 100000}, {0, 100000}})), "array " + G + " is too large", g},
    };
    // The last case asks for 100001 * 100001 elements, about 1e10, which a 32-bit count could not
    // hold; it has to be refused and not wrapped to a smaller size.
    for (const Case& c : cases) {
        Reports reports;
        run(c.tree);
        EXPECT_NE(reports.text().find(c.message), std::string::npos) << reports.text();
        // A refused Dim leaves no array record behind, so a later use finds no array instead of a
        // half-built one.
        EXPECT_EQ(stack[c.s->stackPos].value.array, nullptr);
    }
    // Using an array whose Dim never ran is reported, not followed.
    Reports reports;
    EXPECT_EQ(evalText(get(f, indexes({num(1)}))), "0");
    run(put(f, indexes({num(1)}), num(1)));
    EXPECT_NE(reports.text().find("getArray: " + F + " is Undefined, not an Array"), std::string::npos);
}

TEST_F(Calls, DynamicArrayKeysGrowthAndOrder) {
    Symbol* d = array("d", 0);
    run(dim(d, nullptr));
    Array* arr = getArray(d);
    ASSERT_NE(arr, nullptr);
    // Reading an unknown key gives an empty text and does not create the key, as the count of 42
    // further down confirms.
    EXPECT_EQ(evalText(get(d, indexes({str("never")}))), "");
    // Keys are text: the number 3 and the string "3" name the same element, and several indexes
    // are joined with commas, so (1, 2) is the key "1,2".
    run(put(d, indexes({num(3)}), str("three")));
    EXPECT_EQ(evalText(get(d, indexes({str("3")}))), "three");
    run(put(d, indexes({num(1), num(2)}), num(12)));
    EXPECT_EQ(evalText(get(d, indexes({str("1,2")}))), "12");
    run(put(d, indexes({str("x"), num(2.5)}), num(1)));
    EXPECT_EQ(evalNumber(symbolNode(OpIn, d, str("x,2.5"), nullptr)), 1);
    EXPECT_EQ(evalNumber(symbolNode(OpIn, d, str("y"), nullptr)), 0);
    // For a dynamic array upper[0] is the room it has and lower[0] the number of keys in use.
    // Forty numeric keys and two others exceed 32, so the room doubles to 64, while arr stays
    // valid as the record does not move.
    EXPECT_EQ(arr->upper[0], 32);
    for (int k = 0; k < 40; k++) run(put(d, indexes({num(k)}), num(k)));
    EXPECT_EQ(arr->upper[0], 64);
    EXPECT_EQ(arr->lower[0], 42); // "3" was rewritten, "1,2" and "x,2.5" added
    // For Each visits the keys in byte order.
    Symbol* key = global("key");
    Symbol* keys = global("keys");
    run(assign(keys, str("")));
    run(symbolNode(OpForEach, key, symbolNode(OpNoOp, d, nullptr, nullptr),
                   block({assign(keys, bin(OpConcat, bin(OpConcat, var(keys), var(key)), str(" ")))})));
    std::string visited = text(keys);
    // "1,2" comes before "10" because a comma sorts below the digits. The trailing 1 is the start
    // of "12", cut off by the 15 characters compared.
    EXPECT_EQ(visited.substr(0, 15), "0 1 1,2 10 11 1");
    EXPECT_LT(visited.find(" 10 "), visited.find(" 9 "));
    EXPECT_EQ(visited.substr(visited.size() - 10), "8 9 x,2.5 ");

    Symbol* ub = builtinSymbol("ubound", basUBound, 2, 0);
    // The upper bound of a dynamic array is its number of keys, not the room it has.
    EXPECT_EQ(evalNumber(builtinCall(ub, list({whole(d), num(1)}))), 42);
    run(symbolNode(OpErase, d, indexes({str("absent")}), nullptr));
    EXPECT_EQ(arr->lower[0], 42);
    run(symbolNode(OpErase, d, indexes({num(3)}), nullptr));
    EXPECT_EQ(arr->lower[0], 41);
    EXPECT_EQ(evalNumber(symbolNode(OpIn, d, num(3), nullptr)), 0);
    run(symbolNode(OpErase, d, nullptr, nullptr));
    EXPECT_EQ(evalNumber(builtinCall(ub, list({whole(d), num(1)}))), 0);
    // Erasing without an index removes every key but keeps the room already gained.
    EXPECT_EQ(arr->upper[0], 64);
}

TEST_F(Calls, DynamicKeyLimitAndRefusedValues) {
    Symbol* d = array("d", 0);
    run(dim(d, nullptr));
    std::string longKey(300, 'k');
    {
        Reports reports;
        run(put(d, indexes({str(longKey.c_str())}), num(1)));
        EXPECT_NE(reports.text().find("Array key exceeds 256 characters"), std::string::npos);
    }
    // The write is not refused, only its key is cut to the first 255 characters. Two longer keys
    // that agree that far would therefore share one element.
    EXPECT_EQ(evalNumber(symbolNode(OpIn, d, str(longKey.substr(0, 255).c_str()), nullptr)), 1);

    // Object handles fit neither kind of array.
    Symbol* o = global("o");
    // The cell is turned into an object handle by hand, so that no class has to be defined for
    // this test.
    stack[o->stackPos].datatype = DATA_OBJECT;
    stack[o->stackPos].value.number = 0;
    Symbol* s = array("s", 1);
    run(dim(s, bounds({{0, 2}})));
    run(put(s, indexes({num(1)}), str("kept")));
    Reports reports;
    run(put(s, indexes({num(1)}), var(o)));
    run(put(d, indexes({str("obj")}), var(o)));
    std::string err = reports.text();
    EXPECT_NE(err.find("setArrayElement: can't store Object " + std::string(s->name) + " into Array"),
              std::string::npos);
    EXPECT_NE(err.find("Can't assign Object to a Dynamic Array"), std::string::npos);
    EXPECT_EQ(evalText(get(s, indexes({num(1)}))), "kept");
    // The refused store must not leave the key behind with an empty value.
    EXPECT_EQ(evalNumber(symbolNode(OpIn, d, str("obj"), nullptr)), 0);
}

TEST_F(Calls, InAndForEachOnAStaticArray) {
    Symbol* s = array("s", 1);
    run(dim(s, bounds({{0, 2}})));
    Symbol* k = global("k");
    Reports reports;
    EXPECT_EQ(evalNumber(symbolNode(OpIn, s, num(1), nullptr)), 0);
    run(symbolNode(OpForEach, k, symbolNode(OpNoOp, s, nullptr, nullptr), block({assign(k, num(1))})));
    // In and For Each each report once. In gives 0 as well, and both leave the run going.
    EXPECT_EQ(count(reports.text(), std::string(s->name) + " is a static array"), 2);
}

TEST_F(Calls, ElementsAsArguments) {
    Symbol* set = routine("set", SYM_SUB, {"x"});
    Symbol* x = param(set, "x");
    define(set, block({assign(x, str("changed"))}));
    Symbol* a = array("a", 1);
    Symbol* d = array("d", 0);
    run(dim(a, bounds({{0, 3}})));
    run(dim(d, nullptr));
    run(put(d, indexes({str("k")}), str("same")));
    // An element of a static array is passed by reference, so the assignment reaches it. The
    // dynamic element in the next call is passed by value and keeps "same".
    run(callStatement(set, get(a, indexes({num(2)}))));
    run(callStatement(set, get(d, indexes({str("k")}))));
    EXPECT_EQ(evalText(get(a, indexes({num(2)}))), "changed");
    EXPECT_EQ(evalText(get(d, indexes({str("k")}))), "same");
}

TEST_F(Calls, ArraysAreSharedWithRoutines) {
    Symbol* fill = routine("fill", SYM_SUB, {"@t"});
    Symbol* t = param(fill, "t");
    define(fill, block({put(t, indexes({num(1)}), num(7)), put(t, indexes({str("extra")}), num(8))}));
    Symbol* d = array("d", 0);
    run(dim(d, nullptr));
    run(callStatement(fill, whole(d)));
    EXPECT_EQ(evalText(get(d, indexes({num(1)}))), "7");
    EXPECT_EQ(evalText(get(d, indexes({str("extra")}))), "8");
    // Writing through the parameter t adds its keys to the caller's array: both the numeric and
    // the text key are counted in d.
    EXPECT_EQ(getArray(d)->lower[0], 2);
}

TEST_F(Calls, LocalArraysAreFreshInEveryCall) {
    // Function f(): Dim loc[3]: loc[1] = loc[1] + 1: Return loc[1]
    Symbol* f = routine("f", SYM_FUNCTION, {});
    Symbol* loc = localArray(f, "loc", 1);
    Symbol* dyn = localArray(f, "dyn", 0);
    define(f, block({dim(loc, bounds({{0, 3}})), dim(dyn, nullptr), put(dyn, indexes({str("n")}), str("text")),
                     put(loc, indexes({num(1)}), bin(OpAdd, get(loc, indexes({num(1)})), num(1))),
                     returnValue(get(loc, indexes({num(1)})))}));
    // loc[1] starts from 0 in each call and ends as 1. Elements kept from the call before would
    // give 2 and then 3.
    for (int k = 0; k < 3; k++) EXPECT_EQ(evalText(call(f, nullptr)), "1");
    // Before its Dim runs, a local array's cell still holds the number 0.
    Symbol* early = routine("early", SYM_FUNCTION, {});
    Symbol* late = localArray(early, "late", 1);
    define(early, block({returnValue(get(late, indexes({num(0)})))}));
    Reports reports;
    EXPECT_EQ(evalText(call(early, nullptr)), "0");
    EXPECT_NE(reports.text().find("getArray: late is Number, not an Array"), std::string::npos);
}

TEST_F(Calls, RedimWhileAnElementIsPassedByReference) {
    // Sub f(x): Dim g[3]: x = 5: End Sub, called as f(g[2])
    Symbol* g = array("g", 1);
    Symbol* f = routine("f", SYM_SUB, {"x"});
    Symbol* x = param(f, "x");
    // x still refers to g[2] as it was before the Dim in this body replaced the elements. The
    // assignment to x must land in memory that is still held, while the store to g[1] goes through
    // the symbol and reaches the new elements.
    define(f, block({dim(g, bounds({{0, 3}})), assign(x, num(5)), put(g, indexes({num(1)}), num(1))}));
    run(dim(g, bounds({{0, 10}})));
    Array* before = getArray(g);
    run(callStatement(f, get(g, indexes({num(2)}))));
    // The record is reused, the write landed in the retired elements.
    EXPECT_EQ(getArray(g), before);
    EXPECT_EQ(getArray(g)->elements, 4);
    // The new g[2] is untouched by the 5. Had the reference followed the array to its new
    // elements, this would read 5.
    EXPECT_EQ(evalText(get(g, indexes({num(2)}))), "0");
    EXPECT_EQ(evalText(get(g, indexes({num(1)}))), "1");
    // Lets go of the old elements. This has to wait until the routine has returned, since x
    // referred to them up to then.
    releaseRetiredArrays();
}

TEST_F(Calls, BoundsBuiltins) {
    Symbol* ix = builtinSymbol("indexes", basIndexes, 1, 0);
    Symbol* lb = builtinSymbol("lbound", basLBound, 2, 0);
    Symbol* ub = builtinSymbol("ubound", basUBound, 2, 0);
    Symbol* s = array("s", 3);
    Symbol* d = array("d", 0);
    Symbol* v = global("v");
    run(dim(s, bounds({{1, 5}, {-2, 2}, {0, 9}})));
    run(dim(d, nullptr));
    run(assign(v, num(1)));
    struct Case {
        Node* tree;
        Number expected;
    } cases[] = {
        {builtinCall(ix, whole(s)), 3},
        {builtinCall(ix, whole(d)), 1},
        {builtinCall(lb, list({whole(s), num(1)})), 1},
        {builtinCall(ub, list({whole(s), num(1)})), 5},
        {builtinCall(lb, list({whole(s), num(2)})), -2},
        {builtinCall(ub, list({whole(s), num(3)})), 9},
        {builtinCall(lb, list({whole(d), num(1)})), 1},
        {builtinCall(ub, list({whole(d), num(1)})), 0},
    };
    Reports reports;
    // Bounds are asked for by dimension, counted from 1, so dimension 2 of s starts at -2. The
    // empty dynamic array gives 1 and 0, so a loop from its lower to its upper bound makes no
    // pass.
    for (const Case& c : cases) EXPECT_EQ(evalNumber(c.tree), c.expected);
    EXPECT_EQ(reports.text(), "");
    struct Bad {
        Node* tree;
        const char* message;
    } bad[] = {
        {builtinCall(ub, list({whole(s), num(4)})), "Subscript out of range"},
        {builtinCall(lb, list({whole(s), num(0)})), "Subscript out of range"},
        {builtinCall(ub, list({whole(d), num(2)})), "Subscript out of range"},
        {builtinCall(ix, var(v)), "First argument must be an array, not Number"},
        {builtinCall(ub, list({str("x"), num(1)})), "First argument must be an array, not String"},
    };
    // Both ends of the dimension number are tried: 0, 4 for an array of three dimensions, and 2
    // for a dynamic one, which has just one. The others pass a plain number and a string in place
    // of an array.
    for (const Bad& b : bad) {
        Reports r;
        evalNumber(b.tree);
        EXPECT_NE(r.text().find(b.message), std::string::npos) << b.message;
    }
}

} // namespace
