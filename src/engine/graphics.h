// Pixel access, drawing primitives, colour numbers and the palette.
#pragma once
#include <SDL.h>

// Per-depth pixel routines: read (0 outside the surface), write (nothing
// outside), and raw display pixel to colour number 0xRRGGBB.
typedef Uint32 (*GetPixelFn)(SDL_Surface* s, int x, int y);
typedef void (*PutPixelFn)(SDL_Surface* s, int x, int y, Uint32 value);
typedef int (*RrgbFn)(Uint32 pixel);

Uint32 getpixel8(SDL_Surface* s, int x, int y);
Uint32 getpixel16(SDL_Surface* s, int x, int y);
Uint32 getpixel24(SDL_Surface* s, int x, int y);
Uint32 getpixel24BE(SDL_Surface* s, int x, int y);
Uint32 getpixel32(SDL_Surface* s, int x, int y);
void putpixel8(SDL_Surface* s, int x, int y, Uint32 value);
void putpixel16(SDL_Surface* s, int x, int y, Uint32 value);
void putpixel24(SDL_Surface* s, int x, int y, Uint32 value);
void putpixel24BE(SDL_Surface* s, int x, int y, Uint32 value);
void putpixel32(SDL_Surface* s, int x, int y, Uint32 value);
// One pixel through the library's clipped rectangle fill.
void putpixelDX(SDL_Surface* s, int x, int y, Uint32 value);
int rrgb8(Uint32 pixel);
int rrgb15(Uint32 pixel);
int rrgb16(Uint32 pixel);
int rrgb24(Uint32 pixel);
int rrgb32(Uint32 pixel);
Uint32 xrgb8(int r, int g, int b);
Uint32 xrgb16(int r, int g, int b);
Uint32 xrgb24(int r, int g, int b);
Uint32 xrgb32(int r, int g, int b);

// The routines of the display, chosen by setdisplay.
extern GetPixelFn getpixel;
extern PutPixelFn putpixel;
extern RrgbFn rrgb;

struct PixelOps {
    GetPixelFn get;
    PutPixelFn put;
    RrgbFn rgb;
};
// The routines that fit a surface's own pixel size (null for none). Drawing
// uses these, so a screen kept from a display of another depth stays sound.
const PixelOps* pixelOps(const SDL_Surface* s);
// Point getpixel, putpixel and rrgb at the display's routines; false when
// its pixel size has none.
bool choosePixelRoutines(SDL_Surface* display);

// Colour number parts: truncating divisions, low 8 bits of each.
int colorRed(int c);
int colorGreen(int c);
int colorBlue(int c);

extern SDL_Color SDLcol;        // the ink
extern int Palette[256];        // colour numbers; -1 = unset
extern int enablePalette;       // 1 = entries also go to the display palette
extern int colorcycling_s, colorcycling_e, colorcycling_d, colorcycling_delay;
extern Uint32 colorcycling_next;

int rgb(int r, int g, int b);
int enablepalette(int state);
int color(int c, int v);
int colorcycling(int s, int e, int d, int delay);
void colorcyclinghandler();
int ink(int col);
int point(int x, int y);
int dot(int x, int y);
int dot_ex(int x, int y, int c);
int line(int x, int y, int x1, int y1);
int box(int x, int y, int x1, int y1);
int bar(int x, int y, int x1, int y1);
int rectangle(int x, int y, int w, int h, int mode);
int circle(int x, int y, int r);
int fillcircle(int x, int y, int r);
int ellipse(int x, int y, int rx, int ry);
int fillellipse(int x, int y, int rx, int ry);
int paint(int x, int y);
int triangle(int x1, int y1, int x2, int y2, int x3, int y3);

// Shapes on any surface in a raw pixel value (no lock, no tick).
void draw_line(SDL_Surface* s, int x1, int y1, int x2, int y2, Uint32 value);
void draw_box(SDL_Surface* s, int x1, int y1, int x2, int y2, Uint32 value);
void draw_circle(SDL_Surface* s, int vx, int vy, int r, Uint32 value);
void draw_fillcircle(SDL_Surface* s, int vx, int vy, int r, Uint32 value);
void draw_ellipse(SDL_Surface* s, int vx, int vy, int rx, int ry, Uint32 value);
void draw_fillellipse(SDL_Surface* s, int vx, int vy, int rx, int ry, Uint32 value);
