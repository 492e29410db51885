// Blits, pastes, grabs and the screen fades on the real library and the
// dummy video driver. Fades are checked by their pixels once they have run
// their course, never by how long they took.
#include <climits>
#include <functional>

#include "test_image_fixture.h"

namespace enginetest {
namespace {

// Fades advance while waitTime runs, so the tests start one, let until() drive it, and then
// compare pixels exactly.
class Blits : public Pictures {
protected:
    // Run the tick until done() holds, for at most about ten seconds.
    static bool until(const std::function<bool()>& done) {
        // 2000 rounds of 5 ms make the ten seconds. The condition is evaluated once more after the
        // loop, so a fade that ends during the last wait still counts; done() must therefore bear
        // being called again after it has held.
        for (int i = 0; i < 2000 && !done(); i++) waitTime(5);
        return done();
    }
    // Reads the size from the surface itself, so screen n must be open.
    static long countOn(int n, int c) {
        long k = 0;
        for (int y = 0; y < SDLscreen[n]->h; y++)
            for (int x = 0; x < SDLscreen[n]->w; x++) k += onScreen(n, x, y) == c;
        return k;
    }
    // Every pixel of screen n is c.
    static bool allOf(int n, int c) { return countOn(n, c) == (long)SDLscreen[n]->w * SDLscreen[n]->h; }
};

// Black border, red inside, a green pixel at (2, 1).
int bordered(int x, int y) {
    // The far edges are fixed at x = 9 and y = 5, so the border is complete only in a 10 by 6
    // picture; a smaller one has black just along its top and left.
    if (x == 0 || y == 0 || x == 9 || y == 5) return BLACK;
    return x == 2 && y == 1 ? GREEN : RED;
}

TEST_F(Blits, BltCopiesARectangleClipped) {
    fill(BLUE);
    std::string f = picture("b.png", 10, 6, bordered);
    ASSERT_EQ(loadimage(f.c_str(), 1), 1);
    // Takes 3 by 2 pixels from (1, 1) of the picture. Its green pixel (2, 1) therefore lands at
    // (51, 60), and (53, 60) and (50, 62) are the first points past the copy.
    ASSERT_EQ(blt(1, 1, 1, 3, 2, 50, 60), 0);
    EXPECT_EQ(point(50, 60), RED);
    EXPECT_EQ(point(51, 60), GREEN);
    EXPECT_EQ(point(52, 61), RED);
    EXPECT_EQ(point(53, 60), BLUE);
    EXPECT_EQ(point(50, 62), BLUE);
    EXPECT_EQ(point(49, 60), BLUE);
    // Off every edge, huge and negative sizes: clipped, nothing outside.
    struct Case {
        int sx, sy, sw, sh, dx, dy;
    } cases[] = {{0, 0, 10, 6, 315, 236},     {-5, -5, 20, 20, -3, -3},   {0, 0, INT_MAX, INT_MAX, 0, 100},
                 {0, 0, -1, -1, 200, 200},     {INT_MIN, INT_MIN, 5, 5, 0, 0}, {0, 0, 10, 6, INT_MAX, INT_MIN},
                 {0, 0, 70000, 70000, 100, 0}};
    for (const Case& c : cases) EXPECT_EQ(blt(1, c.sx, c.sy, c.sw, c.sh, c.dx, c.dy), 0);
    // The first case puts the picture at (315, 236), so this is its pixel (1, 1), just inside the
    // border.
    EXPECT_EQ(point(316, 237), RED);
    // From (-5, -5) of the picture: its own (0, 0) lands 5 further on.
    EXPECT_EQ(point(0, 0), BLUE);
    EXPECT_EQ(point(2, 2), BLACK);
    EXPECT_EQ(point(3, 3), RED);
    EXPECT_EQ(point(200, 200), BLUE); // a negative size draws nothing
    // Comes from the last case: the picture starts at (100, 0), so this is its pixel (5, 3). The
    // oversized width and height must shrink to the picture, not cancel the copy.
    EXPECT_EQ(point(105, 3), RED);

    // A slot number out of range fails silently in the library, while an empty slot is reported
    // there. The builtin has to report the silent case itself, which is why its output must hold
    // the general error heading but no library line.
    std::string err = stderrOf([] { EXPECT_EQ(blt(65536, 0, 0, 1, 1, 0, 0), -1); });
    EXPECT_EQ(err, "");
    err = stderrOf([] { EXPECT_EQ(blt(2, 0, 0, 1, 1, 0, 0), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - blt: image slot 2 is empty");
    EXPECT_EQ(call(basBlt, {65536, 0, 0, 1, 1, 0, 0}, &err), -1);
    EXPECT_NE(err.find("DIZuvoduv Error \n"), std::string::npos);
    EXPECT_EQ(err.find("DIZuvoduv error - blt"), std::string::npos);
}

TEST_F(Blits, PasteIconDrawsBordersAndPasteBobLeavesTheKeyOut) {
    std::string f = picture("b.bmp", 10, 6, bordered);
    ASSERT_EQ(loadimage(f.c_str(), 3), 3);
    // Mode 1 puts the hotspot in the middle of the 10 by 6 picture, so pasting at (100, 100)
    // places the top-left corner at (95, 97) and the green pixel at (97, 98).
    ASSERT_EQ(hotspot(3, 1, 1), 0);  // (5, 3)
    fill(BLUE);
    ASSERT_EQ(pasteicon(100, 100, 3), 0);
    EXPECT_EQ(point(95, 97), BLACK);
    EXPECT_EQ(point(97, 98), GREEN);
    EXPECT_EQ(point(104, 102), BLACK);
    EXPECT_EQ(point(94, 97), BLUE);
    fill(BLUE);
    ASSERT_EQ(pastebob(100, 100, 3), 0);
    // The black border is the key colour and leaves the blue screen showing; the red at (96, 99)
    // is the picture's pixel (1, 2).
    EXPECT_EQ(point(95, 97), BLUE);
    EXPECT_EQ(point(97, 98), GREEN);
    EXPECT_EQ(point(96, 99), RED);
    // Taking the hotspot off INT_MIN would leave the range of int. A paste this far away must
    // still succeed, as being off the screen is no error.
    EXPECT_EQ(pastebob(INT_MIN, INT_MAX, 3), 0);
    EXPECT_EQ(pasteicon(INT_MAX, INT_MIN, 3), 0);
    struct Case {
        int (*f)(int, int, int);
        int n;
        const char* text;
    } cases[] = {
        {pastebob, 65536, "DIZuvoduv error - pasteBob: 65536 is an invalid image number"},
        {pastebob, 4, "DIZuvoduv error - pasteBob: image slot 4 is empty"},
        {pasteicon, -1, "DIZuvoduv error - pasteIcon: -1 is an invalid image number"},
        {pasteicon, 4, "DIZuvoduv errorpasteIcon: image slot 4 is empty"},
    };
    // The whole message is compared, so any change to its wording shows up here. Numbers on both
    // sides of the valid range are tried, and slot 4 is valid but empty.
    for (const Case& c : cases) {
        std::string err = stderrOf([&] { EXPECT_EQ(c.f(0, 0, c.n), -1); });
        EXPECT_EQ(err, c.text);
    }
}

TEST_F(Blits, GrabTakesTheScreenAndBlackBeyondIt) {
    fill(BLUE);
    ink(RED);
    bar(300, 0, 319, 9);
    std::string f = picture("old.png", 3, 3, bordered);
    ASSERT_EQ(loadimage(f.c_str(), 2), 2);
    // Moves the hotspot off the origin first, so that the zeros checked after the grab show that
    // grab resets it.
    hotspot(2, 1, 1);
    // The area covers screen columns 290 to 339. The bar from 300 to 319 becomes image columns 10
    // to 29 in rows 0 to 9, and columns 30 to 49 lie beyond the screen.
    ASSERT_EQ(grab(2, 290, 0, 50, 20), 0);
    EXPECT_EQ(imagewidth(2), 50);
    EXPECT_EQ(imageheight(2), 20);
    EXPECT_EQ(SDL_hsx[2], 0);
    EXPECT_EQ(SDL_hsy[2], 0);
    EXPECT_EQ(colourOf(SDLimage[2], 5, 5), BLUE);
    EXPECT_EQ(colourOf(SDLimage[2], 15, 5), RED);
    EXPECT_EQ(colourOf(SDLimage[2], 29, 15), BLUE);
    EXPECT_EQ(colourOf(SDLimage[2], 30, 5), BLACK);   // past the right edge
    EXPECT_EQ(colourOf(SDLimage[2], 49, 19), BLACK);
    // The colour-keyed version is keyed by its top-left pixel: blue.
    fill(GREEN);
    ASSERT_EQ(pastebob(0, 0, 2), 0);
    EXPECT_EQ(point(5, 5), GREEN);
    EXPECT_EQ(point(15, 5), RED);
    // Black from beyond the screen is not the key, so it is drawn over the green.
    EXPECT_EQ(point(35, 5), BLACK);
    // A transparent, half-faded screen is grabbed as its pixels are.
    ASSERT_EQ(screenopen(1, 40, 40, 0, 0, 40, 40, 2), 0);
    ink(YELLOW);
    bar(0, 0, 19, 39);
    screenalpha(1, 60);
    // The grab starts at (10, 10), so the bar's columns 10 to 19 become image columns 0 to 9. They
    // must be plain yellow, not yellow blended by the screen's alpha; image column 15 is screen
    // column 25, beside the bar.
    ASSERT_EQ(grab(7, 10, 10, 20, 20), 0);
    EXPECT_EQ(colourOf(SDLimage[7], 5, 5), YELLOW);
    EXPECT_EQ(colourOf(SDLimage[7], 15, 5), BLACK);
    // Impossible sizes fail and leave the slot's picture alone.
    struct Size {
        int w, h;
    } sizes[] = {{20000, 20000}, {0, 5}, {5, -1}, {INT_MAX, 1}, {16383, 16383}};
    // Slot 7 still holds the 20 by 20 grab from above. A failed grab must not have released it, so
    // its width is checked after each attempt.
    for (const Size& wh : sizes) {
        SCOPED_TRACE(wh.w);
        std::string err = stderrOf([&] { EXPECT_EQ(grab(7, 0, 0, wh.w, wh.h), -1); });
        EXPECT_NE(err.find("DIZuvoduv error - grab: CreateRGBSurface failed"), std::string::npos);
        EXPECT_EQ(imagewidth(7), 20);
    }
    EXPECT_EQ(grab(65536, 0, 0, 1, 1), -1);
    EXPECT_EQ(grab(-1, 0, 0, 1, 1), -1);
}

TEST_F(Blits, FadeToBlackEndsBlackAndSaysWhenItIsDone) {
    ASSERT_EQ(screenopen(1, 64, 48, 0, 0, 64, 48, 0), 0);
    fill(WHITE);
    ASSERT_EQ(screenfade(1, 1), 0);
    // A duration of -1 asks instead of starting: 1 while the fade runs, 0 once it is over. No tick
    // has run yet, so it must still be running.
    EXPECT_EQ(screenfade(1, -1), 1);
    // Each step darkens further; it ends exactly black and composited.
    int last = 256;
    bool done = until([&] {
        // The low byte is the blue channel, 255 in white, and last starts one above that. Equal
        // values are allowed because two polls may see the same step.
        int v = onScreen(1, 10, 10) & 0xFF;
        EXPECT_LE(v, last);
        last = v;
        return screenfade(1, -1) == 0;
    });
    ASSERT_TRUE(done);
    EXPECT_TRUE(allOf(1, BLACK));
    EXPECT_EQ(shown(10, 10), BLACK);
    // Later steps leave the screen alone: the fade is over.
    fill(RED);
    // Long enough for several steps, each of which would darken the red if the fade were still
    // active.
    waitTime(30);
    EXPECT_TRUE(allOf(1, RED));
    // Steps come at most every 10 ms.
    ASSERT_EQ(screenfade(1, 5), 0);
    waitTime(20);
    // Once the due time has passed, the unsigned difference wraps to a huge value; the cast turns
    // it into a small negative one, which passes.
    EXPECT_LE((Sint32)(fadedelay[1] - SDL_GetTicks()), 10);
}

TEST_F(Blits, DurationsOfNoTimeFinishAtTheFirstStep) {
    ASSERT_EQ(screenopen(2, 30, 30, 0, 0, 30, 30, 0), 0);
    // Negative durations other than -1 start a fade too. Refilling with green in each round keeps
    // the black of the previous round from passing the check.
    for (int t : {0, -5, INT_MIN}) {
        SCOPED_TRACE(t);
        fill(GREEN);
        ASSERT_EQ(screenfade(2, t), 0);
        ASSERT_TRUE(until([] { return screenfade(2, -1) == 0; }));
        EXPECT_TRUE(allOf(2, BLACK));
    }
}

TEST_F(Blits, FadeInEndsOnThePicture) {
    // Red reaches 39 * 6 = 234 and green 29 * 8 = 232, so neither spills into the next channel,
    // and every pixel has a colour of its own: a shifted picture would not match.
    std::string f = picture("in.png", 40, 30, [](int x, int y) { return (x * 6) << 16 | (y * 8) << 8 | 99; });
    ASSERT_EQ(loadimage(f.c_str(), 5), 5);
    // Ten columns wider than the picture, to leave a strip the fade must not touch.
    ASSERT_EQ(screenopen(3, 50, 30, 0, 0, 50, 30, 0), 0);
    fill(BLUE);
    ASSERT_EQ(screenfadein(3, 5, 1), 0);
    EXPECT_EQ(screenfadein(3, -1, -1), 1);
    // Deleting the slot meanwhile does not disturb the fade.
    ASSERT_EQ(deleteimage(5), 0);
    ASSERT_TRUE(until([] { return screenfadein(3, -1, -1) == 0; }));
    ASSERT_EQ(loadimage(f.c_str(), 5), 5);
    // ASSERT stops at the first wrong pixel instead of reporting up to 1200 of them.
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++) ASSERT_EQ(onScreen(3, x, y), colourOf(SDLimage[5], x, y)) << x << "," << y;
    EXPECT_EQ(onScreen(3, 45, 10), BLUE);  // beside the picture: the screen as it was
}

TEST_F(Blits, CrossFadeEndsOnThePictureAndLeavesTheSlotAlone) {
    std::string f = marked("x.png", 30, 20, BLUE, BLUE);
    ASSERT_EQ(loadimage(f.c_str(), 5), 5);
    fill(RED);
    ASSERT_EQ(screencrossfade(0, 5, 1), 0);
    EXPECT_EQ(screencrossfade(0, -1, -1), 1);
    // Red can only fall, from 255 on the filled screen to 0 in the blue picture, as the picture
    // gains weight.
    int lastRed = 256;
    bool done = until([&] {
        int r = onScreen(0, 5, 5) >> 16 & 0xFF;
        EXPECT_LE(r, lastRed);
        lastRed = r;
        return screencrossfade(0, -1, -1) == 0;
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(onScreen(0, 5, 5), BLUE);
    // The 30 by 20 picture lies at the origin, so this is its last pixel, and the next point to
    // the right keeps the screen's red.
    EXPECT_EQ(onScreen(0, 29, 19), BLUE);
    EXPECT_EQ(onScreen(0, 30, 19), RED);
    // Blending may not leave a lowered alpha on the slot's own surface, or later pastes from it
    // would come out translucent.
    EXPECT_EQ(SDLimage[5]->format->alpha, 255);
    // The slot's picture still pastes at full strength.
    fill(RED);
    ASSERT_EQ(pasteicon(0, 0, 5), 0);
    EXPECT_EQ(point(3, 3), BLUE);
}

TEST_F(Blits, TransitionsRejectWhatDoesNotExist) {
    std::string f = marked("x.png", 8, 8, BLUE, BLUE);
    ASSERT_EQ(loadimage(f.c_str(), 5), 5);
    // The screen number is checked even when the call only asks, as in screenfade(-1, -1). A
    // cross-fade refuses durations of 0 and below, which screenfade accepts as immediate.
    struct Case {
        std::function<int()> call;
        const char* text;
    } cases[] = {
        {[] { return screenfade(9, 1); }, "DIZuvoduv error - screenFadeOut: Screen 9 does not exist"},
        {[] { return screenfade(-1, -1); }, "DIZuvoduv error - screenFadeOut: Screen -1 does not exist"},
        {[] { return screenfade(4, 1); }, "DIZuvoduv error - screenFadeOut: Screen 4 does not exist"},
        {[] { return screenfadein(12, 5, 1); }, "DIZuvoduv error - screenFadeIn: screen 12 does not exist"},
        {[] { return screenfadein(4, 5, 1); }, "DIZuvoduv error - screenFadeIn: screen 4 does not exist"},
        {[] { return screenfadein(0, 6, 1); }, "DIZuvoduv error - screenFadeIn: image slot 6 is empty"},
        {[] { return screenfadein(0, 70000, 1); }, "DIZuvoduv error - screenFadeIn: 70000 is an invalid image number"},
        {[] { return screencrossfade(0, 5, 0); },
         "DIZuvoduv error - screenCrossFade: 0 is not a valid fade duration value"},
        {[] { return screencrossfade(0, 5, -3); },
         "DIZuvoduv error - screenCrossFade: -3 is not a valid fade duration value"},
        {[] { return screencrossfade(0, 6, 1); }, "DIZuvoduv error - screenCrossFade: image slot 6 is empty"},
        {[] { return screencrossfade(0, -2, 1); },
         "DIZuvoduv error - screenCrossFade: -2 is an invalid image number"},
        {[] { return screencrossfade(4, 5, 1); }, "DIZuvoduv error - screenCrossFade: screen 4 does not exist"},
        {[] { return screencrossfade(INT_MIN, 5, 1); },
         "DIZuvoduv error - screenCrossFade: screen -2147483648 does not exist"},
    };
    for (const Case& c : cases) {
        std::string err = stderrOf([&] { EXPECT_EQ(c.call(), -1); });
        EXPECT_EQ(err, c.text);
    }
    // None of the refused calls may have left a fade running on screen 0.
    EXPECT_EQ(screenfade(0, -1), 0);
    EXPECT_EQ(screencrossfade(0, -1, -1), 0);
}

TEST_F(Blits, ClosingTheScreenEndsItsFade) {
    ASSERT_EQ(screenopen(1, 64, 48, 0, 0, 64, 48, 0), 0);
    fill(WHITE);
    ASSERT_EQ(screenfade(1, 10), 0);
    std::string f = marked("x.png", 8, 8, BLUE, BLUE);
    ASSERT_EQ(loadimage(f.c_str(), 5), 5);
    // Both kinds of fade are now pending on screen 1, so closing it has to end both.
    ASSERT_EQ(screencrossfade(1, 5, 10), 0);
    ASSERT_EQ(screen(0), 0);
    ASSERT_EQ(screenclose(1), 0);
    // Reads the flags directly, because asking screenfade about a closed screen gives -1 and never
    // the 0 waited for. They may take a tick to clear.
    ASSERT_TRUE(until([] { return fadeflag[1] == 0 && crossfadeflag[1] == 0; }));
    // A fade started on a new screen 1 runs as usual.
    ASSERT_EQ(screenopen(1, 20, 20, 0, 0, 20, 20, 0), 0);
    fill(WHITE);
    ASSERT_EQ(screenfade(1, 0), 0);
    ASSERT_TRUE(until([] { return screenfade(1, -1) == 0; }));
    EXPECT_TRUE(allOf(1, BLACK));
}

TEST_F(Blits, FadeBuiltinsTellTheirFormsApart) {
    std::string f = marked("x.png", 8, 8, BLUE, BLUE);
    ASSERT_EQ(loadimage(f.c_str(), 5), 5);
    std::string err;
    EXPECT_EQ(call(basScreenFade, {0}), 0);
    EXPECT_EQ(call(basScreenFade, {0, 0}), 0);
    EXPECT_EQ(call(basScreenFade, {9}, &err), -1);
    EXPECT_NE(err.find("DIZuvoduv Error \n"), std::string::npos);
    ASSERT_TRUE(until([] { return fadeflag[0] == 0; }));
    // With one argument this builtin asks. It gives 0 here because no fade runs, and the same call
    // gives 1 below, once the one-second fade has started.
    EXPECT_EQ(call(basScreenFadeIn, {0}), 0);
    EXPECT_EQ(call(basScreenFadeIn, {0, 5, 0}), 0);
    ASSERT_TRUE(until([] { return fadeflag[0] == 0; }));
    EXPECT_EQ(call(basScreenFadeIn, {0, 5}), 0);  // one second by default
    EXPECT_EQ(call(basScreenFadeIn, {0}), 1);
    // Started while the fade-in on the same screen is still under way, so the wait below needs
    // both flags to clear.
    EXPECT_EQ(call(basScreenCrossFade, {0, 5, 1}), 0);
    EXPECT_EQ(call(basScreenCrossFade, {0}), 1);
    EXPECT_EQ(call(basScreenCrossFade, {0, 5, 0}, &err), -1);
    EXPECT_NE(err.find("DIZuvoduv Error \n"), std::string::npos);
    ASSERT_TRUE(until([] { return fadeflag[0] == 0 && crossfadeflag[0] == 0; }));
    EXPECT_EQ(call(basPasteBob, {0, 0, 5}), 0);
    EXPECT_EQ(call(basPasteIcon, {0, 0, 5}), 0);
    EXPECT_EQ(call(basGrab, {6, 0, 0, 4, 4}), 0);
    EXPECT_EQ(imagewidth(6), 4);
    // A width of 0 is refused by the library, and the builtin must turn that into an error report
    // of its own.
    EXPECT_EQ(call(basGrab, {6, 0, 0, 0, 4}, &err), -1);
    EXPECT_NE(err.find("DIZuvoduv Error \n"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
