// Where the engine core calls into the tables of the modules built on it:
// images, sprites and bobs, the text console, the mouse pointer, fades and
// music. Each module defines its own part; the core needs only these.
#pragma once
#include <SDL.h>

// Image slots: transparent colour of loaded pictures, -1 = automatic.
extern Uint32 colorkey;
void resetimages();

// Sound slots.
void resetsounds();

// Sprites and bobs: update modes (0 off, 1 every composite, 2 next only).
extern int SDLupdatesprite;
extern int SDLupdatebob;
void resetsprites();
void resetbobs();
int spriteclip(int x, int y, int w, int h);
int sprite(int n, int x, int y, int fr);
int autoupdatesprite(int m);
int autoupdatebob(int m);
// Compositor steps: save backgrounds and draw bobs into their screens
// (-1 abandons the composite), draw sprites 1.. onto the display, draw the
// pointer sprite 0, put the bob backgrounds back after the flip.
int drawbobs();
void drawsprites();
void drawmousesprite();
void restorebobs();

// Mouse pointer: selected shape (0 = system pointer) and shown state.
extern int mousepointer;
extern int mousestate;
int changemouse(int n);
int mouseshow();
int xmouse();
int ymouse();

// Text console.
extern int paper_color;
int createfont();
int createcursor();
int cursoff();

// Screen fades and cross-fades, stepped by the housekeeping tick.
extern int fadeflag[9];
extern int crossfadeflag[9];
extern Uint32 fadedelay[9];
void resetfades();
void fadehandler(int s);
void crossfadehandler(int s);

// Music fade, stepped by the housekeeping tick.
extern int fademusic_t;
extern int fademusic_delay;
void fademusichandler();
