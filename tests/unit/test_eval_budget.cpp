// The statement budget a harness uses to bound a run: loops that would never
// end on their own, empty or not, end when it is spent, and the value stack
// is left as it was.
#include "test_eval_fixture.h"

namespace evaltest {
namespace {

class Budget : public Eval {
  protected:
    void TearDown() override {
        evalBudget = -1;
        exitForFlag = exitWhileFlag = exitDoFlag = exitRoutineFlag = continueFlag = 0;
        Eval::TearDown();
    }
};

TEST_F(Budget, EndlessLoopsEndWhenItIsSpent) {
    Symbol* n = global("n");
    Symbol* i = global("i");
    auto count = [&] { return traced(assign(n, bin(OpAdd, var(n), num(1))), 2); };
    struct Case {
        const char* what;
        Node* loop;
        bool counts;
    } cases[] = {
        {"do with an empty body", opNode(OpDo, nullptr, nullptr), false},
        {"while 1 with an empty body", opNode(OpWhile, num(1), nullptr), false},
        {"a For to 1e18 with an empty body", symbolNode(OpFor, i, seq({num(1), num(1e18)}), nullptr), false},
        {"do with a statement", opNode(OpDo, nullptr, block({count()})), true},
        {"a while inside a For inside a do",
         opNode(OpDo, nullptr,
                block({traced(symbolNode(OpFor, i, seq({num(1), num(1e18)}),
                                         block({traced(opNode(OpWhile, num(1), block({count()})), 4)})),
                              3)})),
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reports reports;
        run(assign(n, num(0)));
        evalBudget = 1000;
        int before = tos;
        eval(traced(c.loop, 1));
        EXPECT_EQ(evalBudget, 0);
        EXPECT_EQ(tos, before);
        // The flags that ended the constructs are gone with the statement.
        EXPECT_FALSE(exitForFlag || exitWhileFlag || exitDoFlag || exitRoutineFlag);
        evalBudget = -1;
        freeNode(c.loop);
        copyStackItem(varStackPos(n));
        Number done = popNumber();
        if (c.counts) {
            EXPECT_GT(done, 100);
            EXPECT_LT(done, 1000);
        } else {
            EXPECT_EQ(done, 0);
        }
        EXPECT_EQ(reports.text(), "");
    }
}

TEST_F(Budget, ARefusedStatementLeavesNothingAndAnExpressionIsNeverCutOff) {
    Symbol* x = global("x");
    run(assign(x, num(7)));
    evalBudget = 0;
    run(traced(assign(x, num(1)), 1));
    // Not a statement: an expression still evaluates in full.
    EXPECT_EQ(evalNumber(bin(OpAdd, num(2), num(3))), 5);
    evalBudget = -1;
    exitForFlag = exitWhileFlag = exitDoFlag = exitRoutineFlag = 0;
    EXPECT_EQ(text(x), "7");
}

}  // namespace
}  // namespace evaltest
