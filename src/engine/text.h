// TrueType text: a string rendered with the font file at a point size, onto
// the current screen or into an image slot.
#pragma once
#include <string>

// Render testo at point size s with the ink at (x, y) of the current screen;
// option 1 = on a solid paper-coloured background, otherwise blended.
int text(int x, int y, int s, const char* testo, int option);
// Render into image slot n (-1 = the lowest empty slot); returns the slot.
int textrender(const char* testo, int s, int n, int option);
// Make path the font file; it must exist.
int setfont(const char* path);
const char* getfont();
// The text library's part of the engine's shut-down.
void stoptext();

// Largest point size a font is opened at: taller text fits no surface.
constexpr int TEXT_SIZE_MAX = 16383;

// The text as valid UTF-8 of the characters the font library can render:
// malformed sequences and characters beyond U+FFFF become U+FFFD.
std::string cleanUtf8(const char* s);
