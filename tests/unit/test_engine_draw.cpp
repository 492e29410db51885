// Pixel routines, colour numbers, palette and the drawing primitives.
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "test_engine_fixture.h"

namespace enginetest {
namespace {

using EngineDraw = Engine;
using Points = std::set<std::pair<int, int>>;

// Every pixel of the current screen in colour c.
Points pixelsOf(int c) {
    // A sorted set makes the comparison independent of drawing order and of pixels drawn twice;
    // only the final picture counts.
    Points p;
    for (int y = 0; y < screenheight(); y++)
        for (int x = 0; x < screenwidth(); x++)
            if (point(x, y) == c) p.insert({x, y});
    return p;
}

void clear() {
    // The ink is put back afterwards, so a test can clear the screen between drawings without
    // choosing its colour again.
    int saved = rgb(SDLcol.r, SDLcol.g, SDLcol.b);
    ink(0);
    // Both corners of a bar are included, hence the width and height less one.
    bar(0, 0, screenwidth() - 1, screenheight() - 1);
    ink(saved);
}

// Many tests count W without setting an ink, so they need the ink to be white when they start. The
// value is computed before main, so rgb must work without an open display.
const int W = rgb(255, 255, 255);

TEST(EngineColour, RgbAddsPlainly) {
    // The parts are summed as r * 65536 + g * 256 + b without clamping: 255, 128, 0 gives 16711680
    // + 32768 = 16744448, and a blue of 256 carries into green as 1.
    struct Case {
        int r, g, b, expected;
    } cases[] = {{255, 128, 0, 16744448}, {0, 0, 256, rgb(0, 1, 0)}, {0, 256, 0, rgb(1, 0, 0)},
                 {0, 0, 0, 0},            {255, 255, 255, 0xFFFFFF}, {1, -1, 0, 65536 - 256}};
    for (const Case& c : cases) EXPECT_EQ(rgb(c.r, c.g, c.b), c.expected);
    EXPECT_EQ(rgb(INT_MAX, INT_MAX, INT_MAX), rgb(INT_MAX, INT_MAX, INT_MAX));  // wraps, no overflow trap
}

TEST(EngineColour, ComponentsUseTruncatingDivision) {
    EXPECT_EQ(colorRed(0x123456), 0x12);
    EXPECT_EQ(colorGreen(0x123456), 0x34);
    EXPECT_EQ(colorBlue(0x123456), 0x56);
    EXPECT_EQ(colorRed(-1), 0);  // -1 / 65536 is 0, not -1
    EXPECT_EQ(colorGreen(-1), 0);
    // Blue is the low byte of the number, and for -1 that byte is all ones.
    EXPECT_EQ(colorBlue(-1), 255);
}

TEST(EnginePixels, EachDepthReadsWhatItWroteAndStaysInside) {
    for (int bpp : {8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 7, 5, bpp, 0, 0, 0, 0);
        ASSERT_NE(s, nullptr);
        const PixelOps* ops = pixelOps(s);
        ASSERT_NE(ops, nullptr);
        // The value fills the depth and its bytes differ, so a lost or swapped byte would show
        // when it is read back.
        Uint32 value = bpp == 8 ? 0xAB : bpp == 16 ? 0xABCD : 0xABCDEF;
        // The last pixel of the 7 x 5 surface; its left neighbour must stay 0, which catches a
        // write that is too wide or misplaced.
        ops->put(s, 6, 4, value);
        EXPECT_EQ(ops->get(s, 6, 4), value);
        EXPECT_EQ(ops->get(s, 5, 4), 0u);
        // One step past each of the four edges, then the int extremes. Writes there are dropped
        // and reads give 0.
        for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {7, 0}, {0, 5}, {INT_MIN, INT_MAX}}) {
            ops->put(s, x, y, value);
            EXPECT_EQ(ops->get(s, x, y), 0u);
        }
        putpixelDX(s, 0, 0, value);
        EXPECT_EQ(ops->get(s, 0, 0), value);
        putpixelDX(s, -3, 99, value);
        SDL_FreeSurface(s);
    }
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 1, 24, 0, 0, 0, 0);
    putpixel24BE(s, 1, 0, 0x112233);
    // At three bytes a pixel, x = 1 starts at byte 3. The BE routine stores the high byte first,
    // so getpixel24 reads the same bytes as 0x332211.
    EXPECT_EQ(((Uint8*)s->pixels)[3], 0x11);
    EXPECT_EQ(((Uint8*)s->pixels)[5], 0x33);
    EXPECT_EQ(getpixel24BE(s, 1, 0), 0x112233u);
    EXPECT_EQ(getpixel24(s, 1, 0), 0x332211u);
    SDL_FreeSurface(s);
}

TEST(EnginePixels, RawPixelsToColourNumbers) {
    // Each part has two bits here, at bits 6, 3 and 0, and they return as the top bits of a byte:
    // 3 becomes 0xC0, not 0xFF.
    EXPECT_EQ(rrgb8(0xFF), rgb(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(rrgb8(0xC0), rgb(0xC0, 0, 0));
    EXPECT_EQ(rrgb8(0x18), rgb(0, 0xC0, 0));
    EXPECT_EQ(rrgb8(0x03), rgb(0, 0, 0xC0));
    EXPECT_EQ(rrgb16(0xF800), rgb(0xF8, 0, 0));
    // Green has six bits and comes back as 63 * 4 = 0xFC; the five-bit parts give 31 * 8 = 0xF8.
    // The low bits are left at zero.
    EXPECT_EQ(rrgb16(0x07E0), rgb(0, 0xFC, 0));
    EXPECT_EQ(rrgb16(0x001F), rgb(0, 0, 0xF8));
    EXPECT_EQ(rrgb15(0x7C00), rgb(0xF8, 0, 0));
    EXPECT_EQ(rrgb24(0x123456), 0x123456);
    EXPECT_EQ(rrgb32(0xFF123456), 0x123456);
    // Only the top two bits of each part are kept: 255 / 64 = 3, so the result is 192 + 24 + 3 =
    // 219.
    EXPECT_EQ(xrgb8(255, 255, 255), 3u * 64 + 3 * 8 + 3);
    EXPECT_EQ(xrgb16(255, 0, 255), 31u * 2048 + 31);
    EXPECT_EQ(xrgb32(1, 2, 3), 0x010203u);
    EXPECT_EQ(xrgb24(1, 2, 3), 0x010203u);
}

TEST_F(EngineDraw, InkAndPointRoundTripOnEveryDepth) {
    // The 16-bit colours are ones that survive the loss of low bits, with red and blue multiples
    // of 8 and green a multiple of 4. rgb(12, 34, 56) would come back as rgb(8, 32, 56).
    struct Case {
        int bpp, colour;
    } cases[] = {{32, rgb(12, 34, 56)}, {24, rgb(12, 34, 56)}, {16, rgb(0, 128, 0)}, {16, rgb(248, 0, 248)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        open(64, 64, c.bpp);
        EXPECT_EQ(ink(c.colour), 0);
        EXPECT_EQ(dot(10, 10), 0);
        EXPECT_EQ(point(10, 10), c.colour);
        // Outside the screen point gives 0, the same number as black, so the result alone cannot
        // tell the two apart.
        EXPECT_EQ(point(-1, 10), 0);
        EXPECT_EQ(point(64, 0), 0);
    }
    open(64, 64, 32);
    ink(rgb(1, 2, 3));
    EXPECT_EQ(ink(-1), rgb(1, 2, 3));  // the display's pixel value
}

TEST_F(EngineDraw, LinesIncludeBothEnds) {
    // The longer axis is stepped one pixel at a time and the other is rounded: from 0,0 to 3,1 the
    // heights 0, 0.33, 0.67, 1 become 0, 0, 1, 1. Parts off the screen are simply missing.
    struct Case {
        int x1, y1, x2, y2;
        Points expected;
    } cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},  // the same pixels either way
        {0, 1, 3, 0, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}},
        {0, 5, 5, 0, {{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 0}}},
        {5, 5, 5, 5, {{5, 5}}},  // a point
        {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {-2, 0, 1, 0, {{0, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x2);
        clear();
        EXPECT_EQ(line(c.x1, c.y1, c.x2, c.y2), 0);
        EXPECT_EQ(pixelsOf(W), c.expected);
    }
}

TEST_F(EngineDraw, BoxesAndRectangles) {
    clear();
    // Corners may come in any order and both are included: 4 x 3 pixels with the inner two left
    // out make ten.
    EXPECT_EQ(box(4, 3, 1, 1), 0);
    EXPECT_EQ(pixelsOf(W), (Points{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {4, 2}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}));
    clear();
    EXPECT_EQ(bar(3, 3, 1, 2), 0);
    EXPECT_EQ(pixelsOf(W), (Points{{1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}));
    clear();
    // Width and height are added to the start to give the far corner, so zero still draws one
    // pixel and a width of -2 covers x from 8 to 10.
    EXPECT_EQ(rectangle(10, 10, 0, 0, 1), 0);
    EXPECT_EQ(pixelsOf(W), (Points{{10, 10}}));
    clear();
    EXPECT_EQ(rectangle(10, 10, -2, 1, 0), 0);
    EXPECT_EQ(pixelsOf(W), (Points{{8, 10}, {9, 10}, {10, 10}, {8, 11}, {9, 11}, {10, 11}}));
    clear();
    EXPECT_EQ(rectangle(1, 1, 2, 2, 0), 0);
    // A size of 2 spans three pixels each way, and the hollow centre leaves 9 - 1 = 8.
    EXPECT_EQ(pixelsOf(W).size(), 8u);
}

TEST_F(EngineDraw, CircleRadiusOnTheAxesIsOneLess) {
    clear();
    EXPECT_EQ(circle(100, 100, 10), 0);
    // The outline reaches radius - 1 from the centre: 100 + 9 = 109 and 100 - 9 = 91.
    for (auto [x, y] : {std::pair{100, 109}, {109, 100}, {100, 91}, {91, 100}}) EXPECT_EQ(point(x, y), W);
    EXPECT_NE(point(100, 110), W);
    EXPECT_NE(point(100, 100), W);
    Points outline = pixelsOf(W);
    // Mirroring about the centre 100 turns x into 200 - x, so each outline pixel must have its
    // partner on both axes.
    for (auto [x, y] : outline) EXPECT_TRUE(outline.count({200 - x, y}) && outline.count({x, 200 - y}));
    clear();
    EXPECT_EQ(fillcircle(100, 100, 10), 0);
    Points filled = pixelsOf(W);
    for (auto p : outline) EXPECT_TRUE(filled.count(p)) << p.first << "," << p.second;
    EXPECT_TRUE(filled.count({100, 100}));
    EXPECT_FALSE(filled.count({100, 110}));
    clear();
    circle(5, 5, 1);
    // Radius 1 reaches 0 pixels out, which leaves just the centre; zero and negative radii draw
    // nothing.
    EXPECT_EQ(pixelsOf(W), (Points{{5, 5}}));
    clear();
    circle(5, 5, 0);
    circle(5, 5, -4);
    EXPECT_TRUE(pixelsOf(W).empty());
}

TEST_F(EngineDraw, Ellipses) {
    clear();
    EXPECT_EQ(ellipse(50, 50, 20, 10), 0);
    Points outline = pixelsOf(W);
    // Both radii lose one as for circles: 50 + 19 = 69 across and 50 + 9 = 59 down.
    EXPECT_TRUE(outline.count({69, 50}));
    EXPECT_TRUE(outline.count({31, 50}));
    EXPECT_TRUE(outline.count({50, 59}));
    EXPECT_TRUE(outline.count({50, 41}));
    EXPECT_FALSE(outline.count({70, 50}));
    for (auto [x, y] : outline) {
        EXPECT_TRUE(outline.count({100 - x, y}) && outline.count({x, 100 - y}));
        EXPECT_LE(std::abs(x - 50), 19);
        EXPECT_LE(std::abs(y - 50), 9);
    }
    clear();
    EXPECT_EQ(fillellipse(50, 50, 20, 10), 0);
    Points filled = pixelsOf(W);
    for (auto p : outline) EXPECT_TRUE(filled.count(p));
    EXPECT_TRUE(filled.count({50, 50}));
    clear();
    // One zero radius is enough to draw nothing, even if the other is not zero.
    ellipse(50, 50, 0, 10);
    ellipse(50, 50, 10, 0);
    fillellipse(50, 50, 0, 0);
    EXPECT_TRUE(pixelsOf(W).empty());
}

TEST_F(EngineDraw, PaintFillsTheFourConnectedArea) {
    clear();
    box(10, 10, 20, 20);
    dot(15, 15);  // an island inside
    ink(rgb(255, 0, 0));
    EXPECT_EQ(paint(12, 12), 0);
    // The box border runs from 10 to 20, so the inside is 9 x 9 = 81 pixels, less the dot that
    // keeps its colour.
    EXPECT_EQ(count(rgb(255, 0, 0)), 9 * 9 - 1);
    EXPECT_EQ(point(15, 15), W);
    EXPECT_EQ(point(9, 9), 0);
    // Same colour again, or outside the screen: nothing to fill.
    EXPECT_EQ(paint(12, 12), -1);
    EXPECT_EQ(paint(-1, 5), -1);
    EXPECT_EQ(paint(5, 100000), -1);
    EXPECT_EQ(count(rgb(255, 0, 0)), 80);
    // A diagonal gap does not leak.
    clear();
    // clear brought the red ink back, so white has to be chosen again for the line.
    ink(W);
    line(0, 5, 5, 0);
    ink(rgb(0, 255, 0));
    EXPECT_EQ(paint(0, 0), 0);
    // The line covers x + y = 5, so the fill gets the pixels with a sum below 5: 5 + 4 + 3 + 2 + 1
    // = 15. A fill that also stepped diagonally would pass from 2,2 to 3,3.
    EXPECT_EQ(pixelsOf(rgb(0, 255, 0)), (Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 1}, {1, 1}, {2, 1},
                                                 {3, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {0, 4}}));
}

TEST_F(EngineDraw, PaintFillsAWhole4096Screen) {
    ASSERT_EQ(screenopen(1, 4096, 4096, 0, 0, 320, 240, 0), 0);
    ink(rgb(1, 2, 3));
    // Starting in the last corner makes the fill cross all 16777216 pixels, a number that one
    // nested call per pixel would not survive on an ordinary call stack.
    EXPECT_EQ(paint(4095, 4095), 0);
    EXPECT_EQ(point(0, 0), rgb(1, 2, 3));
    EXPECT_EQ(point(4095, 0), rgb(1, 2, 3));
    EXPECT_EQ(point(2000, 3000), rgb(1, 2, 3));
    EXPECT_EQ(count(rgb(1, 2, 3)), 4096L * 4096);
}

TEST_F(EngineDraw, TrianglesAndTheirEdges) {
    clear();
    EXPECT_EQ(triangle(10, 10, 30, 10, 10, 30), 0);
    Points t = pixelsOf(W);
    for (int x = 10; x <= 30; x++) EXPECT_TRUE(t.count({x, 10}));
    for (int y = 10; y <= 30; y++) EXPECT_TRUE(t.count({10, y}));
    EXPECT_TRUE(t.count({15, 15}));
    EXPECT_FALSE(t.count({25, 25}));
    // The slanted edge lies on x + y = 40; the limit of 41 leaves one pixel for rounding.
    for (auto [x, y] : t) EXPECT_LE(x + y, 41);
    clear();
    EXPECT_EQ(triangle(5, 5, 5, 5, 5, 5), 0);
    EXPECT_EQ(pixelsOf(W), (Points{{5, 5}}));
    // Walked along x, edge points above the top are left out (so the
    // lines from them to the opposite corner are not drawn).
    clear();
    EXPECT_EQ(triangle(0, -4, 8, 4, 0, 8), 0);
    EXPECT_TRUE(pixelsOf(W).count({0, 8}));
}

TEST_F(EngineDraw, HugeTrianglesAreFilledRowByRow) {
    clear();
    // The slanted edge lies on x + y = 2000000, far beyond the screen, so each visible pixel is
    // inside. The sides are four million long, so work has to be limited to the visible part.
    EXPECT_EQ(triangle(-1000000, -1000000, 3000000, -1000000, -1000000, 3000000), 0);
    EXPECT_EQ(count(W), 320L * 240);
    clear();
    // The top side is longer than an int can hold, so edge differences need a wider type.
    EXPECT_EQ(triangle(INT_MIN, 0, INT_MAX, 0, 0, INT_MAX), 0);
    EXPECT_EQ(count(W), 320L * 240);
}

TEST_F(EngineDraw, ExtremeArgumentsNeverWriteOutside) {
    // A guard screen next to the drawn one must stay black.
    screenopen(2, 32, 32, 0, 0, 32, 32, 0);
    // Opened second, so this is the screen the calls below draw on, while screen 2 only waits to
    // be checked.
    screenopen(1, 16, 16, 0, 0, 16, 16, 0);
    // 15 is the last row or column of the 16 x 16 screen and 16 the first one outside; the others
    // strain sums and differences of int.
    const int v[] = {INT_MIN, INT_MIN + 1, -70000, -1, 0, 15, 16, 70000, INT_MAX};
    for (int a : v)
        for (int b : v) {
            line(a, b, b, a);
            line(8, 8, a, b);
            box(a, b, 8, 8);
            bar(a, b, b, a);
            rectangle(a, b, a, b, 0);
            rectangle(a, b, b, a, 1);
            dot(a, b);
            circle(8, 8, a);
            circle(a, b, 20);
            fillcircle(a, 8, b);
            ellipse(8, 8, a, b);
            fillellipse(a, b, 5, 5);
            paint(a, b);
            triangle(a, b, b, a, 8, 8);
        }
    fillcircle(8, 8, INT_MAX);
    fillellipse(8, 8, INT_MAX, INT_MAX);
    // These two have far centres but edges that cross the screen: -1000000 + 1000008 - 1 = 7, and
    // the circle reaches x = 7 the same way.
    ellipse(8, -1000000, 100000, 1000008);
    circle(-1000000000, 8, 1000000008);
    screen(2);
    EXPECT_EQ(count(0), 32 * 32);
}

TEST_F(EngineDraw, BigCirclesFollowTheirCurve) {
    clear();
    // Centre far off the screen: the arc crossing it is drawn.
    EXPECT_EQ(circle(100, -199800, 200000), 0);
    // The lowest point is at -199800 + 200000 - 1 = 199. The black pixel above it shows that only
    // the outline was drawn.
    EXPECT_EQ(point(100, 199), W);
    EXPECT_EQ(point(100, 198), 0);
    clear();
    EXPECT_EQ(fillcircle(160, 120, 1 << 30), 0);
    EXPECT_EQ(count(W), 320L * 240);
}

TEST_F(EngineDraw, DotWithColour) {
    clear();
    EXPECT_EQ(dot_ex(3, 4, rgb(9, 8, 7)), 0);
    EXPECT_EQ(point(3, 4), rgb(9, 8, 7));
    // The colour given in the call before has become the ink, which is why this dot gets it too.
    EXPECT_EQ(dot_ex(5, 4, -1), 0);  // -1 keeps the ink
    EXPECT_EQ(point(5, 4), rgb(9, 8, 7));
}

TEST_F(EngineDraw, PaletteEntries) {
    // A colour of -1 reads the entry instead of setting it. The old value is kept because the
    // table is not local to this test.
    int saved = color(40, -1);
    EXPECT_EQ(color(40, rgb(1, 2, 3)), 0);
    EXPECT_EQ(color(40, -1), rgb(1, 2, 3));
    // Outside entries 0 to 255 both reading and writing give -1.
    EXPECT_EQ(color(300, -1), -1);
    EXPECT_EQ(color(-1, 5), -1);
    EXPECT_EQ(color(256, 5), -1);
    color(40, saved);
}

TEST_F(EngineDraw, HardwarePaletteOnAnEightBitDisplay) {
    open(64, 64, 8);
    int saved = color(5, -1);
    // Values other than 0 and 1 change nothing and return the current state, here off and, with -1
    // further down, on.
    EXPECT_EQ(enablepalette(7), 0);  // a query
    color(5, rgb(10, 20, 30));
    EXPECT_NE(SDLdisplay->format->palette->colors[5].r, 10);  // only the table changed
    EXPECT_EQ(enablepalette(1), 0);
    EXPECT_EQ(enablepalette(-1), 1);
    SDL_Color c = SDLdisplay->format->palette->colors[5];
    EXPECT_EQ(c.r, 10);
    EXPECT_EQ(c.g, 20);
    EXPECT_EQ(c.b, 30);
    // While the hardware palette is on, a changed entry reaches the display at once, without
    // another enablepalette call.
    color(5, rgb(40, 50, 60));
    EXPECT_EQ(SDLdisplay->format->palette->colors[5].g, 50);
    color(5, saved);
    EXPECT_EQ(enablepalette(0), 0);
    open(64, 64, 32);
}

TEST_F(EngineDraw, PaletteModeDrawsPaletteNumbersAndCyclingReachesTheDisplay) {
    open(64, 64, 8);
    int saved[2] = {color(16, -1), color(17, -1)};
    enablepalette(1);
    color(16, rgb(250, 10, 10));
    color(17, rgb(10, 250, 10));
    ink(rgb(250, 10, 10));
    bar(0, 0, 63, 63);
    ink(rgb(10, 250, 10));
    dot(5, 5);
    SDL_Surface* s = SDLscreen[0];
    // The ink equals entry 16 exactly, so that number is what must be stored in the screen.
    EXPECT_EQ(getpixel8(s, 1, 1), 16u);  // the palette number, not a near colour
    EXPECT_EQ(getpixel8(s, 5, 5), 17u);
    screenswap();
    EXPECT_EQ(getpixel8(SDLdisplay, 1, 1), 16u);  // the screen reaches the display unchanged
    EXPECT_EQ(getpixel8(SDLdisplay, 5, 5), 17u);
    colorcycling(16, 17, 0, 0);  // entries 16 and 17 trade colours
    screenswap();
    // The pixel keeps number 16 and only the colour behind it changes, from red to the green that
    // entry 17 held.
    EXPECT_EQ(getpixel8(SDLdisplay, 1, 1), 16u);
    SDL_Color c = SDLdisplay->format->palette->colors[16];
    EXPECT_EQ((int)c.r, 10);
    EXPECT_EQ((int)c.g, 250);
    enablepalette(0);
    color(16, saved[0]);
    color(17, saved[1]);
    open(64, 64, 32);
}

TEST_F(EngineDraw, ColourCyclingSteps) {
    int saved[4];
    // The entries hold 100 to 103, so each step can be followed: toward lower entries 16 takes 101
    // and the old 100 wraps round to 19.
    for (int i = 0; i < 4; i++) saved[i] = color(16 + i, -1), color(16 + i, 100 + i);
    EXPECT_EQ(colorcycling(16, 19, 0, 0), 0);  // one step toward lower entries
    EXPECT_EQ(color(16, -1), 101);
    EXPECT_EQ(color(19, -1), 100);
    colorcycling(16, 19, 1, 0);  // and back
    EXPECT_EQ(color(16, -1), 100);
    EXPECT_EQ(color(19, -1), 103);
    EXPECT_EQ(colorcycling(16, 19, 0, 50), 50);
    EXPECT_EQ(colorcycling_delay, 50);
    // A start of -1 switches cycling off and clears the delay, whatever was set before.
    EXPECT_EQ(colorcycling(-1, 0, 0, 0), 0);
    EXPECT_EQ(colorcycling_delay, 0);
    // Ends outside the table are brought inside it.
    int top = color(255, -1);
    // The end 9999 becomes 255; further down, the start -7 becomes 0.
    colorcycling(250, 9999, 0, 0);
    EXPECT_EQ(colorcycling_e, 255);
    colorcycling(300, 255, 1, 0);
    colorcycling(-7, -3, 0, 0);
    EXPECT_EQ(colorcycling_s, 0);
    colorcycling(-1, 0, 0, 0);
    color(255, top);
    for (int i = 0; i < 4; i++) color(16 + i, saved[i]);
}

TEST_F(EngineDraw, NoScreenToDrawOn) {
    // The surface is only set aside, not freed, and must go back into its slot before the test
    // ends.
    SDL_Surface* kept = SDLscreen[0];
    SDLscreen[0] = nullptr;
    std::string err = stderrOf([] {
        EXPECT_EQ(dot(1, 1), -1);
        EXPECT_EQ(paint(1, 1), -1);
    });
    EXPECT_NE(err.find("has no surface to draw on"), std::string::npos);
    // Reading without a surface gives 0, as it does outside the screen, whereas the drawing calls
    // above fail with -1.
    EXPECT_EQ(point(1, 1), 0);
    SDLscreen[0] = kept;
}

}  // namespace
}  // namespace enginetest
