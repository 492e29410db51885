// Pictures onto the current screen and back (blt, pastebob, pasteicon,
// grab), and the timed screen transitions: fades to and from black and
// cross-fades, stepped by the housekeeping tick.
#pragma once
#include <SDL.h>

#include <cstdint>

// Blit the w x h area at (sx, sy) of src to (dx, dy) of dst. Both rectangles
// are clipped in 64-bit arithmetic first, so no coordinate wraps in the
// library's 16-bit rectangle fields. The source's key and alpha apply.
void blitClip(SDL_Surface* src, int64_t sx, int64_t sy, int64_t w, int64_t h, SDL_Surface* dst, int64_t dx,
              int64_t dy);
// The same with the source's key and alpha off: its pixels as they are.
void copyPixels(SDL_Surface* src, int64_t sx, int64_t sy, int64_t w, int64_t h, SDL_Surface* dst, int64_t dx,
                int64_t dy);

int blt(int n, int sx, int sy, int sw, int sh, int dx, int dy);
int pastebob(int x, int y, int n);
int pasteicon(int x, int y, int n);
int grab(int n, int x, int y, int w, int h);

// Start (t > -1) or query (t = -1) the transitions of screen n.
int screenfade(int n, int t);
int screenfadein(int n, int i, int t);
int screencrossfade(int n, int i, int t);
// Start the transition state of screen s; img is the picture to fade in, or
// the screen itself for a fade to black; img2 the cross-fade's target.
void fade(int s, SDL_Surface* screen, SDL_Surface* img, int seconds, int fade_out);
void crossfade(int s, SDL_Surface* screen, SDL_Surface* img2, int seconds);
