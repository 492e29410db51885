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

// Bob state lives in parallel arrays indexed by bob number. Placing or moving a bob only records
// values; pixels change in drawbobs and restorebobs, which work as a pair around a flip. The first
// saves what lies under the live bobs and then draws their frames, the second puts the saved
// pixels back. Both walk the bob numbers in SDLbobz up to SDLlastbob.
int SDLbobx[NUM_BOBS], SDLboby[NUM_BOBS];
// Where the background was saved. Restoring uses this and not SDLbobx/SDLboby, so a bob moved
// after drawing still gets its old place repaired.
int SDLbobxold[NUM_BOBS], SDLbobyold[NUM_BOBS];
int SDLbobfr[NUM_BOBS];
int SDLboblive[NUM_BOBS];
int SDLbobz[NUM_BOBS];
// A loop bound, one above the last bob number: placing bob 7 raises it to at least 8, and
// lastbob() takes the 1 off again.
int SDLlastbob = 1;
int SDLbobscreen[NUM_BOBS];
SDL_Surface* SDLbobback[NUM_BOBS];
int SDLupdatebob = 0;

// Bobs whose background the current composite saved: only those are put
// back, so a stale background never overwrites newer drawing.
static bool bobsaved[NUM_BOBS];

// Lets the shared object functions (clearObject, objectHit, moveInOrder) work on the bob arrays.
static const MovingObjects BOBS = {NUM_BOBS, SDLbobx,     SDLboby,  SDLbobfr, SDLboblive,
                                   SDLbobz,  &SDLlastbob, bobwidth, bobheight};

static bool validBob(int n) { return n >= 0 && n < NUM_BOBS; }
static int tickResult() { return autotimer() == -1 ? -1 : 0; }

static void releaseBack(int b) {
    if (SDLbobback[b]) SDL_FreeSurface(SDLbobback[b]);
    SDLbobback[b] = nullptr;
}

void resetbobs() {
    for (int n = 0; n < NUM_BOBS; n++) {
        SDLbobx[n] = SDLboby[n] = SDLbobxold[n] = SDLbobyold[n] = 0;
        SDLbobfr[n] = -1;
        SDLboblive[n] = 0;
        // The order starts with bob n at place n, so higher numbers are drawn later and appear on
        // top.
        SDLbobz[n] = n;
        SDLbobscreen[n] = -1;
        releaseBack(n);
        bobsaved[n] = false;
    }
    SDLlastbob = 1;
}

int setbob(int n, int scr) {
    if (!validBob(n))
        return eEngineError("DIZuvoduv error - setBob: invalid bob number ",
                            "DIZuvoduv error - setBob: invalid bob number");
    // The number is stored unchecked; screenOf turns one out of range into null, and the bob is
    // then not drawn. Storing -1 lets the next bob() choose the current screen.
    SDLbobscreen[n] = scr;
    return tickResult();
}

int bob(int n, int x, int y, int fr) {
    if (!validBob(n))
        return eEngineError("DIZuvoduv error - bob: invalid bob number ", "DIZuvoduv error - bob: invalid bob number");
    if (!validImage(fr) || !SDLimageCC[fr])
        return eEngineError("DIZuvoduv error - bob: given image slot is empty ",
                            "DIZuvoduv error - bob: image slot %d is empty", fr);
    SDLboblive[n] = 1;
    // The arrays hold the top left corner, not the hot spot: x = 100 with a hot spot of 8 is
    // stored as 92.
    SDLbobx[n] = placeCorner(x, SDL_hsx[fr]);
    SDLboby[n] = placeCorner(y, SDL_hsy[fr]);
    SDLbobfr[n] = fr;
    // A bob keeps the screen it was first placed on, even when c_screen has changed by a later
    // call.
    if (SDLbobscreen[n] == -1) SDLbobscreen[n] = c_screen;
    if (SDLlastbob <= n) SDLlastbob = n + 1;
    return tickResult();
}

int deletebob(int n) {
    if (!validBob(n))
        return eEngineError("DIZuvoduv error - deleteBob: invalid bob number ",
                            "DIZuvoduv error - deleteBob: %d is an invalid bob number", n);
    // The background surface is left for restorebobs, which may still have to put it back before
    // freeing it.
    clearObject(BOBS, n);
    return tickResult();
}

static int queryChecks(int n, const char* op) {
    if (!validBob(n)) {
        char description[96];
        snprintf(description, sizeof description, "DIZuvoduv error - %s: invalid bob number ", op);
        return eEngineError(description, "DIZuvoduv error - %s: %d is an invalid bob number", op, n);
    }
    return tickResult();
}

// Null when the bob has no valid image number or the slot has since been emptied, so callers must
// test it.
static SDL_Surface* frameOf(int b) { return validImage(SDLbobfr[b]) ? SDLimageCC[SDLbobfr[b]] : nullptr; }
static int hotspotX(int fr) { return validImage(fr) ? SDL_hsx[fr] : 0; }
static int hotspotY(int fr) { return validImage(fr) ? SDL_hsy[fr] : 0; }

int xbob(int n) {
    if (queryChecks(n, "bobX") == -1) return -1;
    // Adds the hot spot back by passing it negated. The cast comes before the minus, so even the
    // lowest int can be negated.
    return placeCorner(SDLbobx[n], -(int64_t)hotspotX(SDLbobfr[n]));
}

int ybob(int n) {
    if (queryChecks(n, "bobY") == -1) return -1;
    return placeCorner(SDLboby[n], -(int64_t)hotspotY(SDLbobfr[n]));
}

int bobwidth(int n) {
    if (queryChecks(n, "bobWidth") == -1) return -1;
    SDL_Surface* f = frameOf(n);
    return f ? f->w : 0;
}

int bobheight(int n) {
    if (queryChecks(n, "bobHeight") == -1) return -1;
    SDL_Surface* f = frameOf(n);
    return f ? f->h : 0;
}

int frbob(int n) {
    if (queryChecks(n, "bobImage") == -1) return -1;
    // Here -1 can also mean a bob without an image, not only a failed check.
    return SDLbobfr[n];
}

int livebob(int n) {
    if (queryChecks(n, "bobExist") == -1) return -1;
    return SDLboblive[n];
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
    // Set before the tick so that the tick already sees the request; the value returned is the one
    // left after it.
    SDLupdatebob = 2;
    if (autotimer() == -1) return -1;
    return SDLupdatebob;
}

// ---- compositor steps ------------------------------------------------------

static SDL_Surface* screenOf(int b) {
    int s = SDLbobscreen[b];
    return s >= 0 && s < NUM_SCREENS ? SDLscreen[s] : nullptr;
}

static bool sameFormat(const SDL_Surface* a, const SDL_Surface* b) {
    const SDL_PixelFormat *f = a->format, *g = b->format;
    return f->BitsPerPixel == g->BitsPerPixel && f->Rmask == g->Rmask && f->Gmask == g->Gmask &&
           f->Bmask == g->Bmask && f->Amask == g->Amask;
}

// A background surface for bob b: the frame's size in its screen's format,
// so the pixels go back exactly as they were.
static bool backgroundFor(int b, SDL_Surface* frame, SDL_Surface* screen) {
    SDL_Surface* back = SDLbobback[b];
    // The surface is kept from one composite to the next and replaced only when the frame size or
    // screen format differs.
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
    if (f->palette && back->format->palette) SDL_SetColors(back, f->palette->colors, 0, f->palette->ncolors);
    SDLbobback[b] = back;
    return true;
}

int drawbobs() {
    int last = std::min(SDLlastbob, NUM_BOBS);
    // Every background is saved before any bob is drawn, so overlapping bobs
    // never save each other's pixels.
    for (int k = 0; k < last; k++) {
        int b = SDLbobz[k];
        if (!validBob(b)) continue;
        // Cleared before the checks below, so a bob skipped this time is not restored from an
        // older save.
        bobsaved[b] = false;
        SDL_Surface* frame = frameOf(b);
        SDL_Surface* screen = screenOf(b);
        if (SDLboblive[b] != 1 || !frame || !screen) continue;
        // Nothing has been drawn yet at this point; bobs already saved keep their flag, and
        // restoring them writes back the same pixels.
        if (!backgroundFor(b, frame, screen)) return -1;
        SDLbobxold[b] = SDLbobx[b];
        SDLbobyold[b] = SDLboby[b];
        // Clipping keeps columns aligned: for a 32 wide bob at x = -10, screen columns 0 to 21 go
        // to background columns 10 to 31, and the restore reverses exactly that.
        copyPixels(screen, SDLbobxold[b], SDLbobyold[b], frame->w, frame->h, SDLbobback[b], 0, 0);
        bobsaved[b] = true;
    }
    for (int k = 0; k < last; k++) {
        int b = SDLbobz[k];
        if (!validBob(b) || !bobsaved[b]) continue;
        SDL_Surface* frame = frameOf(b);
        // The frame needs no null test, since bobsaved is set only for bobs whose frame and screen
        // were found in the first pass.
        blitClip(frame, 0, 0, frame->w, frame->h, screenOf(b), SDLbobxold[b], SDLbobyold[b]);
    }
    return 0;
}

void restorebobs() {
    int last = std::min(SDLlastbob, NUM_BOBS);
    // The order does not matter here: all backgrounds were taken before any bob was drawn, so
    // overlapping ones agree.
    for (int k = 0; k < last; k++) {
        int b = SDLbobz[k];
        if (!validBob(b) || !bobsaved[b]) continue;
        bobsaved[b] = false;
        SDL_Surface* back = SDLbobback[b];
        if (SDL_Surface* screen = screenOf(b))
            copyPixels(back, 0, 0, back->w, back->h, screen, SDLbobxold[b], SDLbobyold[b]);
    }
    // Deleted bobs give up their background and their screen, also those
    // beyond a lowered last number.
    for (int b = 0; b < NUM_BOBS; b++)
        if (SDLboblive[b] != 1 && SDLbobback[b]) {
            // Must come after the loop above, which still reads these surfaces. A bob without a
            // background is passed over, so a screen chosen with setbob before the first bob() is
            // kept.
            releaseBack(b);
            SDLbobscreen[b] = -1;
        }
}
