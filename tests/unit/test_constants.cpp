/*
 * Checks the predefined constants: their order, types, values and global stack cells. Registration
 * runs at most once per process, through constantsRegistered(), which SetUp calls before each test
 * and which keeps the figures measured around initConsts(). Each constant takes the cell at
 * stackMax, which then drops by one, so an earlier constant has the higher stackPos. The symbols
 * and the stack outlive a test, so probe constants added by one test are still there for those
 * that follow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "language/constants.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"

namespace {

// The constants are registered once per process; what it cost is kept.
struct Registration {
    // True when constantsRegistered() did the registering itself. Otherwise the fields below keep
    // their zero and empty defaults and say nothing about the cost.
    bool here = false;
    int stackMaxBefore = 0;
    int stackMaxAfter = 0;
    std::string err;
};

const Registration& constantsRegistered() {
    // The static initialiser runs on the first call only. The lookup of vireo_version guards
    // initConsts(), since adding a name again prints a report and puts a newer entry in front of
    // the old one.
    static Registration r = [] {
        Registration result;
        if (findSymbol("vireo_version", nullptr)) return result;
        result.here = true;
        result.stackMaxBefore = stackMax;
        // Captured so that a duplicate name reported during registration can be checked later by a
        // test; an empty err means nothing was printed.
        testing::internal::CaptureStderr();
        initConsts();
        result.err = testing::internal::GetCapturedStderr();
        result.stackMaxAfter = stackMax;
        return result;
    }();
    return r;
}

class Constants : public testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        nodebug = 1;
        error_type = 0;
        // A stack that already exists is kept, as the constants are not registered again for later
        // tests.
        if (!sharedStack) sharedStack = newStack(128);
        currentScope = nullptr;
        explicitFlag = 0;
        commonFlag = 0;
        constantsRegistered();
    }
    // Looks the name up with no scope given and follows stackPos to its cell. A missing name fails
    // the test but does not end it, so callers have to handle nullptr.
    static Variant* cell(const char* name) {
        Symbol* s = findSymbol(name, nullptr);
        if (!s) ADD_FAILURE() << name << " is not registered";
        return s ? &stack[s->stackPos] : nullptr;
    }
    static Number number(const char* name) {
        Variant* v = cell(name);
        // No value expected in these tests is -1, so a missing constant fails the caller's
        // comparison too.
        if (!v) return -1;
        EXPECT_EQ(v->datatype, DATA_NUMBER) << name;
        return v->value.number;
    }
};

TEST_F(Constants, AllRegisteredInOrderInConsecutiveGlobalCells) {
    if (constantsRegistered().here) {
        EXPECT_EQ(constantsRegistered().err, "");
        EXPECT_EQ(constantsRegistered().stackMaxBefore - constantsRegistered().stackMaxAfter, 407);
    }
    // Walking back from the last constant reaches the first after 406 steps,
    // each one cell higher on the stack.
    Symbol* s = findSymbol("gp2x_topright", nullptr);
    ASSERT_NE(s, nullptr);
    // The walk starts from a name and not from the newest symbol, so probes added by other tests
    // do not change the count. It starts at 1 for gp2x_topright itself, and 406 steps bring it to
    // 407.
    int count = 1;
    for (; strcmp(s->name, "vireo_version") != 0; count++) {
        ASSERT_EQ(s->symboltype, SYM_CONSTANT) << s->name;
        EXPECT_EQ(s->scope, nullptr) << s->name;
        ASSERT_NE(s->prior, nullptr);
        EXPECT_EQ(s->prior->stackPos, s->stackPos + 1) << s->prior->name;
        s = s->prior;
        // Ends a walk that has missed vireo_version instead of following the chain further.
        ASSERT_LE(count, 407);
    }
    EXPECT_EQ(count, 407);
    EXPECT_EQ(s->symboltype, SYM_CONSTANT);
    // stackMax is the next cell to hand out, so it lies below the cells already taken.
    EXPECT_GT(findSymbol("gp2x_topright", nullptr)->stackPos, stackMax);

    // Spot checks of the order at the family boundaries.
    const char* sequence[] = {"vireo_version", "vireo_date", "true", "false", "null", "isfbsd"};
    for (size_t i = 0; i + 1 < sizeof sequence / sizeof sequence[0]; i++)
        EXPECT_EQ(findSymbol(sequence[i], nullptr)->stackPos, findSymbol(sequence[i + 1], nullptr)->stackPos + 1)
            << sequence[i];
    struct Pair {
        const char* before;
        const char* after;
    } pairs[] = {
        {"screen_colorkey", "k_backspace"}, {"k_escape", "k_esc"}, {"k_9", "k_0"},  {"k_0", "k_kp0"},
        {"k_undo", "gl_points"},            {"gl_texture_resident", "gp2x_north"},  {"gp2x_center", "gp2x_voldown"},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(findSymbol(p.before, nullptr)->stackPos, findSymbol(p.after, nullptr)->stackPos + 1) << p.before;
}

TEST_F(Constants, VersionConstantsAreStrings) {
    Variant* v = cell("vireo_version");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->datatype, DATA_STRING);
    EXPECT_STREQ(v->value.string, "2013");
    v = cell("vireo_date");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->datatype, DATA_STRING);
    EXPECT_STREQ(v->value.string, "11-Giu-2013");
}

TEST_F(Constants, NumericValues) {
    // Some names share a value: k_escape and k_esc are both 27, gl_logic_op and gl_index_logic_op
    // both 0x0BF1. Each GP2X mask is a single bit, from gp2x_north at 1 to gp2x_center at 262144
    // (1 << 18), so buttons can be combined with OR.
    struct Case {
        const char* name;
        long value;
    } cases[] = {
        {"true", 1}, {"false", 0}, {"null", 0}, {"isfbsd", 0}, {"islinux", 0}, {"iswin32", 0}, {"isopenbsd", 0},
        {"num_screens", 9}, {"num_images", 65536}, {"num_sprites", 1024}, {"num_bobs", 1024},
        {"num_waves", 1024}, {"num_socks", 1024}, {"num_membank", 255}, {"dual_playfields", 1},
        {"screen_colorkey", 2},
        // Key codes
        {"k_backspace", 8}, {"k_tab", 9}, {"k_return", 13}, {"k_escape", 27}, {"k_esc", 27}, {"k_space", 32},
        {"k_rightparent", 41}, {"k_leftparen", 40}, {"k_0", 48}, {"k_1", 49}, {"k_9", 57}, {"k_delete", 127},
        {"k_kp0", 256}, {"k_kp9", 265}, {"k_up", 273}, {"k_f1", 282}, {"k_f15", 296}, {"k_numlock", 300},
        {"k_undo", 322},
        // OpenGL enumerants
        {"gl_points", 0}, {"gl_lines", 1}, {"gl_polygon", 9}, {"gl_current_color", 0x0B00},
        {"gl_texture_2d", 0x0DE1}, {"gl_polygon_offset_fill", 0x8037}, {"gl_texture_resident", 0x8067},
        {"gl_smooth_point_size_range", 0x0B12}, {"gl_smooth_point_size_granularity", 0x0B13},
        {"gl_smooth_line_width_range", 0x0B22}, {"gl_smooth_line_width_granularity", 0x0B23},
        {"gl_point_size_range", 0}, {"gl_point_size_granularity", 0}, {"gl_line_width_range", 0},
        {"gl_line_width_granularity", 0}, {"gl_logic_op", 0x0BF1}, {"gl_index_logic_op", 0x0BF1},
        {"gl_texture_internal_format", 0x1003}, {"gl_texture_components", 0x1003},
        // GP2X button masks
        {"gp2x_north", 1}, {"gp2x_northwest", 2}, {"gp2x_west", 4}, {"gp2x_southwest", 8}, {"gp2x_south", 16},
        {"gp2x_southeast", 32}, {"gp2x_east", 64}, {"gp2x_northeast", 128}, {"gp2x_center", 262144},
        {"gp2x_voldown", 131072}, {"gp2x_volup", 65536}, {"gp2x_a", 4096}, {"gp2x_b", 8192},
        {"gp2x_x", 16384}, {"gp2x_y", 32768}, {"gp2x_start", 256}, {"gp2x_select", 512},
        {"gp2x_topleft", 1024}, {"gp2x_topright", 2048},
    };
    for (const Case& c : cases) EXPECT_EQ(number(c.name), (Number)c.value) << c.name;
    // Letter keys have no constants.
    EXPECT_EQ(findSymbol("k_a", nullptr), nullptr);
}

TEST_F(Constants, LaterConstantsTakeTheNextCellDown) {
    // The cell the next constant will get; the three additions below lower stackMax by three.
    int top = stackMax;
    addConst("constants_probe_number", 5);
    addStrConst("constants_probe_text", nullptr);
    char text[] = "copied";
    addStrConst("constants_probe_copy", text);
    // Changing the source after the call shows that the constant holds its own copy of the text.
    text[0] = 'X';
    EXPECT_EQ(stackMax, top - 3);

    Symbol* n = findSymbol("constants_probe_number", nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->symboltype, SYM_CONSTANT);
    EXPECT_EQ(n->stackPos, top);
    EXPECT_EQ(number("constants_probe_number"), 5);

    Variant* t = cell("constants_probe_text");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->datatype, DATA_STRING);
    EXPECT_STREQ(t->value.string, "");
    Variant* c = cell("constants_probe_copy");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->value.string, "copied");
    EXPECT_NE(c->value.string, text);
}

TEST_F(Constants, RegisteringANameTwiceIsReported) {
    // The second addConst() is reported but still takes effect. The report goes to stderr, so the
    // capture has to start before it.
    testing::internal::CaptureStderr();
    addConst("constants_probe_twice", 1);
    addConst("constants_probe_twice", 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("addSymbol: constant constants_probe_twice is already defined as constant"), std::string::npos)
        << err;
    // The newer entry is the one a lookup finds.
    EXPECT_EQ(number("constants_probe_twice"), 2);
}

} // namespace
