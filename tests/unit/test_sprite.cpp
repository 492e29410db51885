// Sprites and bobs on the real compositor and the dummy video driver:
// placement by hot spot, clipping, z-order, deletion, collisions, update
// modes, and bobs that leave their screens as they found them.
#include <climits>
#include <initializer_list>

#include "test_image_fixture.h"

namespace enginetest {
namespace {

// The tests build small pictures with the helpers, load them into image slots, place them as
// sprites or bobs and call screenswap to composite. Results are then read from two sides: shown
// probes the finished display, while point and pixels read the screen surface, which must come out
// unchanged. The helpers use one number for both file name and image slot, so a test can pass it
// on as the frame. The global tables SDLsprite, SDLbob and SDLspritez are read directly where the
// public calls do not expose a value.
class Moving : public Pictures {
protected:
    // A square picture of one colour in slot n, every pixel visible; when
    // keyed, its top-left pixel is magenta, the automatic key.
    int square(int n, int size, int c, bool keyed = false) {
        // Unkeyed, the marked corner gets the same colour c as the rest, so the picture is uniform
        // and the mark vanishes.
        std::string f = marked("sq" + std::to_string(n) + ".png", size, size, c, keyed ? MAGENTA : c);
        // The key has to be in force while loadimage runs, and it goes back to -1 afterwards so
        // that later loads are not affected by it.
        if (!keyed) setcolorkey(rgb(1, 2, 3));  // a colour it does not have
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns int. After a failed load n is still returned.
        EXPECT_EQ(loadimage(f.c_str(), n), n);
        setcolorkey(-1);
        return n;
    }
    // Magenta frame of size x size with a solid block of colour c at
    // (from .. from + 3) in both directions.
    int blocky(int n, int size, int from, int c) {
        // With from = 8 the block covers pixels 8 to 11 both ways, inside a box of the full size.
        // That gap between box and block lets the collision tests tell touching boxes from
        // touching pixels.
        std::string f = picture("b" + std::to_string(n) + ".png", size, size, [=](int x, int y) {
            return x >= from && x < from + 4 && y >= from && y < from + 4 ? c : MAGENTA;
        });
        EXPECT_EQ(loadimage(f.c_str(), n), n);
        return n;
    }
    // A picture of every pixel of surface s.
    static std::vector<unsigned char> pixels(SDL_Surface* s) { return rgbOf(s); }
};

TEST_F(Moving, PlacedByTheHotSpot) {
    fill(BLUE);
    square(1, 32, RED);
    ASSERT_EQ(hotspot(1, 16, 16), 0);  // 16 is a pixel count
    ASSERT_EQ(sprite(1, 100, 100, 1), 0);
    // The table stores the top-left corner, 100 - 16 = 84, while xsprite and ysprite give back the
    // hot spot position of 100.
    EXPECT_EQ(SDLsprite[1].x, 84);
    EXPECT_EQ(SDLsprite[1].y, 84);
    EXPECT_EQ(xsprite(1), 100);
    EXPECT_EQ(ysprite(1), 100);
    EXPECT_EQ(spritewidth(1), 32);
    EXPECT_EQ(spriteheight(1), 32);
    EXPECT_EQ(frsprite(1), 1);
    EXPECT_EQ(livesprite(1), 1);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(shown(84, 84), RED);
    // The picture spans 84 to 84 + 32 - 1 = 115, so 115 is its last red pixel and 116 is
    // background again.
    EXPECT_EQ(shown(115, 115), RED);
    EXPECT_EQ(shown(83, 84), BLUE);
    EXPECT_EQ(shown(116, 100), BLUE);
    EXPECT_EQ(point(100, 100), BLUE);  // sprites never touch the screen

    ASSERT_EQ(bob(1, 200, 150, 1), 0);
    EXPECT_EQ(SDLbob[1].x, 184);
    EXPECT_EQ(xbob(1), 200);
    EXPECT_EQ(ybob(1), 150);
    EXPECT_EQ(bobwidth(1), 32);
    EXPECT_EQ(frbob(1), 1);
    EXPECT_EQ(livebob(1), 1);
    EXPECT_EQ(SDLbob[1].screen, 0);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(shown(184, 134), RED);
    EXPECT_EQ(shown(183, 134), BLUE);
    // The bob covers 184 to 215 across and 134 to 165 down, so this point is inside it: red on the
    // display, still blue in the screen.
    EXPECT_EQ(point(190, 140), BLUE);  // taken out again after the flip
}

TEST_F(Moving, NumbersAndFramesAreChecked) {
    square(1, 8, RED);
    std::string err = stderrOf([] { EXPECT_EQ(sprite(1024, 0, 0, 1), -1); });
    // The two texts differ: standard error names the offending number, error_description keeps a
    // fixed text without it.
    EXPECT_EQ(err, "DIZuvoduv error - sprite: 1024 is an invalid sprite number");
    EXPECT_STREQ(error_description, "DIZuvoduv error - sprite: invalid sprite number ");
    err = stderrOf([] { EXPECT_EQ(sprite(3, 0, 0, 77), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - sprite: image slot 77 is empty");
    // A placement refused for its empty image slot must not leave the sprite live.
    EXPECT_EQ(livesprite(3), 0);
    err = stderrOf([] { EXPECT_EQ(bob(-1, 0, 0, 1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - bob: invalid bob number");
    err = stderrOf([] { EXPECT_EQ(bob(3, 0, 0, 70000), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - bob: image slot 70000 is empty");
    EXPECT_STREQ(error_description, "DIZuvoduv error - bob: given image slot is empty ");
    struct Query {
        int (*f)(int);
        const char* text;         // on standard error
        const char* description;  // kept for the report
    } queries[] = {
        {xsprite, "DIZuvoduv error - spriteX: 1024 is an invalid sprite number ",
         "DIZuvoduv error - spriteX: invalid sprite number "},
        {ysprite, "DIZuvoduv error - spriteY: 1024 is an invalid sprite number ",
         "DIZuvoduv error - spriteY: invalid sprite number "},
        {spritewidth, "DIZuvoduv error - spriteWidth: 1024 is an invalid sprite number ",
         "DIZuvoduv error - spriteWidth: invalid sprite number "},
        {spriteheight, "DIZuvoduv error - spriteHeight: 1024 is an invalid sprite number ",
         "DIZuvoduv error - spriteHeight: invalid sprite number "},
        {frsprite, "DIZuvoduv error - spriteImage: 1024 is an invalid sprite number ",
         "DIZuvoduv error - spriteImage: invalid sprite number "},
        {livesprite, "DIZuvoduv error - spriteExist: 1024 is an invalid sprite number ",
         "DIZuvoduv error - spriteExist: invalid sprite number "},
        {deletesprite, "DIZuvoduv error - deleteSprite: 1024 is an invalid sprite number",
         "DIZuvoduv error - deleteSprite: invalid sprite number "},
        {xbob, "DIZuvoduv error - bobX: 1024 is an invalid bob number",
         "DIZuvoduv error - bobX: invalid bob number "},
        {ybob, "DIZuvoduv error - bobY: 1024 is an invalid bob number",
         "DIZuvoduv error - bobY: invalid bob number "},
        {bobwidth, "DIZuvoduv error - bobWidth: 1024 is an invalid bob number",
         "DIZuvoduv error - bobWidth: invalid bob number "},
        {bobheight, "DIZuvoduv error - bobHeight: 1024 is an invalid bob number",
         "DIZuvoduv error - bobHeight: invalid bob number "},
        {frbob, "DIZuvoduv error - bobImage: 1024 is an invalid bob number",
         "DIZuvoduv error - bobImage: invalid bob number "},
        {livebob, "DIZuvoduv error - bobExist: 1024 is an invalid bob number",
         "DIZuvoduv error - bobExist: invalid bob number "},
        {deletebob, "DIZuvoduv error - deleteBob: 1024 is an invalid bob number",
         "DIZuvoduv error - deleteBob: invalid bob number "},
    };
    // Each query gets the same bad number, 1024. error_description is shared by all of them, so it
    // is compared right after the call that set it.
    for (const Query& q : queries) {
        err = stderrOf([&] { EXPECT_EQ(q.f(1024), -1); });
        EXPECT_EQ(err, q.text);
        EXPECT_STREQ(error_description, q.description);
    }
    // Without a frame: no size, the position as stored.
    EXPECT_EQ(spritewidth(5), 0);
    // Image -1 means no frame, which keeps it distinct from image slot 0, a usable slot.
    EXPECT_EQ(frsprite(5), -1);
    EXPECT_EQ(xsprite(5), 0);
    err = stderrOf([] { EXPECT_EQ(setbob(1024, 1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - setBob: invalid bob number");
}

TEST_F(Moving, SpritesAreClippedToTheirRectangle) {
    fill(BLUE);
    square(1, 20, RED);
    // The arguments are corner and size, so the visible area is x 50 to 149 and y 60 to 139.
    ASSERT_EQ(spriteclip(50, 60, 100, 80), 0);
    struct Case {
        int x, y;           // where the sprite goes
        int px, py, expect; // a display probe
    } cases[] = {
        {40, 70, 49, 75, BLUE},   {40, 70, 50, 75, RED},    {40, 70, 59, 75, RED},  {40, 70, 60, 75, BLUE},
        {140, 130, 149, 139, RED}, {140, 130, 150, 135, BLUE}, {140, 130, 145, 140, BLUE},
        {0, 0, 10, 10, BLUE},     {200, 200, 205, 205, BLUE},
        {INT_MIN, INT_MAX, 0, 0, BLUE}, {INT_MAX, INT_MIN, 100, 100, BLUE},
    };
    // For example, the 20 pixel sprite at x = 40 spans 40 to 59 and the clip leaves 50 to 59: 49
    // is blue, 50 and 59 are red, 60 is blue. The INT_MIN and INT_MAX positions would show a
    // coordinate sum that wraps round into the visible area.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " probe " << c.px << "," << c.py);
        ASSERT_EQ(sprite(1, c.x, c.y, 1), 0);
        ASSERT_EQ(screenswap(), 0);
        EXPECT_EQ(shown(c.px, c.py), c.expect);
    }
    // A rectangle of no size shows nothing; out-of-range values are cut.
    struct Rect {
        int x, y, w, h;
    } rects[] = {{0, 0, 0, 0}, {-70000, -70000, 0, 0}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {10, 10, -1, -1}};
    // Only placement and compositing have to succeed for these rectangles; no pixel is probed
    // inside the loop.
    for (const Rect& r : rects) {
        spriteclip(r.x, r.y, r.w, r.h);
        ASSERT_EQ(sprite(1, 100, 100, 1), 0);
        ASSERT_EQ(screenswap(), 0);
    }
    // Clipping does not alter the sprite itself: widening the rectangle brings it back at 100,100
    // without another call to sprite.
    spriteclip(0, 0, 320, 240);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(shown(105, 105), RED);
}

TEST_F(Moving, ZOrderDecidesWhatIsOnTop) {
    fill(BLACK);
    square(1, 10, RED);
    square(2, 10, GREEN);
    sprite(1, 10, 10, 1);
    sprite(2, 15, 15, 2);
    EXPECT_EQ(lastsprite(), 2);
    screenswap();
    // The squares cover 10 to 19 and 15 to 24, so 17,17 lies in both and shows whichever is on
    // top.
    EXPECT_EQ(shown(17, 17), GREEN);
    // A position of -1 only asks for the current slot. Other negative values, such as -9 below, do
    // move the sprite.
    EXPECT_EQ(spritez(1, -1), 1);
    EXPECT_EQ(spritez(1, 99), 0);  // past the end: to the top slot
    EXPECT_EQ(spritez(1, -1), 2);
    // Moving sprite 1 to the top shifts sprite 2 down by one slot, from 2 to 1.
    EXPECT_EQ(spritez(2, -1), 1);
    screenswap();
    EXPECT_EQ(shown(17, 17), RED);
    EXPECT_EQ(spritez(1, -9), 0);  // below the bottom: slot 0, which is not drawn
    EXPECT_EQ(spritez(1, -1), 0);
    screenswap();
    // 12,12 belongs to sprite 1 alone, so black proves that it is not drawn, not merely covered.
    EXPECT_EQ(shown(12, 12), BLACK);
    EXPECT_EQ(spritez(500, 1), -1);  // beyond the slots in use
    EXPECT_EQ(spritez(-3, 1), -1);
    // Both sprites go first, because the bob probes below use the same display points.
    deletesprite(2);
    deletesprite(1);

    bob(1, 10, 10, 1);
    bob(2, 15, 15, 2);
    screenswap();
    EXPECT_EQ(shown(17, 17), GREEN);
    // Unlike sprites, bobs use slot 0 as an ordinary bottom position. The order 0, 1, 2 becomes 2,
    // 0, 1, which puts bob 1 on top in slot 2.
    EXPECT_EQ(bobz(2, 0), 0);
    screenswap();
    EXPECT_EQ(shown(17, 17), RED);
    EXPECT_EQ(bobz(1, -1), 2);
}

TEST_F(Moving, DeletingTheHighestLowersTheLastNumber) {
    square(1, 4, RED);
    for (int n : {1, 3, 7}) sprite(n, 0, 0, 1);
    EXPECT_EQ(lastsprite(), 7);
    struct Step {
        int del, last;
    } steps[] = {{3, 7}, {7, 1}, {1, 0}};
    // Deleting 3 leaves 7 as the highest. Deleting 7 then drops straight to 1, because 3 is
    // already gone, and deleting 1 gives 0.
    for (const Step& s : steps) {
        EXPECT_EQ(deletesprite(s.del), 0);
        EXPECT_EQ(livesprite(s.del), 0);
        EXPECT_EQ(frsprite(s.del), -1);
        EXPECT_EQ(lastsprite(), s.last);
    }
    // Moved sprites are put back in their own slots as the counter falls.
    for (int n : {2, 4, 5}) sprite(n, 0, 0, 1);
    // This makes the order 0, 5, 1, 2, 3, 4, so the deletion has displaced entries to put right.
    spritez(5, 1);
    deletesprite(5);
    EXPECT_EQ(lastsprite(), 4);
    for (int k = 0; k < 5; k++) EXPECT_EQ(SDLspritez[k], k);
    for (int n : {0, 2}) bob(n, 0, 0, 1);
    deletebob(2);
    EXPECT_EQ(lastbob(), 0);  // bob 0 is live: the counter stops at 1
    // The bob counter is one past the highest live number, whereas lastbob returns the number
    // itself.
    EXPECT_EQ(SDLlastbob, 1);
}

TEST_F(Moving, CollisionsNeedVisiblePixelsAndTheFirstBoxDecides) {
    for (int n : {1, 2, 3}) blocky(n, 20, 8, RED);
    // The solid block of sprite 1 is at 108 to 111. At 115 sprite 2 has its block at 123 to 126;
    // at 102 sprite 3 has its block at 110 to 113, sharing 110 and 111.
    sprite(1, 100, 100, 1);
    sprite(2, 115, 100, 2);  // boxes overlap, blocks do not
    sprite(3, 102, 102, 3);  // blocks overlap
    EXPECT_EQ(spritehit(1, 2), 0);
    EXPECT_EQ(spritehit(1, 3), 1);
    // Target -1 searches the other sprites, and the first overlapping box settles the answer.
    // Sprite 2 has such a box but no common pixel, so the real hit with sprite 3 goes unreported
    // until sprite 2 is moved away.
    EXPECT_EQ(spritehit(1, -1), 0);  // sprite 2 is looked at first
    sprite(2, 200, 200, 2);
    EXPECT_EQ(spritehit(1, -1), 1);
    deletesprite(3);
    EXPECT_EQ(spritehit(1, 3), 0);  // not live
    EXPECT_EQ(spritehit(1, -1), 0);
    // Edges: boxes that only touch have no pixels in common.
    sprite(3, 120, 100, 3);
    // The box of sprite 1 ends at 119 and this one starts at 120.
    EXPECT_EQ(spritehit(1, 3), 0);
    std::string err = stderrOf([] { EXPECT_EQ(spritehit(1024, -1), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - spriteHit: 1024 is an invalid sprite number ");
    err = stderrOf([] { EXPECT_EQ(spritehit(1, 5000), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - spriteHit: collision target sprite 5000 is an invalid sprite number ");

    // Bobs alike, whatever their screens.
    ASSERT_EQ(screenopen(1, 320, 240, 0, 0, 320, 240, 0), 0);
    bob(1, 50, 50, 1);
    // Screen 1 is current after screenopen, so bob 2 needs its screen chosen before it is placed;
    // otherwise both bobs would share one screen.
    setbob(2, 0);
    bob(2, 53, 53, 2);
    EXPECT_EQ(SDLbob[1].screen, 1);
    // The blocks are at 58 to 61 and 61 to 64, so the single pixel 61,61 is enough for a hit.
    EXPECT_EQ(bobhit(1, 2), 1);
    EXPECT_EQ(bobhit(2, -1), 1);
    bob(2, 64, 50, 2);
    // Boxes 50 to 69 and 64 to 83 overlap, but the blocks at 58 to 61 and 72 to 75 do not.
    EXPECT_EQ(bobhit(1, -1), 0);
    err = stderrOf([] { EXPECT_EQ(bobhit(1, -7), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - bobHit: collision target bob -7 is an invalid bob number");
    EXPECT_STREQ(error_description, "DIZuvoduv error - bobHit: invalid bob numberd as target ");
}

TEST_F(Moving, CollisionsSeeEachPicturesOwnTransparency) {
    // A black-backed picture against a magenta-backed one: only the solid
    // blocks count, whichever colour each background has.
    blocky(1, 20, 8, RED);
    std::string f = picture("black.png", 20, 20, [](int x, int y) { return x >= 8 && x < 12 && y >= 8 && y < 12 ? GREEN : BLACK; });
    ASSERT_EQ(loadimage(f.c_str(), 2), 2);
    sprite(1, 0, 0, 1);
    sprite(2, 6, 6, 2);
    // The blocks are at 8 to 11 and 14 to 17. Counting either background as solid would report a
    // hit here, and asking both ways round shows that neither picture's transparency is applied to
    // the other.
    EXPECT_EQ(spritehit(1, 2), 0);
    EXPECT_EQ(spritehit(2, 1), 0);
    sprite(2, 2, 2, 2);
    EXPECT_EQ(spritehit(1, 2), 1);
    EXPECT_EQ(spritehit(2, 1), 1);
    // Pictures with their own alpha channel.
    std::string g = picture(
        "alpha.png", 20, 20, [](int, int) { return BLUE; },
        [](int x, int y) { return x >= 8 && x < 12 && y >= 8 && y < 12 ? 255 : 0; });
    // Every pixel is blue, so only the alpha channel separates the block from its surroundings.
    ASSERT_EQ(loadimage(g.c_str(), 3), 3);
    sprite(3, 6, 6, 3);
    sprite(2, 200, 200, 2);
    EXPECT_EQ(spritehit(1, 3), 0);
    sprite(3, 2, 2, 3);
    EXPECT_EQ(spritehit(1, 3), 1);
}

TEST_F(Moving, BobsLeaveNoTraceInTheirScreens) {
    // A patterned screen, two overlapping bobs, moves, a delete.
    ink(WHITE);
    for (int x = 0; x < 320; x += 7) line(x, 0, x, 239);
    ink(YELLOW);
    for (int y = 0; y < 240; y += 5) line(0, y, 319, y);
    // The reference has to be taken after the pattern is drawn and before the first bob is
    // composited.
    std::vector<unsigned char> before = pixels(SDLscreen[0]);
    square(1, 30, RED, true);
    square(2, 30, GREEN, true);
    struct Move {
        int x1, y1, x2, y2;
    } moves[] = {{20, 20, 35, 30}, {100, 100, 110, 110}, {300, 220, -10, -10}, {100, 100, 100, 100}};
    for (const Move& m : moves) {
        ASSERT_EQ(bob(1, m.x1, m.y1, 1), 0);
        ASSERT_EQ(bob(2, m.x2, m.y2, 2), 0);
        ASSERT_EQ(screenswap(), 0);
        // Where the bobs overlap, a background put back in the wrong order would leave pixels of
        // one bob in the screen. The third move checks the same at the display edges.
        EXPECT_EQ(pixels(SDLscreen[0]), before);
        // The probe is five pixels inside bob 2, clear of its keyed corner. For x2 = -10 it falls
        // at -5,-5, off the display, where green must not be reported.
        EXPECT_EQ(shown(m.x2 + 5, m.y2 + 5) == GREEN, m.x2 >= 0);
    }
    // Both keyed corners let the screen through; bob 2 lies on top.
    EXPECT_EQ(shown(100, 100), onScreen(0, 100, 100));
    EXPECT_EQ(shown(101, 100), GREEN);
    ASSERT_EQ(deletebob(2), 0);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(pixels(SDLscreen[0]), before);
    EXPECT_EQ(SDLbob[2].back, nullptr);
    EXPECT_EQ(SDLbob[2].screen, -1);
    EXPECT_EQ(shown(110, 110), RED);  // bob 1 is still there
    // Drawing where a deleted bob was survives the next composites.
    ASSERT_EQ(deletebob(1), 0);
    ink(BLUE);
    bar(95, 95, 140, 140);
    // A new reference is needed because the bar changed the screen. Two swaps follow, so a stale
    // saved background would be caught whichever one wrote it back.
    before = pixels(SDLscreen[0]);
    ASSERT_EQ(screenswap(), 0);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(pixels(SDLscreen[0]), before);
    EXPECT_EQ(shown(110, 110), BLUE);
}

TEST_F(Moving, BobsBelongToTheirScreenAndScrollWithIt) {
    fill(BLACK);
    ASSERT_EQ(screenopen(1, 400, 100, 0, 100, 200, 100, 0), 0);
    fill(BLUE);
    std::vector<unsigned char> before = pixels(SDLscreen[1]);
    square(1, 10, RED);
    ASSERT_EQ(bob(4, 150, 20, 1), 0);  // on screen 1, the current one
    EXPECT_EQ(SDLbob[4].screen, 1);
    ASSERT_EQ(screen(0), 0);
    ASSERT_EQ(bob(4, 150, 20, 1), 0);  // stays on screen 1
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(shown(155, 125), RED);
    ASSERT_EQ(screen(1), 0);
    // offset acts on the current screen, hence screen(1) first. Scrolling by 100 moves the bob on
    // the display from 150 to 50, while its position in the screen stays the same.
    offset(100, 0);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(shown(55, 125), RED);
    EXPECT_EQ(shown(155, 125), BLUE);
    EXPECT_EQ(pixels(SDLscreen[1]), before);
    // A screen number that is no screen: the bob is simply not drawn.
    for (int s : {9, -5, 3}) {
        ASSERT_EQ(setbob(4, s), 0);
        ASSERT_EQ(screenswap(), 0);
        EXPECT_EQ(shown(55, 125), BLUE);
    }
}

TEST_F(Moving, UpdateModes) {
    fill(BLACK);
    square(1, 10, RED);
    sprite(1, 10, 10, 1);
    bob(1, 50, 10, 1);
    EXPECT_EQ(autoupdatesprite(0), 0);
    EXPECT_EQ(autoupdatebob(0), 0);
    // With both automatic updates off, a swap shows neither object although both are placed and
    // live.
    screenswap();
    EXPECT_EQ(shown(15, 15), BLACK);
    EXPECT_EQ(shown(55, 15), BLACK);
    EXPECT_EQ(updatesprite(), 2);
    EXPECT_EQ(updatebob(), 2);
    screenswap();
    EXPECT_EQ(shown(15, 15), RED);
    EXPECT_EQ(shown(55, 15), RED);
    EXPECT_EQ(point(55, 15), BLACK);  // drawn once and restored once
    // An update request lasts for one composite: the swap resets the flag to 0, and the next swap
    // draws nothing again.
    EXPECT_EQ(SDLupdatesprite, 0);
    EXPECT_EQ(SDLupdatebob, 0);
    screenswap();
    EXPECT_EQ(shown(15, 15), BLACK);
    // The tick composites on its own when the refresh is automatic.
    autoupdatesprite(1);
    autoback(1);
    sprite(1, 30, 30, 1);
    // No screenswap is called here; waiting lets the tick do the compositing. Bob updates are
    // still off, so only the sprite is tested.
    EXPECT_EQ(waitTime(30), 0);
    EXPECT_EQ(shown(35, 35), RED);
    autoback(0);
}

TEST_F(Moving, ThePointerSpriteIsDrawnLastAndOnlyThere) {
    fill(BLACK);
    square(0, 6, WHITE);
    square(1, 10, RED);
    sprite(1, 10, 10, 1);
    sprite(0, 12, 12, 0);
    screenswap();
    // 14,14 lies in both sprites. Number 0 wins although its z slot is the lowest, while 19,19 is
    // reached by sprite 1 alone.
    EXPECT_EQ(shown(14, 14), WHITE);
    EXPECT_EQ(shown(19, 19), RED);
    EXPECT_EQ(spritez(0, -1), 0);
}

TEST_F(Moving, BuiltinsRaiseWhereTheFamilySaysSo) {
    square(1, 10, RED);
    std::string err;
    const std::string report = "DIZuvoduv Error";
    struct Case {
        void (*routine)();
        std::initializer_list<Number> args;
        Number result;
        bool raises;
    } cases[] = {
        {basSprite, {1, 20, 30, 1}, 0, false},
        {basSprite, {1024, 20, 30, 1}, -1, true},
        {basXSprite, {1}, 20, false},
        {basYSprite, {1}, 30, false},
        {basXSprite, {2000}, -1, false},
        {basSpriteWidth, {1}, 10, false},
        {basSpriteHeight, {1}, 10, false},
        {basFrSprite, {1}, 1, false},
        {basLiveSprite, {1}, 1, false},
        {basSpriteHit, {1}, 0, false},
        {basSpriteHit, {1, 1}, 1, false},
        {basSpriteHit, {4000}, -1, true},
        {basSpriteZ, {1}, 1, false},
        {basSpriteZ, {77}, -1, true},
        {basLastSprite, {}, 1, false},
        {basSpriteClip, {0, 0, 100, 100}, 0, false},
        {basAutoUpdateSprite, {1}, 1, false},
        {basUpdateSprite, {}, 2, false},
        {basDeleteSprite, {5000}, -1, false},
        {basDeleteSprite, {1}, 0, false},
        {basSetBob, {3, 0}, 0, false},
        {basSetBob, {-3, 0}, -1, false},
        {basBob, {3, 5, 6, 1}, 0, false},
        {basBob, {3, 5, 6, 9}, -1, true},
        {basXBob, {3}, 5, false},
        {basYBob, {3}, 6, false},
        {basBobWidth, {3}, 10, false},
        {basBobHeight, {3}, 10, false},
        {basFrBob, {3}, 1, false},
        {basLiveBob, {3}, 1, false},
        {basBobHit, {3}, 0, false},
        {basBobHit, {3, 3}, 1, false},
        {basBobHit, {3, 1024}, -1, true},
        {basBobZ, {3}, 3, false},
        {basLastBob, {}, 3, false},
        {basAutoUpdateBob, {1}, 1, false},
        {basUpdateBob, {}, 2, false},
        {basDeleteBob, {3}, 0, false},
        {basDeleteBob, {1024}, -1, false},
    };
    int i = 0;
    // The cases run in order and depend on each other: the first places sprite 1, which the
    // position and size queries then read, and each delete comes after the calls that need its
    // object.
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(call(c.routine, c.args, &err), c.result);
        // A result of -1 does not imply a raised error: basXSprite with 2000 returns -1 quietly,
        // while basSprite with 1024 returns -1 and reports. Both are therefore checked separately.
        EXPECT_EQ(err.find(report) != std::string::npos, c.raises) << err;
    }
}

}  // namespace
}  // namespace enginetest
