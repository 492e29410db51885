// Sprites: 1024 pictures drawn by the compositor over the screens, clipped
// to one rectangle; sprite 0 is also the mouse pointer. Also the parts that
// sprites and bobs share: their tables' shape, z-order moves, deletion and
// the collision tests.
#pragma once
#include <SDL.h>

constexpr int NUM_SPRITES = 1024;

// What sprites and bobs both record of themselves.
struct MovingObject {
    int x, y;  // top-left corner: the position given less the frame's hot spot
    int fr;    // image slot shown, -1 none
    int live;
};

// A sprite has nothing more; its corner is on the display.
using Sprite = MovingObject;

extern Sprite SDLsprite[NUM_SPRITES];
extern int SDLspritez[NUM_SPRITES];  // drawing order: slots 1 .. SDLlastsprite - 1
extern int SDLlastsprite;            // one more than the highest sprite placed
extern SDL_Rect SDLspriteclip;
extern int SDLupdatesprite;  // 0 off, 1 every composite, 2 the next one only

// One kind of moving object: its records, its order and its size queries
// (which run the housekeeping tick and may report).
struct MovingObjects {
    int count;
    const char* kind;      // "sprite" or "bob", as the reports name it
    const char* queryEnd;  // how a failed query's line on standard error ends
    MovingObject& (*at)(int n);
    int* z;
    int* last;
    int (*width)(int);
    int (*height)(int);
};

// Move object n to slot z of the order (z = -1: return n's slot).
int moveInOrder(const MovingObjects& t, int n, int z);
// The checks every query makes: the number (a report names the operation
// op, such as "spriteX"), then the tick. 0, or -1 after a report.
int queryChecks(const MovingObjects& t, int n, const char* op);
// Delete object n (a report names the operation op): hide and clear it, lower
// the last-number counter when it was the highest, run the tick. 0 or -1.
int deleteObject(const MovingObjects& t, int n, const char* op);
// Collision of n with x, or with any live object when x is -1 (numbers
// already checked): 1 or 0.
int objectHit(const MovingObjects& t, int n, int x);
// Whether the visible pixels of two pictures meet, given their boxes on the
// same plane (corner 1 inclusive, corner 2 one past the last pixel).
int hit_pixelperfect(SDL_Surface* imga, int xa1, int ya1, int xa2, int ya2, SDL_Surface* imgb, int xb1, int yb1,
                     int xb2, int yb2);
// The colour-keyed picture an object shows, none without a frame.
SDL_Surface* frameOf(const MovingObject& o);
// The position last given to an object: its corner plus its frame's hot spot.
int givenX(const MovingObject& o);
int givenY(const MovingObject& o);
// Corner of a picture placed at v with hot spot h, kept within int.
int placeCorner(int v, int64_t h);

void resetsprites();
int spriteclip(int x, int y, int w, int h);
int sprite(int n, int x, int y, int fr);
int deletesprite(int n);
int xsprite(int n);
int ysprite(int n);
int spritewidth(int n);
int spriteheight(int n);
int frsprite(int n);
int livesprite(int n);
int spritehit(int n, int x);
int spritez(int n, int z);
int lastsprite();
int autoupdatesprite(int m);
int updatesprite();

// Compositor steps: sprites 1.. in their order, and the pointer sprite 0.
void drawsprites();
void drawmousesprite();
