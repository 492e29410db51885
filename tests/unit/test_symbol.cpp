/*
 * Checks how names are entered and looked up under the scope rules of the interpreted language.
 * Entries are made by returnVar, addSymbol, createParm and createConst, and lookups depend on the
 * globals currentScope, explicitFlag and sharedStack, which the tests set between calls to act as
 * the parser would. Faults in a program are reported on stderr while the calls still return a
 * symbol, so both the message and the symbol are checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"

namespace {

class Symbols : public testing::Test {
  protected:
    TempDir dir;
    // Lookups read these globals, so each test starts at the main level, without strict mode and
    // with an empty list of shared names.
    void SetUp() override {
        nodebug = 1;
        sharedStack = newStack(128);
        currentScope = nullptr;
        explicitFlag = 0;
    }
    Symbol* routine(const char* name) {
        Symbol* s = addSymbol(name, nullptr, SYM_SUB);
        return s;
    }
};

TEST_F(Symbols, LocalsAreInvisibleFromTheMainLevel) {
    Symbol* sub = routine("work");
    currentScope = sub;
    Symbol* local = returnVar("x", SYM_VARIABLE, 0);
    EXPECT_EQ(local->scope, sub);
    // A local's position counts from 1 within its routine and serves as the key for
    // findChildSymbol. The global's position below is a cell beyond stackMax instead.
    EXPECT_EQ(local->stackPos, 1);
    EXPECT_EQ(findChildSymbol(sub, 1), local);
    currentScope = nullptr;
    EXPECT_EQ(findSymbol("x", nullptr), nullptr);
    Symbol* global = returnVar("x", SYM_VARIABLE, 0);
    EXPECT_NE(global, local);
    EXPECT_EQ(global->scope, nullptr);
    EXPECT_GT(global->stackPos, stackMax);
}

TEST_F(Symbols, GlobalsSeenInRoutinesOnlyWhenSharedInStrictMode) {
    Symbol* g = returnVar("score", SYM_VARIABLE, 1);
    Symbol* sub = routine("show");
    currentScope = sub;
    EXPECT_EQ(returnVar("score", SYM_VARIABLE, 0), g);
    explicitFlag = 1;
    EXPECT_EQ(findSymbol("score", nullptr), nullptr);
    // In strict mode a global becomes visible inside a routine once its id is on sharedStack.
    // After clearing the list, returnVar reports the name as undeclared and still creates a local.
    pushStack(sharedStack, g->id);
    EXPECT_EQ(findSymbol("score", nullptr), g);
    clearStack(sharedStack);
    testing::internal::CaptureStderr();
    Symbol* local = returnVar("score", SYM_VARIABLE, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("score has not been declared"), std::string::npos);
    EXPECT_EQ(local->scope, sub);
}

TEST_F(Symbols, CommonEntriesAreVisibleEverywhere) {
    // The flag matters while the entry is made: it is off again before the lookup, and the name is
    // found in strict mode without being shared.
    commonFlag = 1;
    Symbol* c = returnVar("lives", SYM_VARIABLE, 1);
    commonFlag = 0;
    explicitFlag = 1;
    currentScope = routine("level");
    EXPECT_EQ(findSymbol("lives", currentScope), c);
}

TEST_F(Symbols, DeclarationMismatchReports) {
    Symbol* a = returnVar("a", SYM_ARRAY, 1);
    testing::internal::CaptureStderr();
    Symbol* again = returnVar("a", SYM_ARRAY, 1);
    // Asking for the same name as another kind yields a separate variable symbol, whereas the
    // repeated array declaration returned the first one.
    Symbol* plain = returnVar("a", SYM_VARIABLE, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again, a);
    EXPECT_NE(err.find("a already exists as array"), std::string::npos);
    EXPECT_NE(err.find("a is a array, not a variable"), std::string::npos);
    EXPECT_EQ(plain->symboltype, SYM_VARIABLE);
}

TEST_F(Symbols, ArgumentCountMessages) {
    Symbol* b = addSymbol("mid", nullptr, SYM_BUILTIN);
    // Two required and one optional argument allow 2 or 3. Without optional ones the message gives
    // an exact count instead of a limit.
    b->args = 2;
    b->optargs = 1;
    Symbol* f = addSymbol("left", nullptr, SYM_BUILTIN);
    f->args = 2;
    testing::internal::CaptureStderr();
    checkArgCount(b, 2);
    checkArgCount(b, 3);
    std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quiet, "");
    testing::internal::CaptureStderr();
    checkArgCount(b, 1);
    checkArgCount(b, 4);
    checkArgCount(f, 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("function mid expects at least 2 args, not 1"), std::string::npos);
    EXPECT_NE(err.find("function mid expects at most 3 args, not 4"), std::string::npos);
    EXPECT_NE(err.find("function left expects 2 args, not 1"), std::string::npos);
}

TEST_F(Symbols, ParametersAndConstants) {
    Symbol* fn = addSymbol("f", nullptr, SYM_FUNCTION);
    currentScope = fn;
    createParm("a", SYM_VARIABLE);
    createParm("list", SYM_ARRAY);
    EXPECT_EQ(fn->args, 2);
    EXPECT_EQ(fn->locals, 2);
    Symbol* list = findChildSymbol(fn, 2);
    EXPECT_EQ(list->args, 1);
    EXPECT_EQ(list->optargs, 4);
    int before = stackMax;
    Symbol* k = createConst("k");
    EXPECT_EQ(k->scope, fn);
    // The constant belongs to the routine's scope, yet its value sits in the cell that stackMax
    // named before the call.
    EXPECT_EQ(k->stackPos, before);
    EXPECT_EQ(stack[k->stackPos].datatype, DATA_NUMBER);
    EXPECT_EQ(varStackPos(fn), localstart);
}

TEST_F(Symbols, DuplicateAddIsReportedAndStillAdded) {
    addSymbol("dup", nullptr, SYM_CONSTANT);
    testing::internal::CaptureStderr();
    Symbol* second = addSymbol("dup", nullptr, SYM_CONSTANT);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("addSymbol: constant dup is already defined as constant"), std::string::npos);
    // The newer entry hides the older one of the same name.
    EXPECT_EQ(findSymbol("dup", nullptr), second);
}

} // namespace
