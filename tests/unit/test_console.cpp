// The console: the bitmap font, cells, wrap, scrolling, colours, the cursor
// and the line editor on the dummy driver (where nobody can type).
#include <array>
#include <climits>
#include <string>

#include "engine/console.h"
#include "engine/font8x13.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

constexpr int WHITE = 0xFFFFFF;

class Console : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        paper(0);
        pen(WHITE);
        for (int n = 0; n < NUM_SCREENS; n++) cursore_state[n] = 0, stx[n] = sty[n] = 0;
    }
    void TearDown() override {
        paper(0);
        pen(WHITE);
    }
    // The 8 x 13 pixels of the cell (c, r) as font rows: bit k = column k
    // shows colour ink.
    static std::array<unsigned, FONT_ROWS> cell(int c, int r, int ink = WHITE) {
        std::array<unsigned, FONT_ROWS> rows{};
        for (int y = 0; y < FONT_ROWS; y++)
            for (int k = 0; k < 8; k++)
                if (point(9 * c + k, 13 * r + y) == ink) rows[y] |= 1u << k;
        return rows;
    }
    static std::array<unsigned, FONT_ROWS> glyph(int code) {
        std::array<unsigned, FONT_ROWS> rows{};
        for (int y = 0; y < FONT_ROWS; y++) rows[y] = font8x13.rows[code][y];
        return rows;
    }
};

TEST(Font, LayoutOfTheLatin1Set) {
    const unsigned char box[FONT_ROWS] = {0, 0, 0, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x7E};
    for (int c = 0; c < FONT_GLYPHS; c++) {
        bool blank = c == 0 || c == 9 || c == 13 || c == 32 || c == 160;
        bool control = !blank && (c < 32 || (c >= 127 && c <= 159));
        int pixels = 0;
        for (int r = 0; r < FONT_ROWS; r++) {
            pixels += __builtin_popcount(font8x13.rows[c][r]);
            if (control) EXPECT_EQ(font8x13.rows[c][r], box[r]) << "code " << c << " row " << r;
        }
        if (blank) EXPECT_EQ(pixels, 0) << "code " << c;
        else EXPECT_GT(pixels, 0) << "code " << c;
        // Rows 0..2 stay free above the capitals; only accents use them.
        if (c >= 33 && c <= 126)
            for (int r = 0; r < 3; r++) EXPECT_EQ(font8x13.rows[c][r], 0) << "code " << c << " row " << r;
    }
    for (int c = 'A'; c <= 'Z'; c++)
        for (int r : {11, 12}) EXPECT_EQ(font8x13.rows[c][r], 0) << "capital " << (char)c;
    EXPECT_EQ(font8x13.rows['_'][12], 0xFF);
    const unsigned char a[FONT_ROWS] = {0, 0, 0, 0x0C, 0x0C, 0x14, 0x14, 0x12, 0x3E, 0x22, 0x21, 0, 0};
    for (int r = 0; r < FONT_ROWS; r++) EXPECT_EQ(font8x13.rows['A'][r], a[r]);
    // Accented capitals are the letter with a mark above it.
    for (int r = 3; r < FONT_ROWS; r++) EXPECT_EQ(font8x13.rows[0xC9][r], font8x13.rows['E'][r]);
    EXPECT_NE(font8x13.rows[0xC9][0] | font8x13.rows[0xC9][1], 0);
}

TEST_F(Console, GlyphsAndBlanksInTheirCells) {
    paper(rgb(0, 0, 80));
    ASSERT_EQ(fprints("A\x01\x9F \xA0\xE9"), 0);
    EXPECT_EQ(cell(0, 0), glyph('A'));
    EXPECT_EQ(cell(1, 0), glyph(1));
    EXPECT_EQ(cell(2, 0), glyph(1));  // 159 shows the same box
    EXPECT_EQ(cell(5, 0), glyph(0xE9));
    // 32 and 160 give only the background; the cell is 9 wide.
    for (int y = 0; y < 13; y++)
        for (int x = 27; x < 45; x++) EXPECT_EQ(point(x, y), rgb(0, 0, 80)) << x << "," << y;
    // A glyph's background is its cell's paper, not the glyph's own.
    EXPECT_EQ(point(1, 3), rgb(0, 0, 80));
    EXPECT_EQ(point(8, 6), rgb(0, 0, 80));
    EXPECT_EQ(point(0, 13), 0);  // nothing below the row
    EXPECT_EQ(atx(), 6);
    EXPECT_EQ(aty(), 0);
}

TEST_F(Console, PenRebuildsTheGlyphsPaperActsAtOnce) {
    EXPECT_EQ(pen(-1), WHITE);
    EXPECT_EQ(pen(rgb(255, 0, 0)), 0);
    EXPECT_EQ(pen(-1), rgb(255, 0, 0));
    EXPECT_EQ(paper(rgb(0, 255, 0)), 0);
    EXPECT_EQ(paper(-1), rgb(0, 255, 0));
    fprints("H");
    EXPECT_EQ(cell(0, 0, rgb(255, 0, 0)), glyph('H'));
    EXPECT_EQ(point(3, 3), rgb(0, 255, 0));
    // Writing over a cell replaces all of it.
    paper(0);
    locate(0, 0);
    fprints("i");
    EXPECT_EQ(cell(0, 0, rgb(255, 0, 0)), glyph('i'));
    EXPECT_EQ(count(rgb(0, 255, 0)), 0);
}

TEST_F(Console, WrapScrollAndLocateOn640x480) {
    open(640, 480, 32);
    paper(0);
    struct Case {
        int x, y, ex, ey;
    } cases[] = {{75, 2, 4, 3}, {70, 0, 70, 0}, {71, 0, 0, 1}, {142, 1, 0, 3}, {-3, -2, -3, -2}, {0, 35, 0, 35}};
    for (const Case& c : cases) {
        EXPECT_EQ(locate(c.x, c.y), 0);
        EXPECT_EQ(atx(), c.ex) << c.x << "," << c.y;
        EXPECT_EQ(aty(), c.ey) << c.x << "," << c.y;
    }
    // Past column 70 the text wraps to the next row.
    locate(0, 0);
    fprints(std::string(71, 'x').c_str());
    EXPECT_EQ(atx(), 0);
    EXPECT_EQ(aty(), 1);
    EXPECT_EQ(cell(70, 0), glyph('x'));
    // Row 36 scrolls the screen up 13 pixels and is written on row 35.
    locate(0, 34);
    fprints("M");
    locate(0, 35);
    prints("W");
    EXPECT_EQ(aty(), 35);
    EXPECT_EQ(cell(0, 33), glyph('M'));
    EXPECT_EQ(cell(0, 34), glyph('W'));
    EXPECT_EQ(cell(70, 0), glyph(' '));  // the first row went off the top
    for (int x = 0; x < 640; x++) EXPECT_EQ(point(x, 470), 0);
    // Far beyond the last row: the screen is all paper, quickly.
    paper(rgb(9, 9, 9));
    EXPECT_EQ(locate(INT_MAX, INT_MAX), 0);
    EXPECT_EQ(aty(), 35);
    EXPECT_EQ(count(rgb(9, 9, 9)), 640 * 480);
}

TEST_F(Console, TabIsEightBlanksAndNewLineGoesToColumnZero) {
    prints("\tZ");
    EXPECT_EQ(cell(8, 0), glyph('Z'));
    EXPECT_EQ(atx(), 0);
    EXPECT_EQ(aty(), 1);
    fprints("ab\tc");
    EXPECT_EQ(atx(), 11);
    EXPECT_EQ(cell(10, 1), glyph('c'));
}

TEST_F(Console, ScreensTooSmallForACellDoNotHang) {
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {8, 12}, {9, 13}, {20, 5}, {5, 40}};
    for (const Size& s : sizes) {
        ASSERT_EQ(screenopen(1, s.w, s.h, 0, 0, s.w, s.h, 0), 0);
        EXPECT_EQ(prints("a long line of text\tand more"), 0);
        EXPECT_EQ(locate(1000, 1000), 0);
        EXPECT_GE(aty(), 0);
        EXPECT_LE(aty(), std::max(0, s.h / 13 - 1));
        screenclose(1);
    }
}

TEST_F(Console, ATransparentScreenScrollsItsPixelsAsTheyAre) {
    ASSERT_EQ(screenopen(1, 90, 26, 0, 0, 90, 26, 2), 0);
    ink(rgb(0, 200, 0));
    bar(0, 0, 89, 12);
    ink(rgb(200, 0, 0));
    bar(0, 13, 89, 25);
    ink(0);
    dot(5, 20);  // a transparent (black) pixel inside the red row
    locate(0, 1);
    prints("");
    EXPECT_EQ(point(4, 7), rgb(200, 0, 0));
    EXPECT_EQ(point(5, 7), 0);
    EXPECT_EQ(point(5, 20), 0);
    EXPECT_EQ(point(10, 20), 0);
    screenclose(1);
}

TEST_F(Console, TheCursorFollowsTheConsoleAndLeavesNoTrace) {
    createcursor();
    paper(0);
    ink(rgb(0, 0, 60));
    bar(0, 0, 319, 239);
    locate(3, 2);
    EXPECT_EQ(curson(), 0);
    EXPECT_EQ(cursore_state[0], 2);
    // Frame i is rgb(15 i, 15 i, 0) in the underline's bottom row.
    cursore_anim[0] = 10;
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(shown(27, 38), rgb(150, 150, 0));
    EXPECT_EQ(shown(27, 37), rgb(0, 0, 60));
    EXPECT_EQ(point(27, 38), rgb(0, 0, 60));
    // Writing takes the cursor down and puts it back at the new position.
    fprints("ab");
    EXPECT_EQ(cursore_state[0], 2);
    cursore_anim[0] = 4;
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(shown(45, 38), rgb(60, 60, 0));
    EXPECT_EQ(cursoff(), 0);
    EXPECT_EQ(cursore_state[0], 0);
    ASSERT_EQ(screenswap(), 0);
    EXPECT_EQ(shown(45, 38), rgb(0, 0, 60));
}

TEST_F(Console, GlyphsFollowTheScreensPixelFormat) {
    for (int bpp : {16, 32, 8}) {
        open(64, 26, bpp);
        paper(0);
        pen(rgb(255, 255, 255));
        locate(0, 0);
        fprints("T");
        EXPECT_EQ(cell(0, 0, point(3, 3)), glyph('T')) << bpp << " bits";
        EXPECT_NE(point(3, 3), point(0, 0)) << bpp << " bits";
    }
}

TEST_F(Console, WithoutAKeyboardTheEditorKeepsItsTextAndShowsItsEnd) {
    ASSERT_TRUE(keyboardAbsent());
    std::string text = "abcdefghijklmno";
    EXPECT_EQ(zoneinputs(2, 1, 10, text), 0);
    EXPECT_EQ(text, "abcdefghijklmno");
    // The window shows the last 10 characters; the cell after it stays empty.
    for (int k = 0; k < 10; k++) EXPECT_EQ(cell(2 + k, 1), glyph('f' + k)) << k;
    EXPECT_EQ(cell(12, 1), glyph(' '));
    EXPECT_EQ(cell(1, 1), glyph(' '));
    EXPECT_EQ(aty(), 2);
    EXPECT_EQ(atx(), 0);
    EXPECT_EQ(cursore_state[0], 0);

    std::string longText(300, 'q');
    locate(0, 5);
    EXPECT_EQ(inputS("? ", longText), 0);
    EXPECT_EQ(longText, std::string(EDIT_MAX, 'q'));
    EXPECT_EQ(cell(0, 5), glyph('?'));
    EXPECT_EQ(cell(2, 5), glyph('q'));
    EXPECT_EQ(atx(), 0);
    EXPECT_EQ(cursore_state[0], 0);
    EXPECT_EQ(autoback(-1), 0);  // its refresh period is given back

    // A field of no cells still holds its text.
    std::string one = "xyz";
    EXPECT_EQ(zoneinputs(0, 8, 0, one), 0);
    EXPECT_EQ(one, "xyz");
    EXPECT_EQ(cell(0, 8), glyph('z'));
}

}  // namespace
}  // namespace enginetest
