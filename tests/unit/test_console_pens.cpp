// Changing the pen back to a colour used a moment ago gives the glyphs of
// that colour again, byte for byte, without making the font anew; on a
// palette display the glyphs follow the palette of the moment.
#include <cstring>
#include <vector>

#include "engine/console.h"
#include "engine/font8x13.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

class ConsolePens : public Engine {
protected:
    void TearDown() override {
        paper(0);
        pen(0xFFFFFF);
    }
    // Every byte of every glyph, in order.
    static std::vector<Uint8> font() {
        std::vector<Uint8> bytes;
        for (SDL_Surface* g : SDLfont_mono) {
            if (!g) continue;
            for (int y = 0; y < g->h; y++) {
                const Uint8* row = (const Uint8*)g->pixels + y * g->pitch;
                bytes.insert(bytes.end(), row, row + g->w * g->format->BytesPerPixel);
            }
            Uint32 key = g->format->colorkey;
            bytes.insert(bytes.end(), (Uint8*)&key, (Uint8*)&key + sizeof key);
        }
        return bytes;
    }
    // What the cell shows after writing code at the top left corner.
    static std::vector<int> written(int code) {
        locate(0, 0);
        put_char(code);
        std::vector<int> shown;
        for (int y = 0; y < 13; y++)
            for (int x = 0; x < 9; x++) shown.push_back(point(x, y));
        return shown;
    }
};

TEST_F(ConsolePens, APenUsedBeforeComesBackUnchanged) {
    for (int bpp : {32, 16, 24}) {
        open(320, 240, bpp);
        paper(0x102030);
        pen(0xFFFF00);
        std::vector<Uint8> yellow = font();
        SDL_Surface* first = SDLfont_mono['A'];
        std::vector<int> a = written('A');
        pen(0x00FFFF);
        EXPECT_NE(font(), yellow);
        pen(0xFFFF00);
        EXPECT_EQ(font(), yellow) << bpp << " bits";
        EXPECT_EQ(SDLfont_mono['A'], first) << "made again at " << bpp << " bits";
        EXPECT_EQ(written('A'), a);
        // More colours than are kept: the first is made again, the same.
        for (int c = 1; c <= 12; c++) pen(c * 0x111111);
        pen(0xFFFF00);
        EXPECT_EQ(font(), yellow) << bpp << " bits";
        // The paper at pen time is part of the glyphs.
        paper(0x405060);
        pen(0xFFFF00);
        EXPECT_NE(font(), yellow);
        paper(0x102030);
        pen(0xFFFF00);
        EXPECT_EQ(font(), yellow);
    }
}

TEST_F(ConsolePens, PaletteGlyphsFollowThePalette) {
    open(320, 240, 8);
    enablepalette(1);
    pen(0x123456);
    std::vector<Uint8> before = font();
    // Entry 200 becomes exactly the pen colour: the pen maps to it now.
    color(200, 0x123456);
    pen(0x00FFFF);
    pen(0x123456);
    std::vector<Uint8> after = font();
    EXPECT_NE(after, before);
    Uint8 ink = (Uint8)SDL_MapRGB(SDLdisplay->format, 0x12, 0x34, 0x56);
    EXPECT_EQ(ink, 200);
    SDL_Surface* a = SDLfont_mono['A'];
    bool found = false;
    for (int y = 0; y < FONT_ROWS; y++)
        for (int k = 0; k < 8; k++)
            if (font8x13.rows['A'][y] & (1u << k)) {
                found = true;
                EXPECT_EQ(((Uint8*)a->pixels)[y * a->pitch + k], ink);
            }
    EXPECT_TRUE(found);
    enablepalette(0);
}

}  // namespace
}  // namespace enginetest
