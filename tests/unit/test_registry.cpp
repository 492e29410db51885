/*
 * Checks the table of builtin routines, the global symbols registered from it, the check of
 * argument counts against those symbols, and the routines that only report that they are not
 * implemented. The fixture registers the table on first use and resets the error, scope and flag
 * globals before each test. Symbols and the value stack live on from test to test, so tests
 * compare against the state they find and use probe names of their own. Messages are caught from
 * stderr and searched for the expected words, while stack effects are measured from the value of
 * tos beforehand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"

namespace {

// Counts up to the row with a null name, which is what ends the table, so the result is also the
// index of that row.
int tableRows() {
    int n = 0;
    while (builtin[n].name) n++;
    return n;
}

// Finds the first row whose name matches exactly, case included, and gives null when there is
// none.
const BuiltinEntry* row(const char* name) {
    for (const BuiltinEntry* r = builtin; r->name; r++)
        if (strcmp(r->name, name) == 0) return r;
    return nullptr;
}

// The table is registered once per process; what registration printed is kept.
struct Registration {
    // True when the registration was done here and err therefore holds its output. When the names
    // were already present, err is empty because nothing was captured.
    bool here = false;
    std::string err;
};

const Registration& builtinsRegistered() {
    // A function-local static runs its initialiser on the first call only, so later calls return
    // the same record.
    static Registration r = [] {
        Registration result;
        // "argument" is the first row of the table, so finding it means the table was registered
        // before. Registering again would report the names as already declared.
        if (findSymbol("argument", nullptr)) return result;
        result.here = true;
        testing::internal::CaptureStderr();
        initBuiltins();
        result.err = testing::internal::GetCapturedStderr();
        return result;
    }();
    return r;
}

class Builtins : public testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        nodebug = 1;
        error_type = 0;
        // The stack is created once and then shared by the tests, so a test must judge it relative
        // to the tos it finds.
        if (!sharedStack) sharedStack = newStack(128);
        // With no current scope, the symbols that tests add and look up are global ones.
        currentScope = nullptr;
        explicitFlag = 0;
        commonFlag = 0;
        // Reports name the line they were raised on.
        runLineId = parseLineId = eAddSourceCode(0, 1, "probe line\n");
        builtinsRegistered();
    }
};

TEST_F(Builtins, TableHoldsEveryNameAndEndsWithTheTerminator) {
    // The rows have indexes 0 to 426, which puts the terminator at 427. Adding or removing a
    // builtin means changing these numbers and the other 427 further down.
    EXPECT_EQ(tableRows(), 427);
    EXPECT_STREQ(builtin[0].name, "argument");
    EXPECT_STREQ(builtin[426].name, "sql_get_image");
    EXPECT_EQ(builtin[427].name, nullptr);
    EXPECT_EQ(builtin[427].routine, nullptr);
    std::set<BuiltinRoutine> routines;
    for (const BuiltinEntry* r = builtin; r->name; r++) {
        EXPECT_NE(r->routine, nullptr) << r->name;
        routines.insert(r->routine);
    }
    // There are fewer routines than names because aliases share one: 427 names on 341 routines
    // leave 86 rows that repeat a routine.
    EXPECT_EQ(routines.size(), 341u);
}

// args is the required number and optargs the number allowed on top of it, so "mid" with 2 and 1
// takes two or three, and "polygon" with 6 and 254 takes 6 to 260.
TEST_F(Builtins, ArgumentBoundsOfSelectedRows) {
    struct Case {
        const char* name;
        int args, optargs;
    } cases[] = {
        {"left", 2, 0},       {"mid", 2, 1},           {"mid$", 2, 1},      {"palette", 0, 255},
        {"data", 0, 255},     {"polygon", 6, 254},     {"polyline", 6, 254}, {"format", 1, 20},
        {"format$", 1, 20},   {"argument", 0, 1},      {"instr", 2, 1},     {"playtrackscd", 1, 4},
        {"colorcycling", 0, 4}, {"textrender", 2, 2},  {"memcopy", 5, 0},   {"screenopen", 8, 0},
        {"sql_get_image", 3, 0}, {"stop", 0, 0},
    };
    for (const Case& c : cases) {
        const BuiltinEntry* r = row(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->args, c.args) << c.name;
        EXPECT_EQ(r->optargs, c.optargs) << c.name;
    }
}

TEST_F(Builtins, AliasesShareOneRoutineAndSitSideBySide) {
    std::vector<std::vector<const char*>> groups = {
        {"len", "length"},       {"chr", "chr$"},        {"bjoy", "joybuttons", "fire"},
        {"dot", "setpixel", "putpixel"}, {"typeof$", "typeof"}, {"fix", "floor"},
        {"kill", "filedelete"},  {"sql_open"},
    };
    for (const auto& g : groups) {
        const BuiltinEntry* first = row(g[0]);
        ASSERT_NE(first, nullptr) << g[0];
        for (size_t i = 0; i < g.size(); i++) {
            const BuiltinEntry* r = row(g[i]);
            ASSERT_NE(r, nullptr) << g[i];
            // Compares row addresses, so the aliases must follow each other in exactly the order
            // listed in the group.
            EXPECT_EQ(r, first + i) << g[i] << " is not next to its alias";
            EXPECT_EQ(r->routine, first->routine) << g[i];
            EXPECT_EQ(r->args, first->args) << g[i];
            EXPECT_EQ(r->optargs, first->optargs) << g[i];
        }
    }
    // The groups above only compare rows with each other. These lines tie some names to the actual
    // function, so a whole group pointing at the wrong routine is noticed too.
    EXPECT_EQ(row("len")->routine, &basLen);
    EXPECT_EQ(row("chr$")->routine, &basChr);
    EXPECT_EQ(row("fire")->routine, &basBJoy);
    EXPECT_NE(row("len")->routine, row("left")->routine);
    EXPECT_NE(row("sql_open")->routine, row("sql_close")->routine);

    // Every routine's rows form one run of the table.
    std::map<BuiltinRoutine, int> lastRow;
    for (int i = 0; builtin[i].name; i++) {
        auto seen = lastRow.find(builtin[i].routine);
        // When a routine has been seen before, its last row must be the one directly above. A
        // routine at rows 5 and 7 with another at 6 would fail here.
        if (seen != lastRow.end()) EXPECT_EQ(seen->second, i - 1) << builtin[i].name;
        lastRow[builtin[i].routine] = i;
    }
}

TEST_F(Builtins, RegistrationMakesGlobalBuiltinSymbols) {
    // Registration should print nothing. That can be judged only if it happened under the capture.
    if (builtinsRegistered().here) EXPECT_EQ(builtinsRegistered().err, "");
    int found = 0;
    for (const BuiltinEntry* r = builtin; r->name; r++) {
        Symbol* s = findSymbol(r->name, nullptr);
        ASSERT_NE(s, nullptr) << r->name;
        EXPECT_EQ(s->symboltype, SYM_BUILTIN) << r->name;
        EXPECT_EQ(s->scope, nullptr) << r->name;
        EXPECT_EQ(s->args, r->args) << r->name;
        EXPECT_EQ(s->optargs, r->optargs) << r->name;
        EXPECT_EQ(s->builtin, r->routine) << r->name;
        found++;
    }
    EXPECT_EQ(found, 427);
    // Visible from inside a routine as well.
    currentScope = addSymbol("registry_probe_sub", nullptr, SYM_SUB);
    EXPECT_EQ(findSymbol("len", nullptr)->builtin, &basLen);
    currentScope = nullptr;
}

TEST_F(Builtins, AddBuiltinSkipsNamesAlreadyTaken) {
    struct Case {
        const char* name;
        int existingKind;
        const char* message;
    } cases[] = {
        {"len", SYM_BUILTIN, "builtin len is already declared as a function"},
        {"registry_probe_kw", SYM_KEYWORD, "builtin registry_probe_kw is already declared as a keyword"},
        {"registry_probe_const", SYM_CONSTANT, "builtin registry_probe_const is already declared as a constant"},
    };
    for (const Case& c : cases) {
        Symbol* before = findSymbol(c.name, nullptr);
        // "len" exists from registration, while the keyword and constant probes are created here
        // with the kind that the message must mention.
        if (!before) before = addSymbol(c.name, nullptr, c.existingKind);
        // Remembering the newest symbol shows whether addBuiltin() appended anything: lastSymbol
        // would have moved.
        Symbol* newest = lastSymbol;
        testing::internal::CaptureStderr();
        // The arguments differ on purpose from what the existing symbols hold, so an overwrite
        // would show up in args and, for "len", in the routine checked after the loop.
        addBuiltin(c.name, basRun, 7, 7);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("Runtime error: "), std::string::npos) << err;
        EXPECT_EQ(lastSymbol, newest) << c.name << " was added anyway";
        EXPECT_EQ(findSymbol(c.name, nullptr), before);
        EXPECT_NE(before->args, 7);
    }
    EXPECT_EQ(findSymbol("len", nullptr)->builtin, &basLen);

    testing::internal::CaptureStderr();
    // The symbol is not removed afterwards, so no other test in this process may count on the name
    // being free.
    addBuiltin("registry_probe_new", basQuickSort, 3, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Symbol* s = findSymbol("registry_probe_new", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->symboltype, SYM_BUILTIN);
    EXPECT_EQ(s->args, 3);
    EXPECT_EQ(s->optargs, 1);
    EXPECT_EQ(s->builtin, &basQuickSort);
}

// The wording depends on the bounds: a builtin without optional arguments names one exact count,
// the others say "at least" or "at most". The upper limit is the sum of both numbers, so "format$"
// with 1 and 20 accepts 21 and refuses 22.
TEST_F(Builtins, ArgumentCountsCheckedAgainstRegisteredBounds) {
    struct Case {
        const char* name;
        int written;
        const char* message; // nullptr: accepted
    } cases[] = {
        {"left", 1, "function left expects 2 args, not 1"},
        {"left", 3, "function left expects 2 args, not 3"},
        {"left", 2, nullptr},
        {"mid", 1, "function mid expects at least 2 args, not 1"},
        {"mid", 2, nullptr},
        {"mid", 3, nullptr},
        {"mid", 4, "function mid expects at most 3 args, not 4"},
        {"palette", 0, nullptr},
        {"palette", 255, nullptr},
        {"palette", 256, "function palette expects at most 255 args, not 256"},
        {"polygon", 5, "function polygon expects at least 6 args, not 5"},
        {"polygon", 260, nullptr},
        {"polygon", 261, "function polygon expects at most 260 args, not 261"},
        {"format$", 21, nullptr},
        {"format$", 22, "function format$ expects at most 21 args, not 22"},
        {"cls", 1, "function cls expects 0 args, not 1"},
    };
    for (const Case& c : cases) {
        Symbol* s = findSymbol(c.name, nullptr);
        ASSERT_NE(s, nullptr) << c.name;
        testing::internal::CaptureStderr();
        checkArgCount(s, c.written);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.message) {
            EXPECT_NE(err.find(std::string("Syntax error: ") + c.message), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "") << c.name << " with " << c.written;
        }
    }
}

TEST_F(Builtins, NotImplementedBuiltinsConsumeTheirArgumentsAndGiveZero) {
    struct Case {
        const char* name;
        int args;
        const char* display;
    } cases[] = {
        {"run", 1, "Run"},         {"convbase", 2, "ConvBase"}, {"convbase$", 2, "ConvBase"},
        {"quicksort", 3, "QuickSort"}, {"format", 1, "Format"}, {"format$", 4, "Format"},
    };
    for (const Case& c : cases) {
        error_type = 0;
        error_description[0] = 0;
        // A marker under the arguments shows whether the routine pops too much.
        pushStringCopy("below");
        int base = tos;
        for (int i = 0; i < c.args; i++) {
            // Numbers and strings alternate, so the routine has to discard both kinds: four
            // arguments are 10, "text", 12, "text".
            if (i % 2) pushStringCopy("text");
            else pushNumber(i + 10);
        }
        Symbol* s = findSymbol(c.name, nullptr);
        ASSERT_NE(s, nullptr) << c.name;
        // The routine takes no parameters. It learns from argCount how many values on the stack
        // are its own.
        argCount = c.args;
        testing::internal::CaptureStderr();
        s->builtin();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("Runtime error: ") + c.display + " is not implemented yet"),
                  std::string::npos) << err;
        EXPECT_EQ(error_type, 1);
        EXPECT_STREQ(error_description, "not implemented yet ");
        // The arguments are gone and one result has taken their place, whatever their number was.
        ASSERT_EQ(tos, base + 1) << c.name;
        EXPECT_EQ(getStackType(tos), DATA_NUMBER);
        EXPECT_EQ(popNumber(), 0);
        char* below = popString();
        EXPECT_STREQ(below, "below");
        // The popped string belongs to the caller, who has to free it.
        free(below);
    }
}

TEST_F(Builtins, PendingRoutineReportsTheLanguageName) {
    pushNumber(99);
    int base = tos;
    pushNumber(1);
    pushStringCopy("two");
    argCount = 2;
    testing::internal::CaptureStderr();
    notImplementedCall("screenopen");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("screenopen is not implemented yet"), std::string::npos) << err;
    // Two arguments were replaced by a single zero, and the 99 pushed before them is still
    // underneath.
    ASSERT_EQ(tos, base + 1);
    EXPECT_EQ(popNumber(), 0);
    EXPECT_EQ(popNumber(), 99);

    // notYet only reports: the stack is the caller's business.
    int before = tos;
    error_type = 0;
    testing::internal::CaptureStderr();
    notYet("whatever");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("whatever is not implemented yet"), std::string::npos) << err;
    EXPECT_EQ(tos, before);
    EXPECT_EQ(error_type, 1);
}

} // namespace
