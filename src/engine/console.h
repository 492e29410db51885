// The text console: the built-in bitmap font written into a grid of 9 x 13
// pixel cells on the current screen, with a cursor per screen, line wrap,
// scrolling, a blinking underline cursor and a line editor.
#pragma once
#include <SDL.h>

#include <string>

constexpr int CELL_WIDTH = 9;
constexpr int CELL_HEIGHT = 13;
// Longest text the line editor holds.
constexpr int EDIT_MAX = 254;

// Console colours as colour numbers (paper_color is declared with the hooks).
extern int pen_color;
extern int paper_color;
// One glyph surface per character code (255 has none): the pen colour on a
// transparent background in the format of the screens.
extern SDL_Surface* SDLfont_mono[255];

int createfont();
int createcursor();
// Set the colour (-1 returns the current one).
int pen(int col);
int paper(int col);
// Write one character code at the cursor of the current screen.
int put_char(int n);
int fprints(const char* testo);
int prints(const char* testo);
int locate(int x, int y);
int atx();
int aty();
int curson();
int cursoff();
// Edit instring in a window of displen cells at cell (x, y) until Enter;
// -1 when the user stopped the program meanwhile.
int _input(std::string& instring, int x, int y, int displen);
int inputS(const char* request, std::string& defs);
int zoneinputs(int x, int y, int l, std::string& defs);
// A display nobody can type into (the dummy video driver): input returns at
// once with the text it was given.
bool keyboardAbsent();
