// The display, screen, drawing and keyboard builtins on the value stack:
// arguments in written order, optional forms, family reports, one result.
#include <initializer_list>

#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

// Calls the builtins through the value stack: call() is for numeric arguments and results, text()
// for routines that return a string. Both check that a routine removes its arguments and leaves
// exactly one result.
class EngineBuiltins : public Engine {
protected:
    TempDir dir{"korvo-engine"};
    void SetUp() override {
        // Keeps the reports that these tests provoke from asking for the debugger panel.
        nodebug = 1;
        Engine::SetUp();
    }
    // Call a routine as the evaluator does; the stack must end one higher.
    Number call(void (*routine)(), std::initializer_list<Number> args) {
        // Arguments are pushed in written order, so the last lies on top. argCount is the
        // routine's only sign of how many there are, which is how it tells its optional forms
        // apart.
        int before = tos;
        for (Number a : args) pushNumber(a);
        argCount = (int)args.size();
        routine();
        EXPECT_EQ(tos, before + 1) << "one result, arguments gone";
        return popNumber();
    }
    std::string text(void (*routine)()) {
        int before = tos;
        argCount = 0;
        routine();
        EXPECT_EQ(tos, before + 1);
        // The popped string belongs to the caller, so it is copied and then freed.
        char* s = popString();
        std::string t = s;
        free(s);
        return t;
    }
};

TEST_F(EngineBuiltins, DisplayFamily) {
    EXPECT_EQ(call(basSetDisplay, {200.9, 100, 32, 1}), 0);  // truncated toward zero
    EXPECT_EQ(call(basDisplayWidth, {}), 200);
    EXPECT_EQ(call(basDisplayHeight, {}), 100);
    EXPECT_EQ(call(basDisplayBpp, {}), 32);
    EXPECT_EQ(call(basDisplayMode, {}), 1);
    EXPECT_EQ(call(basSetAlphaChannel, {0}), 1);
    EXPECT_EQ(call(basSystemWidth, {}), systemwidth());
    EXPECT_EQ(call(basSystemHeight, {}), systemheight());
    // A bad mode leaves two texts on stderr, the engine's own with the number 7 and the general
    // family line, while error_description keeps a third wording.
    std::string err = stderrOf([&] { EXPECT_EQ(call(basSetDisplay, {800, 600, 16, 7}), -1); });
    EXPECT_NE(err.find("DIZuvoduv error - setDisplay: 7 is not a valid video mode "), std::string::npos);
    EXPECT_NE(err.find("DIZuvoduv Error \n"), std::string::npos);
    EXPECT_STREQ(error_description, "DIZuvoduv error - setDisplay: invalid video mode ");
    // The report set the global error state, which is cleared so that the following calls start
    // without an error.
    error_type = 0;
    // call() pushes numbers only, so the string and its argCount are set by hand here.
    pushString("a title");
    argCount = 1;
    basSetCaption();
    EXPECT_EQ(popNumber(), 0);
    EXPECT_EQ(text(basCaption), "a title");
    stderrOf([&] { EXPECT_EQ(call(basSetDefaults, {100, 100, 32, 9}), 0); });
    autoback(0);
}

TEST_F(EngineBuiltins, ScreenNumbersAboveSevenAreReportedButTried) {
    // Screen 8 really is opened, so basScreen prints the range message and still succeeds: the
    // next call reports 8 as the current screen.
    call(basScreenOpen, {8, 20, 20, 0, 0, 20, 20, 0});
    std::string err = stderrOf([&] { EXPECT_EQ(call(basScreen, {8}), 0); });
    EXPECT_NE(err.find("DIZuvoduv  Error:you can use 0 to 7 screen !!! \n"), std::string::npos);
    EXPECT_EQ(call(basScreen, {}), 8);
    EXPECT_EQ(call(basScreenClose, {8}), 0);
    // The copy fails because of destination -1. The range message and the engine's own reason both
    // appear.
    err = stderrOf([&] { EXPECT_EQ(call(basScreenCopy, {0, 0, 0, 1, 1, -1, 0, 0}), -1); });
    EXPECT_NE(err.find("DIZuvoduv Error: Error:you can use 0 to 7 screen !!! \n"), std::string::npos);
    EXPECT_NE(err.find("destination screen -1 does not exist"), std::string::npos);
    // Screen 9 was never opened, so here the attempt after the message does fail.
    err = stderrOf([&] { EXPECT_EQ(call(basScreenClone, {9, 0, 0, 0, 1, 1, 0}), -1); });
    EXPECT_NE(err.find("DIZuvoduv Error:you can use 0 to 7 screen !!! \n"), std::string::npos);
    err = stderrOf([&] { EXPECT_EQ(call(basScreenZ, {9}), -1); });
    EXPECT_NE(err.find("DIZuvoduv Error \n"), std::string::npos);
    error_type = 0;
}

TEST_F(EngineBuiltins, ScreenFamily) {
    // A screen of 1280 x 960 seen through a window of 640 x 480, which leaves 640 columns for
    // scrolling.
    EXPECT_EQ(call(basScreenOpen, {1, 1280, 960, 0, 0, 640, 480, 0}), 0);
    EXPECT_EQ(call(basWScreenRect, {}), 640);
    // Offsets are held inside the screen: 10000 becomes 1280 - 640 = 640, and -5 becomes 0.
    EXPECT_EQ(call(basOffset, {10000, -5}), 0);
    EXPECT_EQ(call(basXOffset, {}), 640);
    EXPECT_EQ(call(basYOffset, {}), 0);
    // Replaces the view with x 1, y 2, width 3, height 4 and flag 1, which the calls below read
    // back one by one.
    EXPECT_EQ(call(basScreenRect, {1, 2, 3, 4, 1}), 0);
    EXPECT_EQ(call(basXScreenRect, {}), 1);
    EXPECT_EQ(call(basYScreenRect, {}), 2);
    EXPECT_EQ(call(basHScreenRect, {}), 4);
    EXPECT_EQ(call(basFlagScreenRect, {}), 1);
    EXPECT_EQ(call(basScreenWidth, {}), 1280);
    EXPECT_EQ(call(basScreenHeight, {}), 960);
    EXPECT_EQ(call(basLastScreen, {}), 1);
    // The second argument may be left out.
    EXPECT_EQ(call(basScreenZ, {1, 0}), 0);
    EXPECT_EQ(call(basScreenZ, {1}), 0);
    // Without an argument the current setting is returned; with one it is set and returned, and a
    // negative value keeps its sign.
    EXPECT_EQ(call(basSetAutoBack, {}), 0);
    EXPECT_EQ(call(basSetAutoBack, {-40}), -40);
    EXPECT_EQ(call(basSetAutoBack, {}), -40);
    EXPECT_EQ(call(basSetAutoBack, {0}), 0);
    EXPECT_EQ(call(basDualPlayfield, {}), 0);
    EXPECT_EQ(call(basFps, {1}), 0);
    EXPECT_EQ(call(basFps, {}), 0);
    EXPECT_EQ(call(basScreenSwap, {}), 0);
    EXPECT_EQ(call(basWaitVbl, {}), 0);
    EXPECT_EQ(call(basCls, {}), 0);
    EXPECT_EQ(call(basScreenAlpha, {1, 128}), 0);
    EXPECT_EQ(call(basScreenLock, {1}), 0);
    EXPECT_EQ(call(basScreenUnlock, {1}), 0);
    // Creates screen 2 from screen 1, so it has to come before the copy into screen 2.
    EXPECT_EQ(call(basScreenClone, {2, 1, 0, 0, 10, 10, 0}), 0);
    EXPECT_EQ(call(basScreenCopy, {1, 0, 0, 5, 5, 2, 1, 1}), 0);
    EXPECT_EQ(call(basDirectScreen, {}), 0);
}

TEST_F(EngineBuiltins, ColourAndPalette) {
    // Red is the highest byte: 255 * 65536 + 128 * 256 + 0 = 16744448.
    EXPECT_EQ(call(basRgb, {255, 128, 0}), 16744448);
    // With an argument the colour is set and the result is 0; without one the current colour is
    // returned.
    EXPECT_EQ(call(basInk, {(Number)rgb(1, 2, 3)}), 0);
    EXPECT_EQ(call(basInk, {}), rgb(1, 2, 3));
    // A second argument of -1 reads an entry without changing it. The three values are kept
    // because basPalette overwrites entries from 0 upward, and they are put back below.
    int saved[3] = {color(0, -1), color(1, -1), color(2, -1)};
    EXPECT_EQ(call(basPalette, {11, 22, 33}), 0);
    EXPECT_EQ(call(basColor, {0}), 11);
    EXPECT_EQ(call(basColor, {2}), 33);
    EXPECT_EQ(call(basPalette, {}), -1);
    EXPECT_EQ(call(basColor, {1, 5}), 0);
    EXPECT_EQ(call(basColor, {1}), 5);
    // An index outside the palette is reported and gives -1.
    std::string err = stderrOf([&] { EXPECT_EQ(call(basColor, {300}), -1); });
    EXPECT_NE(err.find("300 color Error\n"), std::string::npos);
    error_type = 0;
    for (int i = 0; i < 3; i++) color(i, saved[i]);
    EXPECT_EQ(call(basEnablePalette, {}), 0);
    int a = color(16, -1), b = color(17, -1);
    // Three arguments turn the range by one step at once, so entry 16 takes the colour 17 had.
    EXPECT_EQ(call(basColorCycling, {16, 17, 0}), 0);  // one step now
    EXPECT_EQ(color(16, -1), b);
    // The fourth argument is a delay, which is stored in colorcycling_delay and returned. A call
    // with fewer than three arguments sets it back to 0.
    EXPECT_EQ(call(basColorCycling, {16, 17, 0, 40}), 40);
    EXPECT_EQ(colorcycling_delay, 40);
    EXPECT_EQ(call(basColorCycling, {16, 17}), 0);  // too few: stop
    EXPECT_EQ(colorcycling_delay, 0);
    EXPECT_EQ(call(basColorCycling, {}), 0);
    // The step above moved both entries, so their first colours are restored.
    color(16, a);
    color(17, b);
}

TEST_F(EngineBuiltins, Drawing) {
    ink(rgb(255, 255, 255));
    EXPECT_EQ(call(basDot, {1, 1}), 0);
    EXPECT_EQ(call(basPoint, {1, 1}), rgb(255, 255, 255));
    // The optional colour stays on as the ink: the line and the shapes after it are expected in
    // green although ink() was last given white.
    EXPECT_EQ(call(basPlot, {2, 1, (Number)rgb(0, 255, 0)}), 0);
    EXPECT_EQ(call(basPoint, {2, 1}), rgb(0, 255, 0));
    EXPECT_EQ(call(basLine, {0, 10, 3, 11}), 0);
    // From (0, 10) to (3, 11) the line is at 10.67 for x = 2, which is drawn in row 11.
    EXPECT_EQ(point(2, 11), rgb(0, 255, 0));
    EXPECT_EQ(call(basBox, {10, 10, 12, 12}), 0);
    EXPECT_EQ(point(12, 11), rgb(0, 255, 0));
    // A box is an outline, so its centre is still black; this pixel is painted at the end of the
    // test.
    EXPECT_EQ(point(11, 11), 0);
    EXPECT_EQ(call(basBar, {20, 20, 21, 21}), 0);
    EXPECT_EQ(point(21, 21), rgb(0, 255, 0));
    EXPECT_EQ(call(basRectangle, {30, 30, 2, 2}), 0);
    // Without the fifth argument the rectangle is an outline around this point; with 1 it is
    // filled.
    EXPECT_EQ(point(31, 31), 0);
    EXPECT_EQ(call(basRectangle, {30, 30, 2, 2, 1}), 0);
    EXPECT_EQ(point(31, 31), rgb(0, 255, 0));
    EXPECT_EQ(call(basCircle, {100, 100, 10}), 0);
    EXPECT_EQ(point(100, 109), rgb(0, 255, 0));
    EXPECT_EQ(call(basFillCircle, {150, 100, 5}), 0);
    EXPECT_EQ(call(basEllipse, {200, 100, 10, 5}), 0);
    EXPECT_EQ(call(basFillEllipse, {250, 100, 10, 5}), 0);
    EXPECT_EQ(point(250, 100), rgb(0, 255, 0));
    EXPECT_EQ(call(basTriangle, {40, 40, 50, 40, 40, 50}), 0);
    // A point inside the triangle and off its edges, which shows that it is filled.
    EXPECT_EQ(point(42, 42), rgb(0, 255, 0));
    ink(rgb(255, 0, 0));
    // The green box from 10 to 12 encloses the single pixel (11, 11), which turns red.
    EXPECT_EQ(call(basPaint, {11, 11}), 0);
    EXPECT_EQ(point(11, 11), rgb(255, 0, 0));
    // The pixel already has the ink colour, so there is nothing to fill and the result is -1.
    EXPECT_EQ(call(basPaint, {11, 11}), -1);
}

TEST_F(EngineBuiltins, PolylineIsClosedAndPolygonIsAFan) {
    ink(rgb(255, 255, 255));
    // Seven arguments: the odd last one belongs to no point.
    EXPECT_EQ(call(basPolyLine, {10, 10, 20, 10, 20, 20, 999}), 0);
    // The points are (10, 10), (20, 10) and (20, 20); the checks take one pixel from each side and
    // one from outside the outline.
    EXPECT_EQ(point(15, 10), rgb(255, 255, 255));
    EXPECT_EQ(point(20, 15), rgb(255, 255, 255));
    EXPECT_EQ(point(15, 15), rgb(255, 255, 255));  // closing line back to the first point
    EXPECT_EQ(point(12, 15), 0);
    // Seen from the first corner, the square is two triangles that share the diagonal to (70, 70).
    // Checking every pixel would show a gap along it, and x = 71 lies just outside.
    EXPECT_EQ(call(basPolygon, {50, 50, 70, 50, 70, 70, 50, 70}), 0);
    for (int y = 50; y <= 70; y++)
        for (int x = 50; x <= 70; x++) ASSERT_EQ(point(x, y), rgb(255, 255, 255)) << x << "," << y;
    EXPECT_EQ(point(71, 60), 0);
}

TEST_F(EngineBuiltins, KeyboardWaitAndTimer) {
    // 0 is no valid key code and is reported, whereas a valid key that is not held down simply
    // gives 0.
    std::string err = stderrOf([&] { EXPECT_EQ(call(basKey, {0}), -1); });
    EXPECT_NE(err.find("DIZuvoduv error- key: 0 is an invalid keycode value"), std::string::npos);
    EXPECT_NE(err.find("DIZuvoduv Error \n"), std::string::npos);
    error_type = 0;
    EXPECT_EQ(call(basKey, {SDLK_SPACE}), 0);
    // Cleared so that basInKey has no earlier key to return.
    lastkey = 0;
    EXPECT_EQ(call(basInKey, {}), 0);
    EXPECT_EQ(call(basWait, {0}), 0);
    EXPECT_EQ(call(basWait, {10}), 0);
    EXPECT_GE(call(basTimer, {}), 0);
    // The key press is put into SDL's queue beforehand, since the wait needs an event to end.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.unicode = 'q';
    SDL_PushEvent(&e);
    EXPECT_EQ(call(basWaitKey, {}), 0);
    // The first wait took its event from the queue, so it is pushed again for the form that waits
    // for one given key.
    SDL_PushEvent(&e);
    EXPECT_EQ(call(basWaitKey, {'q'}), 0);
    // Keeps the q from reaching a later test through this global.
    lastkey = 0;
}

}  // namespace
}  // namespace enginetest
