/*
 * Checks the program's data list, first through its own functions and then through the builtins
 * that scripts call, together with the date, command line, environment, shell, stop and stack dump
 * builtins. Builtin tests go through call, which pushes arguments on the interpreter's stack, runs
 * the routine and takes its single result off again. The list, the stack, the error state and the
 * argument table are globals shared by all these tests, so the fixtures reset or restore what they
 * touch. Tests that expect a report, or silence, capture the standard error stream around the
 * call.
 */
#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "runtime/diagnostics.h"
#include "runtime/arguments.h"
#include "services/datafunction.h"
#include "temp_dir_fixture.h"

namespace {

// The list lives in globals, so it is emptied on both sides of each test: before, so that counts
// start at 0, and after, so that no items reach a later test.
class Data : public ::testing::Test {
protected:
    void SetUp() override { init_data(); }
    void TearDown() override { init_data(); }
};

// An empty text is an item like the others and comes back as "", while the end of the list is a
// null pointer. The read past the end leaves datapointer at 4 instead of moving it on.
TEST_F(Data, ItemsComeBackInOrder) {
    for (const char* v : {"1", "2.5", "text", ""}) EXPECT_EQ(loaddata(v), 0);
    EXPECT_EQ(dataenter, 4);
    for (const char* v : {"1", "2.5", "text", ""}) {
        const char* got = readdata();
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, v);
    }
    EXPECT_EQ(readdata(), nullptr);
    EXPECT_EQ(datapointer, 4);
}

TEST_F(Data, NothingToReadBeforeData) {
    EXPECT_EQ(readdata(), nullptr);
    EXPECT_EQ(datapointer, 0);
}

TEST_F(Data, PointerOutsideTableReadsNothing) {
    // With one item stored, 0 is the only readable position. The values tried lie below the list,
    // at its end (1), in unfilled slots (5), and at or past the table's bound; a refused read must
    // leave the pointer as it was.
    loaddata("a");
    for (int p : {-1, -100, 1, 5, DATA_ITEMS, DATA_ITEMS + 7}) {
        datapointer = p;
        EXPECT_EQ(readdata(), nullptr) << p;
        EXPECT_EQ(datapointer, p);
    }
}

TEST_F(Data, TableBoundRefusesWithoutOverflow) {
    // Each item is the text of its own index, so reading the last slot shows that the refused
    // extra item overwrote nothing there. ASSERT stops at the first failure instead of repeating
    // it for thousands of items.
    for (int i = 0; i < DATA_ITEMS; i++) ASSERT_EQ(loaddata(std::to_string(i).c_str()), 0);
    EXPECT_EQ(loaddata("one too many"), -1);
    EXPECT_EQ(dataenter, DATA_ITEMS);
    datapointer = DATA_ITEMS - 1;
    EXPECT_STREQ(readdata(), "9999");
    EXPECT_EQ(readdata(), nullptr);
}

// One load and one read move both counters to 1 first, so the zeros found afterwards can only come
// from init_data.
TEST_F(Data, InitEmptiesTheList) {
    loaddata("x");
    readdata();
    init_data();
    EXPECT_EQ(dataenter, 0);
    EXPECT_EQ(datapointer, 0);
    EXPECT_EQ(readdata(), nullptr);
}

// Calls a builtin the way the evaluator does: arguments pushed in order,
// argCount set; returns the one result, which must be all that is left.
using Arg = std::variant<Number, std::string>;
// Only the field matching the result's type is filled. The other keeps a filler, "" or -9999, so a
// numeric expectation fails when a builtin returns a text.
struct Result {
    std::string text;
    Number number;
};
Result call(BuiltinRoutine routine, std::vector<Arg> args = {}) {
    // The depth before the arguments are pushed. A routine must take all its arguments and leave
    // one value, so two arguments at depth 0 raise tos to 2 and the routine must bring it to 1.
    int base = tos;
    for (const Arg& a : args) {
        if (std::holds_alternative<Number>(a)) pushNumber(std::get<Number>(a));
        else pushString(std::get<std::string>(a).c_str());
    }
    argCount = (int)args.size();
    routine();
    EXPECT_EQ(tos, base + 1) << "one result expected";
    Result r;
    // The text is copied into the Result before dropTos gives up the stack entry that holds it.
    r.text = getStackType(tos) == DATA_STRING ? getStackPointer(tos)->value.string : "";
    r.number = getStackType(tos) == DATA_NUMBER ? getStackPointer(tos)->value.number : -9999;
    dropTos();
    return r;
}

// Builtins run in a directory of their own with the panel off.
class ServiceBuiltins : public ::testing::Test {
protected:
    // A member is constructed before SetUp and destroyed after TearDown, so the whole test runs
    // inside this directory, and relative names such as out.txt or Korvo.err refer to it.
    TempDir work{"korvo-sys"};
    void SetUp() override {
        nodebug = 1;
        error_type = 0;
        error_description[0] = 0;
        init_data();
    }
    void TearDown() override {
        init_data();
        error_type = 0;
    }
    // Runs f and returns what it wrote to standard error. GoogleTest allows one such capture at a
    // time, so calls to this must not be nested.
    template <typename F> std::string reported(F f) {
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(ServiceBuiltins, DataThenReadGivesTexts) {
    // Data returns how many items it stored, and numbers are kept as text: 2.5 is read back as
    // "2.5".
    EXPECT_EQ(call(basData, {Number(1), Number(2.5), std::string("text")}).number, 3);
    EXPECT_EQ(call(basData).number, 0);
    std::string err = reported([] {
        EXPECT_EQ(call(basRead).text, "1");
        EXPECT_EQ(call(basRead).text, "2.5");
        EXPECT_EQ(call(basRead).text, "text");
    });
    EXPECT_EQ(err, "");
    err = reported([] { EXPECT_EQ(call(basRead).text, ""); });
    EXPECT_NE(err.find("3 it's out of range"), std::string::npos) << err;
    EXPECT_STREQ(error_description, "read data error");
    EXPECT_EQ(datapointer, 3);
}

TEST_F(ServiceBuiltins, ReadBeforeAnyData) {
    std::string err = reported([] { EXPECT_EQ(call(basRead).text, ""); });
    EXPECT_NE(err.find("0 it's out of range"), std::string::npos) << err;
}

TEST_F(ServiceBuiltins, ReadRepositions) {
    call(basData, {std::string("a"), std::string("b"), std::string("c")});
    // Each row sets an absolute position in a list of three, so the rows don't depend on each
    // other. Index 3 is the end and is accepted, 4 becomes -1, -2 stays as it is, and 1e12, too
    // large for an int, ends as the smallest int.
    struct Case {
        Number index;
        Number pointer;       // the result
        const char* report;   // "" when none
        const char* next;     // what a following read gives
        const char* nextReport;
    } cases[] = {
        {0, 0, "", "a", ""},
        {1, 1, "", "b", ""},
        {3, 3, "", "", "3 it's out of range"},  // the end itself is accepted
        {4, -1, "-1 it's out of range", "", "-1 it's out of range"},
        {-2, -2, "-2 it's out of range", "", "-2 it's out of range"},
        {1e12, -2147483648.0L, "-2147483648 it's out of range", "", "-2147483648 it's out of range"},
    };
    for (const Case& c : cases) {
        Result r;
        std::string err = reported([&] { r = call(basRead, {c.index}); });
        EXPECT_EQ(r.number, c.pointer) << (double)c.index;
        if (*c.report) EXPECT_NE(err.find(c.report), std::string::npos) << err;
        else EXPECT_EQ(err, "") << (double)c.index;
        // Without an argument, Read continues from the position just set. After a refused index it
        // fails again with the same number in the report instead of returning to the last good
        // position.
        err = reported([&] { r = call(basRead); });
        EXPECT_EQ(r.text, c.next) << (double)c.index;
        if (*c.nextReport) EXPECT_NE(err.find(c.nextReport), std::string::npos) << err;
        else EXPECT_EQ(err, "");
    }
}

TEST_F(ServiceBuiltins, DataBeyondTableIsRefused) {
    std::vector<Arg> many(255, Arg(std::string("v")));
    int stored = 0;
    // 39 calls store 9945 items, so the 40th has room for only 55 of its 255. The sum reaches
    // DATA_ITEMS exactly only if Data counts the items it really stored.
    for (int i = 0; i < 40; i++) stored += (int)call(basData, many).number;
    EXPECT_EQ(stored, DATA_ITEMS);
    EXPECT_EQ(dataenter, DATA_ITEMS);
    EXPECT_EQ(call(basData, {std::string("more")}).number, 0);
}

TEST_F(ServiceBuiltins, DateAndTimeFormats) {
    auto local = [](const char* fmt) {
        time_t now = time(nullptr);
        struct tm t;
        localtime_r(&now, &t);
        char b[32];
        strftime(b, sizeof b, fmt, &t);
        return std::string(b);
    };
    // The clock may tick between two readings, so the builtin is bracketed by one reading before
    // and one after, and a date equal to either is accepted.
    std::string before = local("%m-%d-%Y");
    std::string date = call(basDate).text;
    std::string after = local("%m-%d-%Y");
    EXPECT_TRUE(std::regex_match(date, std::regex("[01][0-9]-[0-3][0-9]-[0-9]{4}"))) << date;
    EXPECT_TRUE(date == before || date == after) << date;
    before = local("%H:%M:%S");
    std::string clock = call(basTime).text;
    after = local("%H:%M:%S");
    EXPECT_TRUE(std::regex_match(clock, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << clock;
    // Zero-padded fields of fixed width make text order the same as time order within a day.
    EXPECT_TRUE(before <= clock && clock <= after) << before << " " << clock << " " << after;
    Number t1 = call(basTicks).number;
    Number t2 = call(basTicks).number;
    EXPECT_GE(t1, 0);
    EXPECT_GE(t2, t1);
}

// A run started as: korvrt prog.korvo a b
class CommandLine : public ServiceBuiltins {
protected:
    char* saved[CMD_ARGS + 2];
    int savedCount;
    void SetUp() override {
        ServiceBuiltins::SetUp();
        // Only the pointers are saved, since the strings they refer to are not changed. Slots
        // after the fourth are then set to null, so no argument of the test program itself can
        // show through.
        std::copy(cmdArgv, cmdArgv + CMD_ARGS + 2, saved);
        savedCount = cmdArgc;
        std::fill(cmdArgv, cmdArgv + CMD_ARGS + 2, nullptr);
        const char* args[] = {"korvrt", "prog.korvo", "a", "b"};
        for (int i = 0; i < 4; i++) cmdArgv[i] = (char*)args[i];
        cmdArgc = 4;
    }
    void TearDown() override {
        std::copy(saved, saved + CMD_ARGS + 2, cmdArgv);
        cmdArgc = savedCount;
        ServiceBuiltins::TearDown();
    }
};

TEST_F(CommandLine, SlotsAndCounts) {
    EXPECT_EQ(call(basArgc).number, 4);
    EXPECT_EQ(call(basArgument).number, 4);
    EXPECT_EQ(call(basCommand).number, 4);
    // command(n) gives what argv(n - 1) gives: command(4) is "b" although argv(4) is already
    // empty, and command(0) has nothing before it. Fractions are cut off, so 2.9 acts as 2, and an
    // index outside the arguments gives "" without a report.
    struct Case {
        Number n;
        const char* argv;    // argv(n) and argument(n)
        const char* command; // command(n)
    } cases[] = {
        {0, "korvrt", ""}, {1, "prog.korvo", "korvrt"}, {2, "a", "prog.korvo"}, {3, "b", "a"},
        {4, "", "b"},       {5, "", ""},              {31, "", ""},          {32, "", ""},
        {33, "", ""},       {-1, "", ""},             {1e20, "", ""},        {2.9L, "a", "prog.korvo"},
    };
    std::string err = reported([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(call(basArgv, {c.n}).text, c.argv) << (double)c.n;
            EXPECT_EQ(call(basArgument, {c.n}).text, c.argv) << (double)c.n;
            EXPECT_EQ(call(basCommand, {c.n}).text, c.command) << (double)c.n;
        }
    });
    EXPECT_EQ(err, "");
}

TEST_F(ServiceBuiltins, EnvironmentVariables) {
    unsetenv("KORVO_TEST_VAR");
    EXPECT_EQ(call(basGetEnv, {std::string("KORVO_TEST_VAR")}).text, "");
    EXPECT_EQ(call(basSetEnv, {std::string("KORVO_TEST_VAR"), std::string("one two")}).number, 0);
    EXPECT_EQ(call(basGetEnv, {std::string("KORVO_TEST_VAR")}).text, "one two");
    // A number is stored as its text, without decimals when it is whole. The getenv below confirms
    // that the process environment itself changed.
    EXPECT_EQ(call(basSetEnv, {std::string("KORVO_TEST_VAR"), Number(42)}).number, 0);
    EXPECT_EQ(call(basGetEnv, {std::string("KORVO_TEST_VAR")}).text, "42");
    EXPECT_STREQ(getenv("KORVO_TEST_VAR"), "42");
    // An empty name or one containing "=" cannot name a variable; setenv refuses both.
    EXPECT_EQ(call(basSetEnv, {std::string(""), std::string("x")}).number, -1);
    EXPECT_EQ(call(basSetEnv, {std::string("A=B"), std::string("x")}).number, -1);
    unsetenv("KORVO_TEST_VAR");
}

TEST_F(ServiceBuiltins, ShellRunsTheCommandAndWaits) {
    // The file is read as soon as the call returns, so its content shows that Shell waited for the
    // command. The later "exit 3" shows that the command's own status is not passed on.
    EXPECT_EQ(call(basShell, {std::string("printf 'made by the shell' > out.txt")}).number, 0);
    std::ifstream in("out.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "made by the shell");
    EXPECT_EQ(call(basShell, {std::string("exit 3")}).number, 0);
}

TEST_F(ServiceBuiltins, StopOpensTheDebuggerAndCarriesOn) {
    // The hook is a plain function pointer, so its lambda cannot capture locals and records
    // through statics. They start at -1 so that a hook that never ran is noticed.
    static int seenDebug, seenType;
    static std::string seenDescription;
    seenDebug = seenType = -1;
    nodebug = 0;
    void (*savedHook)() = screendebugHook;
    screendebugHook = [] {
        seenDebug = debug;
        seenType = error_type;
        seenDescription = error_description;
        debug = 0; // the user continues
    };
    std::string err = reported([] { EXPECT_EQ(call(basStop).number, 0); });
    screendebugHook = savedHook;
    nodebug = 1;
    EXPECT_EQ(seenDebug, 1);
    EXPECT_EQ(seenType, 2);
    EXPECT_EQ(seenDescription, "stop encountered");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(std::filesystem::exists("Korvo.err"));
    // A later report is recorded again.
    EXPECT_EQ(error_type, 0);
}

TEST_F(ServiceBuiltins, StopUnderNoDebugCarriesOn) {
    std::string err = reported([] { EXPECT_EQ(call(basStop).number, 0); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(debug, 0);
}

TEST_F(ServiceBuiltins, PrintStackDumpsToStandardOutput) {
    // This value lies below the depth call starts from, so it survives the call and must be
    // dropped at the end of the test.
    pushNumber(5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(basPrintStack).number, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(1)-> 5.000000 "), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 6), "[TOS]\n");
    dropTos();
}

} // namespace
