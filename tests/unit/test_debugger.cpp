// The debugger's watch on real symbols, variables and arrays, and when the
// panel may open at all.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "engine/console.h"
#include "engine/engine.h"
#include "engine/screen.h"
#include "language/arrays.h"
#include "app/debugger.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"

namespace {

// A global variable holding a number or a text.
Symbol* global(const char* name, int kind = SYM_VARIABLE) {
    Symbol* s = addSymbol(name, nullptr, kind);
    // The slot is reserved here because setNumber and setText index the stack by stackPos.
    s->stackPos = addGlobalToStack();
    return s;
}

void setNumber(Symbol* s, Number n) {
    // The slot is cleared while its old datatype is still in place; tag and payload are then
    // replaced together, since the tag says how to read the payload.
    clearVariant(&stack[s->stackPos]);
    stack[s->stackPos].datatype = DATA_NUMBER;
    stack[s->stackPos].value.number = n;
}

void setText(Symbol* s, const char* t) {
    clearVariant(&stack[s->stackPos]);
    stack[s->stackPos].datatype = DATA_STRING;
    stack[s->stackPos].value.string = eCopyString(t);
}

class Watch : public ::testing::Test {
protected:
    TempDir dir{"korvo-watch"};
    void SetUp() override {
        // Taken before the test body, so the globals and arrays a test makes must leave tos
        // unchanged too: whatever is pushed has to be consumed by the array call that follows.
        stackBefore = tos;
        currentScope = nullptr;
        said.clear();
        asked.clear();
        answers.clear();
    }
    void TearDown() override {
        EXPECT_EQ(tos, stackBefore) << "the watch must leave the stack as it was";
        currentScope = nullptr;
        // These globals outlive the fixture, so they are reset before another test can see them.
        error_type = 0;
        debug = 0;
    }
    // Runs one watch request with two callbacks in place of the panel: one collects the printed
    // lines, the other logs each prompt and answers from the front of the queue.
    std::string run(const std::string& typed) {
        WatchIO io{[this](const std::string& l) { said.push_back(l); },
                   [this](const char* prompt) {
                       asked.push_back(prompt);
                       // An empty queue answers with an empty string, which ends the questions
                       // about a dynamic array. The prompt is already in asked by then, so it
                       // still counts.
                       if (answers.empty()) return std::string();
                       std::string a = answers.front();
                       answers.pop_front();
                       return a;
                   }};
        return watch(typed, io);
    }
    std::vector<std::string> said, asked;
    std::deque<std::string> answers;
    int stackBefore = 0;
};

TEST_F(Watch, VariablesConstantsAndUnknownNames) {
    setNumber(global("w1_score"), 42);
    setText(global("w1_name"), "Ada");
    setNumber(global("w1_limit", SYM_CONSTANT), 2.5L);
    global("w1_empty");
    // The routine gets no stack slot, so the watch has to decide by kind before it reads a value.
    addSymbol("w1_proc", nullptr, SYM_SUB);
    struct Case {
        const char* typed;
        const char* line;
    } cases[] = {
        {"w1_score", "w1_score:42"},
        {"W1_Score", "W1_Score:42"},  // names are found whatever their case
        {" w1_name ", " w1_name :Ada"},
        {"w1_limit", "w1_limit:2.5"},
        {"w1_empty", "w1_empty:"},
        {"w1_nothing", "w1_nothing:not found "},
        {"", ":not found "},
        {"w1_proc", "w1_proc:sub"},  // a routine has no value to show
    };
    // said and asked are not cleared between cases, so the two checks below cover all eight of
    // them.
    for (const Case& c : cases) EXPECT_EQ(run(c.typed), c.line);
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(asked.empty());
}

TEST_F(Watch, InsideARoutineTheLineNamesItsScope) {
    Symbol* routine = addSymbol("w2_update", nullptr, SYM_SUB);
    setNumber(global("w2_lives"), 3);
    currentScope = routine;
    // A name that is found gets the word variable before its scope; an unknown one gets the scope
    // alone.
    EXPECT_EQ(run("w2_lives"), "variable w2_update.w2_lives:3");
    EXPECT_EQ(run("w2_nope"), "w2_update.w2_nope:not found ");
}

TEST_F(Watch, StaticArrayElements) {
    Symbol* a = createArraySymbol("w3_a", 2);
    // Bounds are pushed from the last dimension to the first with the count on top: 4 and 0, 3 and
    // 0, then 2. Indexes 0 to 3 and 0 to 4 make the 4 * 5 = 20 elements reported below.
    for (Number v : {4.0L, 0.0L, 3.0L, 0.0L, 2.0L}) pushNumber(v);  // Dim w3_a[3, 4]
    createStaticArray(a);
    // The value goes below the indexes, which are pushed last one first: 7, then 3 and 2 for [2,
    // 3], then the count 2.
    pushNumber(7);
    for (Number v : {3.0L, 2.0L, 2.0L}) pushNumber(v);  // w3_a[2, 3] = 7
    setArrayElement(a);

    EXPECT_EQ(run("w3_a[2,3]"), "w3_a[2,3]:7");
    EXPECT_EQ(said, (std::vector<std::string>{"static array:", "indexes 2, elements 20 "}));
    EXPECT_TRUE(asked.empty());
    // Without an index part one index is asked per dimension.
    said.clear();
    // Answers come in written order, unlike the pushes, and the space before the 3 must not
    // matter.
    answers = {"2", " 3"};
    EXPECT_EQ(run("w3_a"), "w3_a:7");
    EXPECT_EQ(asked, (std::vector<std::string>{":select element of array >", ":select element of array >"}));
    EXPECT_EQ(run("w3_a[0, 0]"), "w3_a[0, 0]:0");
    // Out of bounds is the array's own report; the watch still gives a line.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("w3_a[9,9]"), "w3_a[9,9]:0");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("above upper bounds (9>3)"), std::string::npos);
}

TEST_F(Watch, DynamicArrayElements) {
    Symbol* d = createArraySymbol("w4_d", 0);
    createDynamicArray(d);
    pushStringCopy("comma");
    pushStringCopy("x,y");
    pushNumber(1);
    setArrayElement(d);  // w4_d["x,y"] = "comma"
    pushNumber(5);
    pushStringCopy("k");
    pushNumber(1);
    pushNumber(2);
    setArrayElement(d);  // w4_d[1, "k"] = 5

    // A comma inside quotes belongs to the key, so "x,y" is one index. An unquoted k is still a
    // text key, while 1 matches the number pushed above.
    struct Case {
        const char* typed;
        const char* line;
    } cases[] = {
        {"w4_d[\"x,y\"]", "w4_d[\"x,y\"]:comma"},
        {"w4_d[1,k]", "w4_d[1,k]:5"},
        {"w4_d[ 1 , \"k\" ]", "w4_d[ 1 , \"k\" ]:5"},
        {"w4_d[absent]", "w4_d[absent]:"},
        {"w4_d[]", "w4_d[]:invalid"},
        {"w4_d[1,k", "w4_d[1,k:5"},  // the closing bracket may be left out
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.typed), c.line);
    EXPECT_EQ(said.front(), "dinamic array:");
    // Asked one index at a time until an empty answer.
    answers = {"1", "k", ""};
    EXPECT_EQ(run("w4_d"), "w4_d:5");
    // Two indexes and the empty answer that ends the list make three prompts.
    EXPECT_EQ(asked.size(), 3u);
    answers = {};
    // An empty first answer leaves no index at all, which gives the same result as w4_d[].
    EXPECT_EQ(run("w4_d"), "w4_d:invalid");
}

TEST_F(Watch, LongInputAndManyIndexesStayBounded) {
    Symbol* d = createArraySymbol("w5_d", 0);
    createDynamicArray(d);
    std::string many = "w5_d[";
    // Forty indexes and a trailing comma are far more than the watch keeps; the line still echoes
    // the typed text in full and shows no value.
    for (int i = 0; i < 40; i++) many += std::to_string(i) + ",";
    many += "]";
    EXPECT_EQ(run(many), many + ":");
    // At most ten values are asked for.
    answers = std::deque<std::string>(30, "v");
    EXPECT_EQ(run("w5_d"), "w5_d:");
    EXPECT_EQ(asked.size(), (size_t)WATCH_INDEXES);
    std::string huge = "w5_d[" + std::string(5000, 'x') + "]";
    ::testing::internal::CaptureStderr();
    // The key alone is 5000 characters, so the size can only match if the finished line is cut to
    // the limit.
    EXPECT_EQ(run(huge).size(), WATCH_TEXT_MAX);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Array key exceeds 256 characters"), std::string::npos);
    std::string longName(3000, 'n');
    std::string line = run(longName);
    EXPECT_EQ(line.size(), WATCH_TEXT_MAX);
    // Searching backwards from position 0 can match only at the start, so this shows that the cut
    // took the end of the line.
    EXPECT_EQ(line.rfind("nnn", 0), 0u);
}

TEST(DebuggerPanel, ListsTheLineReadForSyntaxErrorsAndTheLineRunOtherwise) {
    // The two line numbers differ so that each result tells which of them was used; only Syntax
    // together with error type 1 may give 20.
    parseLineId = 20;
    runLineId = 12;
    struct Case {
        int reportClass, errorType, line;
    } cases[] = {{Syntax, 1, 20}, {Runtime, 1, 12}, {Runtime, 0, 12}, {-1, 0, 12}, {Syntax, 2, 12}, {-1, 2, 12}};
    for (const Case& c : cases) {
        debugReportClass = c.reportClass;
        error_type = c.errorType;
        EXPECT_EQ(debuggerLine(), c.line) << c.reportClass << " " << c.errorType;
    }
    debugReportClass = -1;
    error_type = 0;
}

TEST(DebuggerPanel, NeverWaitsWhereNobodyCanType) {
    // Set before initialize, because SDL picks its video driver when the video subsystem starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) initialize(0, 0, 0);
    ASSERT_EQ(setdisplay(64, 48, 32, 1), 0);  // a display, but no keyboard
    ASSERT_TRUE(keyboardAbsent());
    int savedNodebug = nodebug;
    // Cleared so that the switch that turns the debugger off cannot be the reason for the early
    // return.
    nodebug = 0;
    debug = 1;
    screendebug();
    // Returning at all is half of the check, since waiting for a key would hang here; the request
    // must also be dropped and screen 8 must not stay live.
    EXPECT_EQ(debug, 0);
    EXPECT_EQ(SDLscreen_live[8], 0);
    nodebug = savedNodebug;
}

}  // namespace
