// The console's built-in bitmap font: 8 x 13 pixel Latin-1 glyphs for codes
// 0..254, one byte per row, bit k set = pixel in column k (column 0 leftmost).
#pragma once

constexpr int FONT_GLYPHS = 255;
constexpr int FONT_ROWS = 13;

struct FontTable {
    unsigned char rows[FONT_GLYPHS][FONT_ROWS];
};

extern const FontTable font8x13;
