// Bobs: placement, queries, and the save-draw-restore around each flip.
#include "engine/bob.h"

#include <algorithm>
#include <cstdio>

#include "engine/blit.h"
#include "engine/error.h"
#include "engine/events.h"
#include "engine/hooks.h"
#include "engine/image.h"
#include "engine/screen.h"
#include "engine/sprite.h"

// Holds the bob slots and their drawing order, and works them into the screens around each flip.
// Placement calls such as bob and setbob only change a slot's state and run the tick; pixels
// change in drawbobs and restorebobs. Those two work as a pair: the first leaves a background, a
// position and a saved mark in each bob it draws, and the second uses them up. Queries and
// ordering go through the shared moving-object functions by way of BOBS.
Bob SDLbob[NUM_BOBS];
int SDLbobz[NUM_BOBS];
int SDLlastbob = 1;
int SDLupdatebob = 0;

// A Bob is larger than its MovingObject base, so shared code cannot step through the array itself
// and reaches a slot through this function.
static MovingObject& bobAt(int n) { return SDLbob[n]; }
static const MovingObjects BOBS = {NUM_BOBS, "bob", "", bobAt, SDLbobz, &SDLlastbob, bobwidth, bobheight};

static bool validBob(int n) { return n >= 0 && n < NUM_BOBS; }
// Callers store their change first, so a -1 from here does not mean the change was undone.
static int tickResult() { return autotimer() == -1 ? -1 : 0; }

static void releaseBack(Bob& b) {
    if (b.back) SDL_FreeSurface(b.back);
    b.back = nullptr;
}

void resetbobs() {
    for (int n = 0; n < NUM_BOBS; n++) {
        // Must come before the slot is overwritten, or the only pointer to the surface is lost.
        releaseBack(SDLbob[n]);
        SDLbob[n] = Bob{{0, 0, -1, 0}, 0, 0, -1, nullptr, false};
        SDLbobz[n] = n;
    }
    SDLlastbob = 1;
}

int setbob(int n, int scr) {
    if (!validBob(n))
        return eEngineError("DIZuvoduv error - setBob: invalid bob number ",
                            "DIZuvoduv error - setBob: invalid bob number");
    // Any number is stored. One outside the screen range makes screenOf give nullptr, and the bob
    // is then skipped when drawing.
    SDLbob[n].screen = scr;
    return tickResult();
}

int bob(int n, int x, int y, int fr) {
    if (!validBob(n))
        return eEngineError("DIZuvoduv error - bob: invalid bob number ", "DIZuvoduv error - bob: invalid bob number");
    if (!validImage(fr) || !SDLimageCC[fr])
        return eEngineError("DIZuvoduv error - bob: given image slot is empty ",
                            "DIZuvoduv error - bob: image slot %d is empty", fr);
    Bob& b = SDLbob[n];
    b.live = 1;
    b.x = placeCorner(x, SDL_hsx[fr]);
    b.y = placeCorner(y, SDL_hsy[fr]);
    b.fr = fr;
    if (b.screen == -1) b.screen = c_screen;
    // One past the highest slot placed: placing bob 5 raises 1 to 6, and lastbob then answers 5.
    if (SDLlastbob <= n) SDLlastbob = n + 1;
    return tickResult();
}

int deletebob(int n) { return deleteObject(BOBS, n, "deleteBob"); }

int xbob(int n) {
    if (queryChecks(BOBS, n, "bobX") == -1) return -1;
    return givenX(SDLbob[n]);
}

int ybob(int n) {
    if (queryChecks(BOBS, n, "bobY") == -1) return -1;
    return givenY(SDLbob[n]);
}

int bobwidth(int n) {
    if (queryChecks(BOBS, n, "bobWidth") == -1) return -1;
    SDL_Surface* f = frameOf(SDLbob[n]);
    return f ? f->w : 0;
}

int bobheight(int n) {
    if (queryChecks(BOBS, n, "bobHeight") == -1) return -1;
    SDL_Surface* f = frameOf(SDLbob[n]);
    return f ? f->h : 0;
}

int frbob(int n) {
    if (queryChecks(BOBS, n, "bobImage") == -1) return -1;
    return SDLbob[n].fr;
}

int livebob(int n) {
    if (queryChecks(BOBS, n, "bobExist") == -1) return -1;
    return SDLbob[n].live;
}

int bobhit(int n, int x) {
    if (!validBob(n))
        return eEngineError("DIZuvoduv error - bobHit: invalid bob number ",
                            "DIZuvoduv error - bobHit: %d is an invalid bob number", n);
    if (x != -1 && !validBob(x))
        return eEngineError("DIZuvoduv error - bobHit: invalid bob numberd as target ",
                            "DIZuvoduv error - bobHit: collision target bob %d is an invalid bob number", x);
    return objectHit(BOBS, n, x);
}

int bobz(int n, int z) { return moveInOrder(BOBS, n, z); }

int lastbob() {
    if (autotimer() == -1) return -1;
    return SDLlastbob > 0 ? SDLlastbob - 1 : 0;
}

int autoupdatebob(int m) {
    SDLupdatebob = m;
    return tickResult() == -1 ? -1 : m;
}

int updatebob() {
    SDLupdatebob = 2;
    if (autotimer() == -1) return -1;
    return SDLupdatebob;
}

// ---- compositor steps ------------------------------------------------------

static SDL_Surface* screenOf(const Bob& b) {
    return b.screen >= 0 && b.screen < NUM_SCREENS ? SDLscreen[b.screen] : nullptr;
}

// Depth alone is not enough: two 32-bit surfaces can hold red and blue in swapped places.
static bool sameFormat(const SDL_Surface* a, const SDL_Surface* b) {
    const SDL_PixelFormat *f = a->format, *g = b->format;
    return f->BitsPerPixel == g->BitsPerPixel && f->Rmask == g->Rmask && f->Gmask == g->Gmask &&
           f->Bmask == g->Bmask && f->Amask == g->Amask;
}

// A background surface for bob b: the frame's size in its screen's format,
// so the pixels go back exactly as they were.
static bool backgroundFor(Bob& b, SDL_Surface* frame, SDL_Surface* screen) {
    SDL_Surface* back = b.back;
    // The surface is kept between composites and made anew only when the frame size or the screen
    // format differs.
    if (back && back->w == frame->w && back->h == frame->h && sameFormat(back, screen)) return true;
    releaseBack(b);
    const SDL_PixelFormat* f = screen->format;
    back = SDL_CreateRGBSurface(SDL_SWSURFACE, frame->w, frame->h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask,
                                f->Amask);
    if (!back) {
        eEngineError("DIZuvoduv error: CreateRGBSurface failed ", "DIZuvoduv error: CreateRGBSurface failed: %s\n",
                     SDL_GetError());
        return false;
    }
    // With the screen's colours in the new palette, an index means the same colour on both sides
    // of the copy.
    if (f->palette && back->format->palette) SDL_SetColors(back, f->palette->colors, 0, f->palette->ncolors);
    b.back = back;
    return true;
}

int drawbobs() {
    int last = std::min(SDLlastbob, NUM_BOBS);
    // Every background is saved before any bob is drawn, so overlapping bobs
    // never save each other's pixels.
    for (int k = 0; k < last; k++) {
        if (!validBob(SDLbobz[k])) continue;
        Bob& b = SDLbob[SDLbobz[k]];
        // Cleared before the checks below, so a skipped bob cannot keep a mark from an earlier
        // composite.
        b.saved = false;
        SDL_Surface* frame = frameOf(b);
        SDL_Surface* screen = screenOf(b);
        if (b.live != 1 || !frame || !screen) continue;
        // No bob has been drawn at this point, so leaving here keeps the screens unchanged.
        if (!backgroundFor(b, frame, screen)) return -1;
        // The position is frozen here, so a bob moved before the restore still has its background
        // put back where it was taken.
        b.xold = b.x;
        b.yold = b.y;
        copyPixels(screen, b.xold, b.yold, frame->w, frame->h, b.back, 0, 0);
        b.saved = true;
    }
    for (int k = 0; k < last; k++) {
        if (!validBob(SDLbobz[k])) continue;
        const Bob& b = SDLbob[SDLbobz[k]];
        if (!b.saved) continue;
        SDL_Surface* frame = frameOf(b);
        // Later entries in the order cover earlier ones. The frame and screen were found non-null
        // in the first pass, which saved implies.
        blitClip(frame, 0, 0, frame->w, frame->h, screenOf(b), b.xold, b.yold);
    }
    return 0;
}

void restorebobs() {
    int last = std::min(SDLlastbob, NUM_BOBS);
    for (int k = 0; k < last; k++) {
        if (!validBob(SDLbobz[k])) continue;
        Bob& b = SDLbob[SDLbobz[k]];
        if (!b.saved) continue;
        b.saved = false;
        SDL_Surface* back = b.back;
        // The size comes from the background, as the bob may show another image by now. Order does
        // not matter, since overlapping backgrounds all hold pixels from before any drawing.
        if (SDL_Surface* screen = screenOf(b)) copyPixels(back, 0, 0, back->w, back->h, screen, b.xold, b.yold);
    }
    // Deleted bobs give up their background and their screen, also those
    // beyond a lowered last number.
    for (Bob& b : SDLbob)
        if (b.live != 1 && b.back) {
            releaseBack(b);
            b.screen = -1;
        }
}
