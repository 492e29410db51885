// The mouse on the dummy driver, where a warp moves the library's own
// pointer state: positions, buttons, the rectangle test, showing and hiding,
// and the software pointer shapes with what they save and restore.
#include <climits>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/mouse.h"
#include "engine/sprite.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

// The colours of the built-in shapes as 0xRRGGBB; shapeRows turns them into the letters O, B and
// S.
constexpr int ORANGE = 0xEEAA00, BROWN = 0xCC6600, SAND = 0xEECC88;

// SDL_GetKeyState returns the library's own key array, so writing to it makes a key look held
// without any event. The key stays down until it is cleared.
void hold(SDLKey k, bool down) { SDL_GetKeyState(nullptr)[k] = down; }

// Starts each test with the pointer hidden, the system pointer selected and image slot 0 empty,
// because these are globals that an earlier test may have changed. The static helpers move the
// pointer, read back the shape in slot 0 and make ticks fail.
class Mouse : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        mousehide();
        changemouse(0);
        // Slot 0 has two surfaces, the plain picture and the colour-keyed one; either is reason
        // enough to empty it. The hot spot is kept apart from them and is cleared by hand.
        if (SDLimage[0] || SDLimageCC[0]) deleteimage(0);
        SDL_hsx[0] = SDL_hsy[0] = 0;
        error_type = 0;
    }
    // Undoes failTicks: with Ctrl+C still held and a composite due, ticks in a later test would
    // fail too.
    void TearDown() override {
        hold(SDLK_LCTRL, false);
        hold(SDLK_c, false);
        SDLautoback = 0;
    }
    // Put the pointer at display (x, y) and let the library take the move.
    static void moveTo(int x, int y) {
        locatemouse(x, y);
        getevent();
    }
    // The shape in slot 0 as rows of O (0xEEAA00), B (0xCC6600), S (0xEECC88)
    // and . (black, transparent), the first 16 rows and columns.
    static std::vector<std::string> shapeRows() {
        SDL_Surface* s = SDLimageCC[0];
        std::vector<std::string> rows;
        if (!s) return rows;
        const PixelOps* ops = pixelOps(s);
        // SDL asks for a surface to be locked before its pixels are read directly. Each lock needs
        // its unlock before the function returns.
        SDL_LockSurface(s);
        for (int y = 0; y < 16; y++) {
            std::string row;
            for (int x = 0; x < 16; x++) {
                // The raw pixel is turned back into 0xRRGGBB first, so the letters do not depend
                // on how the display lays out its colours. A colour outside the palette shows as
                // '?' and makes the row comparison fail.
                int c = ops->rgb(ops->get(s, x, y));
                row += c == 0 ? '.' : c == ORANGE ? 'O' : c == BROWN ? 'B' : c == SAND ? 'S' : '?';
            }
            rows.push_back(row);
        }
        SDL_UnlockSurface(s);
        return rows;
    }
    // The rest of the 32 x 32 picture is transparent black.
    static bool blackOutsideShape() {
        SDL_Surface* s = SDLimageCC[0];
        const PixelOps* ops = pixelOps(s);
        SDL_LockSurface(s);
        bool black = true;
        for (int y = 0; y < s->h; y++)
            for (int x = 0; x < s->w; x++)
                if ((x >= 16 || y >= 16) && ops->get(s, x, y) != 0) black = false;
        SDL_UnlockSurface(s);
        return black;
    }
    // Make every housekeeping tick fail: a composite is due and Ctrl+C is held.
    static void failTicks() {
        hold(SDLK_LCTRL, true);
        hold(SDLK_c, true);
        SDLautoback = 1;
        // A time 100 ms in the past makes the composite overdue at once, so the next tick has work
        // to do and meets the held keys.
        SDLautobacktime = SDL_GetTicks() - 100;
    }
};

// SDL_BUTTON(n) is bit n - 1 of the mask, and the lowest set bit decides. Middle and right
// together are 2 + 4 = 6, which gives button 2.
TEST_F(Mouse, ButtonNumberIsTheLowestPressed) {
    struct Case {
        Uint8 mask;
        int button;
    } cases[] = {
        {0, 0},
        {SDL_BUTTON(SDL_BUTTON_LEFT), 1},
        {SDL_BUTTON(SDL_BUTTON_MIDDLE), 2},
        {SDL_BUTTON(SDL_BUTTON_RIGHT), 3},
        {SDL_BUTTON(SDL_BUTTON_WHEELUP), 4},
        {SDL_BUTTON(SDL_BUTTON_WHEELDOWN), 5},
        {SDL_BUTTON(SDL_BUTTON_LEFT) | SDL_BUTTON(SDL_BUTTON_RIGHT), 1},
        {SDL_BUTTON(SDL_BUTTON_MIDDLE) | SDL_BUTTON(SDL_BUTTON_RIGHT), 2},
        {SDL_BUTTON(SDL_BUTTON_RIGHT) | SDL_BUTTON(SDL_BUTTON_WHEELDOWN), 3},
        {SDL_BUTTON(SDL_BUTTON_WHEELUP) | SDL_BUTTON(SDL_BUTTON_WHEELDOWN), 4},
        {0x1F, 1},
        {0xE0, 0},  // bits of buttons the language has no number for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(mouseButtonNumber(c.mask), c.button);
    }
    EXPECT_EQ(bmouse(), 0);  // no button held on the dummy driver
}

// Coordinates are cut to 16 bits on their way to the library: 65536 + 7 arrives as 7. The getevent
// call after each move lets the library take it before the position is read.
TEST_F(Mouse, PositionOnTheDisplayAndPlacement) {
    struct Case {
        int x, y, ex, ey;
    } cases[] = {
        {10, 15, 10, 15},
        {0, 0, 0, 0},
        {319, 239, 319, 239},
        {65536 + 7, 65536 + 9, 7, 9},  // only the low 16 bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(locatemouse(c.x, c.y), 0);
        getevent();
        EXPECT_EQ(xmouse(), c.ex);
        EXPECT_EQ(ymouse(), c.ey);
    }
    // Any other number places the pointer somewhere on the display.
    for (int v : {-1, -70000, INT_MIN, INT_MAX, 1000}) {
        // -1 becomes 65535 in 16 bits, far off the 320 x 240 display. The test fixes no exact
        // place for such numbers, just that the pointer ends up within the display.
        SCOPED_TRACE(v);
        EXPECT_EQ(locatemouse(v, v), 0);
        getevent();
        EXPECT_GE(xmouse(), 0);
        EXPECT_LT(xmouse(), 320);
        EXPECT_GE(ymouse(), 0);
        EXPECT_LT(ymouse(), 240);
    }
}

// Screen position is display position minus viewport origin plus scroll offset. For x at display
// 299 that is 299 - 100 + 40 = 239. Points outside the viewport are not clamped, so display (0, 0)
// gives (-60, -50).
TEST_F(Mouse, PositionInScreenCoordinates) {
    // Viewport at (100, 50), scrolled by (40, 0).
    ASSERT_EQ(screenopen(1, 400, 300, 100, 50, 200, 150, 0), 0);
    ASSERT_EQ(offset(40, 0), 0);
    struct Case {
        int x, y, sx, sy;
    } cases[] = {{100, 50, 40, 0}, {0, 0, -60, -50}, {299, 199, 239, 149}};
    for (const Case& c : cases) {
        moveTo(c.x, c.y);
        EXPECT_EQ(xmousescreen(1), c.sx);
        EXPECT_EQ(ymousescreen(1), c.sy);
        EXPECT_EQ(xmousescreen(0), c.x);  // screen 0 fills the display unscrolled
        EXPECT_EQ(ymousescreen(0), c.y);
    }
    // A closed screen keeps what its viewport and offset last held.
    ASSERT_EQ(screenclose(1), 0);
    moveTo(100, 50);
    EXPECT_EQ(xmousescreen(1), 40);
}

// Both messages go to stderr with the number in them and no line break, so they run together here.
// error_description leaves the number out and holds the later message, the one from yMouseScreen.
TEST_F(Mouse, ScreenNumbersOutsideTheTableGiveMinusOne) {
    for (int n : {-1, 9, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(n);
        std::string err = stderrOf([&] {
            EXPECT_EQ(xmousescreen(n), -1);
            EXPECT_EQ(ymousescreen(n), -1);
        });
        EXPECT_EQ(err, "DIZuvoduv error - xMouseScreen: " + std::to_string(n) +
                           " is an invalid screen number DIZuvoduv error - yMouseScreen: " + std::to_string(n) +
                           " is an invalid screen number ");
        EXPECT_STREQ(error_description, "DIZuvoduv error - yMouseScreen: invalid screen number ");
    }
}

// A point is inside when x < px < x + w, and likewise for y. With x = 10 and w = 20 both 10 and 30
// are outside, so a zone of width 20 covers the 19 columns 11 to 29.
TEST_F(Mouse, ZoneBoundsAreStrict) {
    struct Case {
        int px, py, inside;
    } cases[] = {
        {10, 15, 0}, {30, 15, 0}, {11, 15, 1}, {29, 15, 1},  // left and right edges
        {15, 10, 0}, {15, 30, 0}, {15, 11, 1}, {15, 29, 1},  // top and bottom edges
        {5, 5, 0},   {40, 40, 0}, {11, 11, 1}, {29, 29, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.px) + "," + std::to_string(c.py));
        moveTo(c.px, c.py);
        EXPECT_EQ(mousezone(10, 10, 20, 20), c.inside);
    }
}

// The same pointer position is (40, 0) on screen 2 and (100, 50) on screen 0. A 2 x 2 zone holds
// one pixel, so (39, -1) encloses (40, 0), while starting at x = 40 puts the pointer on the
// excluded edge.
TEST_F(Mouse, ZoneIsTestedInTheCurrentScreensCoordinates) {
    ASSERT_EQ(screenopen(2, 400, 300, 100, 50, 200, 150, 0), 0);  // now the current screen
    ASSERT_EQ(offset(40, 0), 0);
    moveTo(100, 50);  // (40, 0) on screen 2
    EXPECT_EQ(mousezone(39, -1, 2, 2), 1);
    EXPECT_EQ(mousezone(40, -1, 2, 2), 0);
    EXPECT_EQ(mousezone(10, 10, 20, 20), 0);
    ASSERT_EQ(screen(0), 0);
    EXPECT_EQ(mousezone(99, 49, 2, 2), 1);
}

// In 32 bits 10 + INT_MAX would wrap to a negative edge and lose a pointer that is inside. INT_MIN
// - 1 would wrap to INT_MAX and take in one that is outside. The edges therefore need a wider type
// than int.
TEST_F(Mouse, ZonesOfExtremeSizesDoNotWrap) {
    moveTo(15, 15);
    struct Case {
        int x, y, w, h, inside;
    } cases[] = {
        {10, 10, INT_MAX, INT_MAX, 1},  // the far edges lie beyond any int
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
        {INT_MIN, INT_MIN, -1, -1, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0},
        {10, 10, INT_MIN, INT_MIN, 0},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.w));
        EXPECT_EQ(mousezone(c.x, c.y, c.w, c.h), c.inside);
    }
}

TEST_F(Mouse, AFailedTickMakesTheQueriesMinusOne) {
    // Placed inside the zone used below, so that without the failing tick mousezone would give 1
    // and the positions 15. A result of -1 can then come from the tick alone.
    moveTo(15, 15);
    failTicks();
    std::string err = stderrOf([] {
        EXPECT_EQ(xmouse(), -1);
        EXPECT_EQ(ymouse(), -1);
        EXPECT_EQ(xmousescreen(0), -1);
        EXPECT_EQ(ymousescreen(0), -1);
        EXPECT_EQ(bmouse(), -1);
        EXPECT_EQ(mouseshow(), -1);
        EXPECT_EQ(mousehide(), -1);
        EXPECT_EQ(mousezone(10, 10, 20, 20), -1);
        EXPECT_EQ(locatemouse(5, 5), 0);  // runs no tick
    });
    EXPECT_NE(err.find("ctrl+c pressed by the user\n"), std::string::npos);
    EXPECT_EQ(error_type, 2);
}

// With the system pointer selected, mousestate and the library's own cursor setting change
// together.
TEST_F(Mouse, ShowAndHide) {
    EXPECT_EQ(mouseshow(), 0);
    EXPECT_EQ(mousestate, 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(mousehide(), 0);
    EXPECT_EQ(mousestate, 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

// changemouse(-1) returns the current number and selects nothing. The same surface address
// afterwards shows that the shape was not built again either.
TEST_F(Mouse, QueryChangesNothing) {
    mouseshow();
    for (int n : {0, 1, 2, 3}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(changemouse(n), 0);
        SDL_Surface* shape = SDLimageCC[0];
        int cursor = SDL_ShowCursor(SDL_QUERY);
        EXPECT_EQ(changemouse(-1), n);
        EXPECT_EQ(SDLimageCC[0], shape);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), cursor);
        EXPECT_EQ(mousestate, 1);
    }
}

// Each shape is a 16 x 16 drawing in the top left of a 32 x 32 picture, with the hot spot given as
// a column and row of it. Changing a picture in the code means changing its rows here.
TEST_F(Mouse, ShapesDrawnIntoSlotZero) {
    struct Case {
        int n, hx, hy;
        std::vector<std::string> rows;
    } cases[] = {
        {1, 1, 1,
         {"OOOOOOOO........", "OBBBBBBBO.......", "OSBBBBBBO.......", "OSSBBBBO........",
          "OSSSBBBBO.......", "OSSSSBBBBO......", "OSSOSSBBBBO.....", ".OO.OSSBBBBO....",
          ".....OSSBBBBO...", "......OSSBBBBO..", ".......OSSBBBO..", "........OSSBO...",
          ".........OOO....", "................", "................", "................"}},
        {2, 7, 7,
         {".......S........", ".......B........", ".......S........", ".......B........",
          "................", "................", "......O.O.......", "SBSB.......BSBS.",
          "......O.O.......", "................", "................", ".......B........",
          ".......S........", ".......B........", ".......S........", "................"}},
        {3, 7, 7,
         {"...BBOOOOOBB....", ".BBBOSSBSSOBBB..", "BBBOSSSBSSSOBBB.", "BBBOSSSBBSSOBBB.",
          "BBBOSSSSSBSOBBB.", "BBBBOSSSSSOBBBB.", "BBBBBOOOOOBBBBB.", "BBBBB..O..BBBBB.",
          "BB....O......BB.", "BB....O......BB.", "BB...O.......BB.", "BB...O.......BB.",
          "BB.SSS.......BB.", "BB.SSS.......BB.", "BB...........BB.", "SSSSSSSSSSSSSSS."}},
    };
    // Needed before the loop: while the pointer is hidden, changemouse records the number but
    // builds no shape.
    mouseshow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_EQ(changemouse(c.n), 0);
        EXPECT_EQ(mousepointer, c.n);
        ASSERT_NE(SDLimageCC[0], nullptr);
        EXPECT_EQ(SDLimageCC[0]->w, 32);
        EXPECT_EQ(SDLimageCC[0]->h, 32);
        EXPECT_EQ(SDLimageCC[0]->format->BitsPerPixel, SDLdisplay->format->BitsPerPixel);
        EXPECT_TRUE(SDLimageCC[0]->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(SDLimageCC[0]->format->colorkey, 0u);  // black is transparent
        EXPECT_EQ(SDL_hsx[0], c.hx);
        EXPECT_EQ(SDL_hsy[0], c.hy);
        EXPECT_EQ(shapeRows(), c.rows);
        EXPECT_TRUE(blackOutsideShape());
        // The system cursor is off although the pointer counts as shown, because sprite 0 now
        // draws it; otherwise two pointers would appear.
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    }
}

// Choosing a shape must leave the caller's drawing state as it was: ink, colour key, current
// screen and its surface, fade timer, automatic refresh and the plain picture in slot 0.
// Distinctive values are set first so that a reset to defaults would be noticed.
TEST_F(Mouse, BuildingAShapeRestoresWhatItBorrows) {
    mouseshow();
    SDL_Surface* plain = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0, 0, 0, 0);
    // The plain picture has its own table beside SDLimageCC, where the shape goes, so filling it
    // shows whether building a shape disturbs it.
    SDLimage[0] = plain;
    ASSERT_EQ(screenopen(3, 100, 100, 0, 0, 100, 100, 0), 0);
    SDL_Surface* own = SDLscreen[3];
    ink(rgb(1, 2, 3));
    const SDL_Color inkBefore = SDLcol;
    colorkey = 0x123456;
    // A fade due far ahead, so that no tick in between moves it on.
    const Uint32 due = SDL_GetTicks() + 3600000;
    fadedelay[3] = due;
    // autoback(-1) is a query, so a period of -1 could not be put back by passing it to autoback.
    // That is why the period is set directly here and -1 is among the cases.
    for (int period : {40, 0, -30, -1}) {
        SCOPED_TRACE(period);
        SDLautoback = period;
        ASSERT_EQ(changemouse(2), 0);
        EXPECT_EQ(autoback(-1), period);
        EXPECT_EQ(colorkey, 0x123456u);
        EXPECT_EQ(SDLcol.r, inkBefore.r);
        EXPECT_EQ(SDLcol.g, inkBefore.g);
        EXPECT_EQ(SDLcol.b, inkBefore.b);
        EXPECT_EQ(c_screen, 3);
        EXPECT_EQ(SDLscreen[3], own);
        EXPECT_EQ(fadedelay[3], due);
        EXPECT_EQ(SDLimage[0], plain);  // the plain picture is not touched
        EXPECT_EQ(count(rgb(1, 2, 3)), 0);  // nothing was drawn on the screen itself
        ASSERT_EQ(changemouse(0), 0);
        EXPECT_EQ(autoback(-1), period);
    }
    // A pending fade or a changed colour key could otherwise affect the tests that follow.
    fadedelay[3] = 0;
    SDLautoback = 0;
    colorkey = 0xFFFFFFFF;
}

// The shape takes the depth of the display, here 8 bits per pixel, and keeps its 32-pixel width.
TEST_F(Mouse, ShapesOnAPalettedDisplay) {
    open(320, 240, 8);
    mouseshow();
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(changemouse(n), 0);
        ASSERT_NE(SDLimageCC[0], nullptr);
        EXPECT_EQ(SDLimageCC[0]->format->BitsPerPixel, 8);
        EXPECT_EQ(SDLimageCC[0]->w, 32);
    }
}

TEST_F(Mouse, HiddenPointerOnlyRecordsTheChoice) {
    ASSERT_EQ(mousestate, 0);
    ASSERT_EQ(changemouse(1), 0);
    EXPECT_EQ(mousepointer, 1);
    EXPECT_EQ(SDLimageCC[0], nullptr);  // no shape built
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // A later show turns the system pointer on; the slot still holds nothing.
    mouseshow();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(SDLimageCC[0], nullptr);
    // While hidden, a shape already in slot 0 stays as it was.
    ASSERT_EQ(changemouse(3), 0);
    // Slot 0 now holds shape 3, built because the pointer is shown at this moment.
    SDL_Surface* clock = SDLimageCC[0];
    mousehide();
    ASSERT_EQ(changemouse(2), 0);
    // Shapes 2 and 3 share the hot spot (7, 7), so it is the unchanged surface, not the hot spot,
    // that shows shape 2 was not built.
    EXPECT_EQ(SDLimageCC[0], clock);
    EXPECT_EQ(SDL_hsx[0], 7);
    EXPECT_EQ(mousepointer, 2);
}

// screenswap places sprite 0 so that its hot spot lies on the pointer: 50 - 7 = 43 and 60 - 7 =
// 53. Shape pixel (7, 0) therefore appears at display (50, 53). The sprite moves when a composite
// runs, not when the pointer does, so a swap comes before each look at the display.
TEST_F(Mouse, TheCompositorMovesSpriteZeroToThePointer) {
    mouseshow();
    ASSERT_EQ(changemouse(2), 0);
    moveTo(50, 60);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(SDLsprite[0].live, 1);
    EXPECT_EQ(SDLsprite[0].fr, 0);
    EXPECT_EQ(SDLsprite[0].x, 43);  // hot spot (7, 7) on the pointer
    EXPECT_EQ(SDLsprite[0].y, 53);
    EXPECT_EQ(shown(50, 53), SAND);   // crosshair (7, 0)
    EXPECT_EQ(shown(50, 54), BROWN);  // (7, 1)
    EXPECT_EQ(shown(49, 59), ORANGE);  // (6, 6)
    EXPECT_EQ(shown(50, 60), 0);      // the open centre shows the screen

    // Hidden: sprite 0 stays where it was and stops following.
    mousehide();
    moveTo(100, 100);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(SDLsprite[0].live, 1);
    EXPECT_EQ(SDLsprite[0].x, 43);
    EXPECT_EQ(shown(50, 53), SAND);

    // Back to the system pointer: sprite 0 goes, the pointer stays put.
    mouseshow();
    moveTo(80, 90);
    // 7 is not the number of a shape and is treated like 0, the system pointer. Each round selects
    // the crosshair again first, so there is a live sprite to remove.
    for (int n : {0, 7}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(changemouse(2), 0);
        ASSERT_EQ(screenswap(), 0);
        ASSERT_EQ(SDLsprite[0].live, 1);
        ASSERT_EQ(changemouse(n), 0);
        EXPECT_EQ(mousepointer, 0);
        EXPECT_EQ(mousestate, 1);
        EXPECT_EQ(SDLsprite[0].live, 0);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
        getevent();
        EXPECT_EQ(xmouse(), 80);
        EXPECT_EQ(ymouse(), 90);
        ASSERT_EQ(screenswap(), 0);
        // With the pointer at (80, 90), the crosshair's top pixel was at (80, 83); after the swap
        // the screen shows through there.
        EXPECT_EQ(shown(80, 83), 0);
    }
}

// Hiding alone leaves sprite 0 on the display. Selecting the system pointer removes it even while
// hidden, and must not turn the cursor on as a side effect.
TEST_F(Mouse, SystemPointerWhileHiddenDeletesSpriteZero) {
    mouseshow();
    ASSERT_EQ(changemouse(1), 0);
    ASSERT_EQ(screenswap(), 0);
    ASSERT_EQ(SDLsprite[0].live, 1);
    mousehide();
    ASSERT_EQ(changemouse(0), 0);
    EXPECT_EQ(SDLsprite[0].live, 0);
    EXPECT_EQ(mousestate, 0);
    EXPECT_EQ(mousepointer, 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

// Opening the display in mode 0 switches from the system pointer to shape 1, recognised by its hot
// spot of 1. Going back to mode 1 selects the system pointer again and removes sprite 0. The
// pointer is shown first so that the shape is really built.
TEST_F(Mouse, ADisplayInModeZeroSelectsTheArrow) {
    mouseshow();
    // Full screen on the dummy driver is an ordinary surface.
    if (setdisplay(320, 240, 32, 0) != 0) GTEST_SKIP() << "no full-screen mode here";
    EXPECT_EQ(mousepointer, 1);
    ASSERT_NE(SDLimageCC[0], nullptr);
    EXPECT_EQ(SDL_hsx[0], 1);
    ASSERT_EQ(setdisplay(320, 240, 32, 1), 0);
    EXPECT_EQ(mousepointer, 0);
    EXPECT_EQ(SDLsprite[0].live, 0);
}

}  // namespace
}  // namespace enginetest
