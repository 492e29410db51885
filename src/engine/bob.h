// Bobs: 1024 pictures drawn into their screens for each composite and taken
// out again after the flip, so they scroll and layer with their screen and
// leave no trace in its pixels.
#pragma once
#include <SDL.h>

#include "engine/sprite.h"

constexpr int NUM_BOBS = 1024;

// A bob's corner is on its screen.
struct Bob : MovingObject {
    int xold, yold;     // where the current composite drew it
    int screen;         // -1 = the current screen at the first placement
    SDL_Surface* back;  // the screen pixels under the bob
    // Whether the current composite saved back: only then is it put back, so a
    // stale background never overwrites newer drawing.
    bool saved;
};

extern Bob SDLbob[NUM_BOBS];
extern int SDLbobz[NUM_BOBS];  // drawing order: slots 0 .. SDLlastbob - 1
extern int SDLlastbob;
extern int SDLupdatebob;  // 0 off, 1 every composite, 2 the next one only

void resetbobs();
int setbob(int n, int scr);
int bob(int n, int x, int y, int fr);
int deletebob(int n);
int xbob(int n);
int ybob(int n);
int bobwidth(int n);
int bobheight(int n);
int frbob(int n);
int livebob(int n);
int bobhit(int n, int x);
int bobz(int n, int z);
int lastbob();
int autoupdatebob(int m);
int updatebob();

// Compositor steps: save what lies under every live bob and draw the bobs
// into their screens (-1 abandons the composite); after the flip, put the
// saved pixels back.
int drawbobs();
void restorebobs();
