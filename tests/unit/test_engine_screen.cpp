// Screens, viewports, offsets, z-order and the compositor.
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

using EngineScreens = Engine;

// Fill the current screen with one colour.
void fill(int c) {
    // The ink stays at c afterwards, so a test that goes on drawing has to choose its own colour.
    ink(c);
    bar(0, 0, screenwidth() - 1, screenheight() - 1);
}

TEST_F(EngineScreens, ViewportIsCutToTheSurfaceAndOffsetsClamp) {
    ASSERT_EQ(screenopen(1, 1280, 960, 0, 0, 640, 480, 0), 0);
    EXPECT_EQ(c_screen, 1);
    EXPECT_EQ(wscreenrect(), 640);
    EXPECT_EQ(hscreenrect(), 480);
    // The largest offset is the surface less the viewport: 1280 - 640 is 640 and 960 - 480 is 480.
    // Anything beyond is brought to that limit, and negative values to 0.
    struct Case {
        int x, y, ex, ey;
    } cases[] = {{10000, -5, 640, 0}, {-1, 10000, 0, 480}, {100, 200, 100, 200}, {INT32_MIN, INT32_MAX, 0, 480}};
    for (const Case& c : cases) {
        offset(c.x, c.y);
        EXPECT_EQ(xoffset(), c.ex);
        EXPECT_EQ(yoffset(), c.ey);
    }
    ASSERT_EQ(screenopen(2, 100, 50, 5, 6, 400, 400, 3), 0);
    // screenopen() asked for 400 x 400 on a 100 x 50 surface, and the viewport is cut to the
    // surface.
    EXPECT_EQ(wscreenrect(), 100);
    EXPECT_EQ(hscreenrect(), 50);
    EXPECT_EQ(xscreenrect(), 5);
    EXPECT_EQ(yscreenrect(), 6);
    EXPECT_EQ(flagscreenrect(), 3);
    // A viewport larger than the surface gives a negative offset.
    screenrect(0, 0, 150, 80, 0);
    offset(10, 10);
    // The upper limit wins over the lower one: 100 - 150 is -50 and 50 - 80 is -30, although 10
    // was asked for. So xoffset() is not always 0 or more.
    EXPECT_EQ(xoffset(), -50);
    EXPECT_EQ(yoffset(), -30);
    // SDLlastscreen counts the entries in the order, here screens 0, 1 and 2, while lastscreen()
    // gives one less.
    EXPECT_EQ(SDLlastscreen, 3);
    EXPECT_EQ(lastscreen(), 2);
}

TEST_F(EngineScreens, ZOrderMoves) {
    screenopen(1, 10, 10, 0, 0, 10, 10, 0);
    screenopen(2, 10, 10, 0, 0, 10, 10, 0);
    // Moving screen 2 to the bottom shifts the others up by one and keeps their relation: 0, 1, 2
    // becomes 2, 0, 1.
    EXPECT_EQ(screenz(2, 0), 0);
    EXPECT_EQ(SDLscreen_z[0], 2);
    EXPECT_EQ(SDLscreen_z[1], 0);
    EXPECT_EQ(SDLscreen_z[2], 1);
    // A position of -1 only asks for the present slot, so it cannot be used to mean the bottom;
    // other negative values such as -7 do that.
    EXPECT_EQ(screenz(2, -1), 0);
    EXPECT_EQ(screenz(0, 99), 0);  // beyond the last slot: to the top
    EXPECT_EQ(screenz(0, -1), 2);
    EXPECT_EQ(screenz(0, -7), 0);  // below the first slot: to the bottom
    EXPECT_EQ(screenz(0, -1), 0);
    EXPECT_EQ(screenz(5, 0), -1);  // not in the order
    EXPECT_EQ(screenz(-3, 0), -1);
}

TEST_F(EngineScreens, SelectingScreens) {
    EXPECT_EQ(screen(-1), 0);
    screenopen(4, 10, 10, 0, 0, 10, 10, 0);
    EXPECT_EQ(screen(0), 0);
    EXPECT_EQ(screen(-1), 0);
    // 5 is a valid number that is not open and the rest lie outside 0 to 8; both kinds get the
    // same message. -1 is missing because it is the query.
    for (int n : {5, 9, -2, 1000}) {
        std::string err = stderrOf([&] { EXPECT_EQ(screen(n), -1); });
        EXPECT_EQ(err, "DIZuvoduv error - screen: Screen " + std::to_string(n) + " does not exist ");
        EXPECT_STREQ(error_description, "DIZuvoduv error - screen: screen does not exist ");
        // A refused selection leaves the current screen as it was.
        EXPECT_EQ(screen(-1), 0);
    }
}

TEST_F(EngineScreens, OpeningRefusesBadNumbersAndSizes) {
    std::string err = stderrOf([] { EXPECT_EQ(screenopen(9, 10, 10, 0, 0, 10, 10, 0), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - screenOpen: 9 is an invalid screen number. Valid screens range from 0 to 8: ");
    EXPECT_STREQ(error_description,
                 "DIZuvoduv error - screenOpen: Invalid screen number. Valid screens range from 0 to 8 ");
    // Besides zero and negative sides, this covers sizes too large to create. The last one would
    // need 16383 * 16383 * 4 = 1,073,610,756 bytes at 32 bits.
    struct Size {
        int w, h;
    } sizes[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -100}, {20000, 10}, {INT32_MAX, INT32_MAX}, {16383, 16383}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.w);
        stderrOf([&] { EXPECT_EQ(screenopen(3, s.w, s.h, 0, 0, 10, 10, 0), -1); });
        // A refused open must not leave the slot marked as live, or later calls would use a screen
        // without a surface.
        EXPECT_EQ(SDLscreen_live[3], 0);
    }
    EXPECT_EQ(c_screen, 0);
}

TEST_F(EngineScreens, ClosingPicksTheHighestOpenScreen) {
    // Screen 0 is the only one open here, and it may not be closed, since no other screen could
    // become current.
    std::string err = stderrOf([] { EXPECT_EQ(screenclose(0), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - screenClose: can't close screen 0, surface in use ");
    EXPECT_STREQ(error_description, "DIZuvoduv error - screenClose: can't close screen, surface in use ");
    // Opened in the order 3, 1, so that screen 1 is current when it is closed and the next one
    // must be found by number.
    screenopen(3, 10, 10, 0, 0, 10, 10, 0);
    screenopen(1, 10, 10, 0, 0, 10, 10, 0);
    EXPECT_EQ(screenclose(1), 0);
    EXPECT_EQ(c_screen, 3);
    EXPECT_EQ(SDLscreen_live[1], 0);
    // The order has 4 entries although the test opened just two screens, because opening screen 3
    // extends it through slot 3.
    EXPECT_EQ(SDLlastscreen, 4);  // closing leaves the order as it was
    err = stderrOf([] { EXPECT_EQ(screenclose(6), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - screenClose: screen 6 not yet opened ");
    stderrOf([] { EXPECT_EQ(screenclose(99), -1); });
}

TEST_F(EngineScreens, ClonesSharePixelsThatOutliveTheSource) {
    screenopen(2, 50, 50, 0, 0, 50, 50, 0);
    fill(rgb(0, 200, 0));
    ASSERT_EQ(screenclone(3, 2, 60, 0, 50, 50, 0), 0);
    EXPECT_EQ(c_screen, 3);
    // The clone is the same SDL_Surface and not a copy, so drawing on one screen shows on the
    // other.
    EXPECT_EQ(SDLscreen[3], SDLscreen[2]);
    EXPECT_EQ(point(10, 10), rgb(0, 200, 0));
    screen(2);
    // Closing the source must leave the shared pixels alive, because screen 3 still draws on them
    // below.
    EXPECT_EQ(screenclose(2), 0);
    EXPECT_EQ(c_screen, 3);
    ink(rgb(200, 0, 0));
    EXPECT_EQ(dot(1, 1), 0);
    EXPECT_EQ(point(1, 1), rgb(200, 0, 0));
    EXPECT_EQ(point(10, 10), rgb(0, 200, 0));
    std::string err = stderrOf([] { EXPECT_EQ(screenclone(4, 7, 0, 0, 1, 1, 0), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - screenClone: screen 7 not yet opened ");
    // The source exists this time; it is the target number 12 that is out of range.
    stderrOf([] { EXPECT_EQ(screenclone(12, 3, 0, 0, 1, 1, 0), -1); });
}

TEST_F(EngineScreens, CopyIsClippedAndMayStayOnOneScreen) {
    screenopen(1, 40, 40, 0, 0, 40, 40, 0);
    fill(rgb(0, 0, 0));
    ink(rgb(255, 0, 0));
    bar(0, 0, 9, 9);
    screenopen(2, 40, 40, 0, 0, 40, 40, 0);
    // Only 5 x 5 of the 10 x 10 block fits below and right of (35, 35), so it ends exactly at
    // pixel 39.
    EXPECT_EQ(screencopy(1, 0, 0, 10, 10, 2, 35, 35), 0);
    EXPECT_EQ(point(39, 39), rgb(255, 0, 0));
    EXPECT_EQ(point(34, 34), 0);
    // Leaving out the first five rows and columns also moves the target: source pixel (0, 0) lands
    // on (5, 5), and target pixels 0 to 4 keep their black.
    EXPECT_EQ(screencopy(1, -5, -5, 10, 10, 2, 0, 0), 0);  // source part outside is left out
    EXPECT_EQ(point(5, 5), rgb(255, 0, 0));
    EXPECT_EQ(point(4, 4), 0);
    // Sizes and positions at the limits of int must be clipped to nothing without their sums
    // overflowing, and an empty copy still counts as a success.
    for (int v : {INT32_MIN, INT32_MAX, 70000, -70000}) {
        EXPECT_EQ(screencopy(1, v, v, v, v, 2, v, v), 0);
        // INT32_MIN has no positive counterpart in an int, so INT32_MAX stands in for its
        // negation.
        EXPECT_EQ(screencopy(1, 0, 0, 40, 40, 2, v, v == INT32_MIN ? INT32_MAX : -v), 0);
    }
    screen(1);
    // Source columns 0 to 9 and target columns 5 to 14 overlap on the same surface; source column
    // 9 arrives at 14.
    EXPECT_EQ(screencopy(1, 0, 0, 10, 10, 1, 5, 0), 0);
    EXPECT_EQ(point(14, 0), rgb(255, 0, 0));
    std::string err = stderrOf([] { EXPECT_EQ(screencopy(6, 0, 0, 1, 1, 1, 0, 0), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - screenCopy: source screen 6 does not exist ");
    err = stderrOf([] { EXPECT_EQ(screencopy(1, 0, 0, 1, 1, -1, 0, 0), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - screenCopy: destination screen -1 does not exist ");
}

TEST_F(EngineScreens, CompositeHonoursViewportsOffsetsAndOrder) {
    // Screen 0 blue; screen 1 (100 x 100) red left half, green right half,
    // shown at (50, 20) through a 40 x 30 viewport scrolled to x = 30.
    fill(rgb(0, 0, 255));
    screenopen(1, 100, 100, 50, 20, 40, 30, 0);
    fill(rgb(255, 0, 0));
    ink(rgb(0, 255, 0));
    bar(50, 0, 99, 99);
    // From here display x is screen x + 20, which is the viewport's 50 less the offset of 30.
    offset(30, 0);
    ASSERT_EQ(screenswap(), 0);
    // The viewport covers x 50 to 89 and y 20 to 49. The checks sit on both sides of these edges
    // and must show screen 0 just outside them.
    EXPECT_EQ(shown(49, 20), rgb(0, 0, 255));
    EXPECT_EQ(shown(50, 20), rgb(255, 0, 0));   // screen x 30
    EXPECT_EQ(shown(69, 49), rgb(255, 0, 0));   // screen x 49
    EXPECT_EQ(shown(70, 20), rgb(0, 255, 0));   // screen x 50
    EXPECT_EQ(shown(89, 49), rgb(0, 255, 0));
    EXPECT_EQ(shown(90, 20), rgb(0, 0, 255));
    EXPECT_EQ(shown(60, 50), rgb(0, 0, 255));
    // Move screen 1 below screen 0: screen 0 now covers it.
    EXPECT_EQ(screenz(1, 0), 0);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(shown(60, 30), rgb(0, 0, 255));
    EXPECT_EQ(wscreenrect(), 40);  // the viewport is not cut by compositing
}

TEST_F(EngineScreens, TransparentFrontAndOverlayScreens) {
    fill(rgb(0, 0, 255));
    // The last argument of 2 makes black transparent, so pixel (6, 6), never drawn, shows the blue
    // of screen 0.
    screenopen(1, 20, 20, 0, 0, 20, 20, 2);  // black shows what is below
    ink(rgb(255, 255, 0));
    dot(5, 5);
    screenopen(2, 20, 20, 100, 0, 20, 20, 1);  // front playfield
    fill(rgb(0, 255, 0));
    screenopen(8, 10, 10, 200, 0, 10, 10, 0);  // overlay, outside the order
    fill(rgb(255, 0, 255));
    // The order now has eight entries, slots 0 to 7, and screen 8 takes none of them.
    EXPECT_EQ(SDLlastscreen, 8);
    screenswap();
    EXPECT_EQ(shown(5, 5), rgb(255, 255, 0));
    EXPECT_EQ(shown(6, 6), rgb(0, 0, 255));
    EXPECT_EQ(shown(105, 5), rgb(0, 0, 255));  // front playfield off
    EXPECT_EQ(shown(205, 5), rgb(255, 0, 255));
    // Screens opened with flag 1 are skipped by the compositor until this switch is on, as the two
    // checks of (105, 5) show.
    EXPECT_EQ(dualplayfield(1), 0);
    EXPECT_EQ(dualplayfield(-1), 1);
    screenswap();
    EXPECT_EQ(shown(105, 5), rgb(0, 255, 0));
    screenclose(8);
}

TEST_F(EngineScreens, ScreenAlphaBlends) {
    fill(rgb(0, 0, 0));
    screenopen(1, 10, 10, 0, 0, 10, 10, 0);
    fill(rgb(200, 200, 200));
    // Alpha 0 makes the screen fully transparent, so the black of screen 0 is seen and not the
    // grey.
    EXPECT_EQ(screenalpha(1, 0), 0);
    screenswap();
    EXPECT_EQ(shown(1, 1), 0);
    // 255 + 256 is 511, whose low 8 bits are 255, fully opaque; without the masking the value
    // would be out of range for an 8-bit alpha.
    EXPECT_EQ(screenalpha(1, 255 + 256), 0);  // low 8 bits
    screenswap();
    EXPECT_EQ(shown(1, 1), rgb(200, 200, 200));
    std::string err = stderrOf([] { EXPECT_EQ(screenalpha(5, 1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - screenAlpha: screen 5 does not exist ");
}

TEST_F(EngineScreens, DirectScreenDrawsOnTheDisplay) {
    EXPECT_EQ(directscreen(), 0);
    EXPECT_EQ(SDLscreen[0], SDLdisplay);
    // -1 marks a screen 0 that borrows the display surface, as opposed to 1 for a surface of its
    // own.
    EXPECT_EQ(SDLscreen_live[0], -1);
    ink(rgb(0, 128, 255));
    dot(3, 3);
    EXPECT_EQ(shown(3, 3), rgb(0, 128, 255));
    // A second screen is needed before screen 0 can be closed, as closing the only open screen is
    // refused.
    screenopen(1, 10, 10, 0, 0, 10, 10, 0);
    EXPECT_EQ(screenclose(0), 0);  // the display itself is not freed
    EXPECT_NE(SDLdisplay->pixels, nullptr);
    ASSERT_EQ(setdisplay(100, 100, 32, 1), 0);
    // A new display gives screen 0 its own surface again, so directscreen() has to be called once
    // more after a mode change.
    EXPECT_EQ(SDLscreen_live[0], 1);
    EXPECT_NE(SDLscreen[0], SDLdisplay);
}

TEST_F(EngineScreens, ClsFillsWithThePaper) {
    screenopen(1, 30, 30, 0, 0, 30, 30, 0);
    // The text position starts away from the origin, so that the zeros below show that cls() moved
    // it.
    stx[1] = 4;
    sty[1] = 2;
    paper_color = rgb(10, 20, 30);
    EXPECT_EQ(cls(), 0);
    EXPECT_EQ(count(rgb(10, 20, 30)), 900);
    EXPECT_EQ(stx[1], 0);
    EXPECT_EQ(sty[1], 0);
    // The fixture's open() does not touch the paper colour, so it is put back by hand.
    paper_color = 0;
}

TEST_F(EngineScreens, TheTextCursorIsShownButNotLeftInTheScreen) {
    fill(rgb(0, 0, 50));
    SDL_Surface* frame = SDL_CreateRGBSurface(SDL_SWSURFACE, 9, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(frame, nullptr, 0xFFFF00);
    // Every animation slot gets the same surface, so the picture does not depend on which frame
    // the compositor picks.
    for (SDL_Surface*& f : SDLcursore) f = frame;
    stx[0] = 2;
    sty[0] = 1;
    // State 1 asks for the cursor to be shown and becomes 2 with the next composite; 3, further
    // down, asks for its removal and becomes 0.
    cursore_state[0] = 1;
    cursore_anim[0] = 14;
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(cursore_state[0], 2);
    EXPECT_EQ(cursore_anim[0], 0);  // wraps after 14
    // Column 2 times the character width of 9 gives x 18. The frame is two pixels high, so if it
    // covers row 13 it cannot reach row 15.
    EXPECT_EQ(shown(18, 13), rgb(255, 255, 0));
    EXPECT_EQ(shown(18, 15), rgb(0, 0, 50));
    EXPECT_EQ(point(18, 13), rgb(0, 0, 50));  // restored after the flip
    cursore_state[0] = 3;
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(cursore_state[0], 0);
    // The saved background under the cursor must be released together with the cursor.
    EXPECT_EQ(SDLcursore_preserve[0], nullptr);
    EXPECT_EQ(shown(18, 13), rgb(0, 0, 50));
    // The slots are emptied before the frame is freed, or the next composite could read a freed
    // surface.
    for (SDL_Surface*& f : SDLcursore) f = nullptr;
    SDL_FreeSurface(frame);
}

TEST_F(EngineScreens, PacingAndCounters) {
    EXPECT_EQ(autoback(-1), 0);
    EXPECT_EQ(autoback(40), 40);
    EXPECT_EQ(autoback(-1), 40);
    EXPECT_EQ(autoback(0), 0);
    EXPECT_EQ(waitvbl(), 0);  // no automatic refresh: nothing to wait for
    autoback(-5);
    EXPECT_EQ(waitvbl(), 0);
    EXPECT_EQ(screenswap(), 0);
    EXPECT_EQ(screenswap(), 0);
    autoback(5);
    EXPECT_EQ(waitvbl(), 0);
    // waitvbl() has waited for a refresh and leaves the counter at 0.
    EXPECT_EQ(vbl, 0);
    autoback(0);
    EXPECT_EQ(fps(1), 0);
    EXPECT_EQ(fps(-1), 0);
    screenswap();
    EXPECT_EQ(SDLfps_count, 1);
    // With the interval already over, the next composite publishes the count so far, 1, and starts
    // again from 0.
    SDLfps_time = chrono() - 1;
    screenswap();
    EXPECT_EQ(fps(-1), 1);
    EXPECT_EQ(SDLfps_count, 0);
}

TEST_F(EngineScreens, ANestedCompositeOnlyRestoresCursors) {
    // -1 marks a composite in progress. A call made in this state returns 0 but does not count as
    // a frame and must leave the mark for the outer composite to clear.
    vbl = -1;
    fps(1);
    EXPECT_EQ(screenswap(), 0);
    EXPECT_EQ(SDLfps_count, 0);
    EXPECT_EQ(vbl, -1);
    // Cleared by hand, because the fixture does not reset it and later composites would take
    // themselves for nested ones.
    vbl = 0;
}

TEST_F(EngineScreens, LockingIsAlwaysFine) {
    // Apart from screen 0 these numbers are closed or out of range, and locking them still gives
    // 0, so the result says nothing about whether a screen exists.
    for (int n : {0, 1, 8, -1, 100}) {
        EXPECT_EQ(screenlock(n), 0);
        EXPECT_EQ(screenunlock(n), 0);
    }
}

}  // namespace
}  // namespace enginetest
