// The nine off-screen screens, their viewports, offsets and z-order, the
// compositor that assembles the window from them, and frame pacing.
#pragma once
#include <SDL.h>

constexpr int NUM_SCREENS = 9;
// Largest side of a screen or display: the library keeps a row's length in
// bytes in 16 bits, so a 4-byte row must stay below 65536 bytes.
constexpr int SCREEN_SIDE_MAX = 16383;
// Largest screen or display area, in pixels.
constexpr long SCREEN_AREA_MAX = 64L * 1024 * 1024;

extern SDL_Surface* SDLscreen[NUM_SCREENS];
extern int SDLscreen_live[NUM_SCREENS];   // 0 closed, 1 open, -1 the display itself
extern SDL_Rect SDLscreen_rect[NUM_SCREENS];
extern int SDLoffx[NUM_SCREENS], SDLoffy[NUM_SCREENS];
extern int SDLscreen_flag[NUM_SCREENS];
extern int SDLscreen_z[NUM_SCREENS];

// Text cursor per screen: state 0 off, 1 switched on, 2 on, other = going off.
extern int cursore_state[NUM_SCREENS], cursore_anim[NUM_SCREENS];
extern SDL_Surface* SDLcursore_preserve[NUM_SCREENS];
extern int stx[NUM_SCREENS], sty[NUM_SCREENS], oldstx[NUM_SCREENS], oldsty[NUM_SCREENS];
// Cursor frames, built by the text console.
extern SDL_Surface* SDLcursore[16];

extern int c_screen;
extern int SDLlastscreen;
extern int SDLautoback;
extern Uint32 SDLautobacktime;  // integer milliseconds: exact after hours of run time
extern int vbl;                 // 0 idle, 1 waitvbl waiting, -1 composite in progress
extern int SDLdualplayfield;
extern int SDLfps_flag, SDLfps_count, SDLfps;
extern Uint32 SDLfps_time;

// Every screen closed, z-order 0..8, cursors off (engine start).
void resetScreens();
// Surface size accepted for a screen or display.
bool sizeAllowed(int w, int h);

int screen(int n);
int screenz(int n, int z);
int lastscreen();
int directscreen();
int screenopen(int n, int w, int h, int dx, int dy, int dw, int dh, int flag);
int screenclose(int n);
int screenclone(int n, int s, int x, int y, int w, int h, int flag);
int screencopy(int n, int x, int y, int w, int h, int nd, int xd, int yd);
int screenalpha(int n, int a);
int screenlock(int n);
int screenunlock(int n);
int screenrect(int x, int y, int w, int h, int flag);
int xscreenrect();
int yscreenrect();
int wscreenrect();
int hscreenrect();
int flagscreenrect();
int screenwidth();
int screenheight();
int offset(int x, int y);
int xoffset();
int yoffset();
int cls();
int screenswap();
int autoback(int m);
int dualplayfield(int m);
int waitvbl();
int fps(int n);
