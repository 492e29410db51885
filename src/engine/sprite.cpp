// Sprites, and the z-order, deletion and collision rules shared with bobs.
#include "engine/sprite.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "engine/blit.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/events.h"
#include "engine/graphics.h"
#include "engine/hooks.h"
#include "engine/image.h"

// A sprite number indexes SDLsprite directly, while SDLspritez lists the numbers in drawing order.
// Among the slots below SDLlastsprite stand exactly the numbers below it, and each slot from there
// up holds its own number. resetsprites sets this up, and moveInOrder and clearObject keep it, so
// sprite can raise the counter without touching the order.
Sprite SDLsprite[NUM_SPRITES];
int SDLspritez[NUM_SPRITES];
int SDLlastsprite = 1;
// Zero width and height leave drawClipped nothing to draw, so no sprite shows until a rectangle is
// set.
SDL_Rect SDLspriteclip = {0, 0, 0, 0};
int SDLupdatesprite = 0;

static MovingObject& spriteAt(int n) { return SDLsprite[n]; }
// The size entries are the public queries, so each size asked for through this table also runs the
// tick.
static const MovingObjects SPRITES = {NUM_SPRITES, "sprite",   " ",          spriteAt,
                                      SDLspritez,  &SDLlastsprite, spritewidth, spriteheight};

// ---- shared by sprites and bobs --------------------------------------------

int placeCorner(int v, int64_t h) { return (int)std::clamp<int64_t>((int64_t)v - h, INT_MIN, INT_MAX); }

// Subtracting the negated hot spot adds it back: corner 90 with hot spot 10 gives 90 - (-10) =
// 100. The hot spot is looked up now, so the answer matches the position given only while the
// frame's hot spot is unchanged.
int givenX(const MovingObject& o) { return placeCorner(o.x, validImage(o.fr) ? -(int64_t)SDL_hsx[o.fr] : 0); }
int givenY(const MovingObject& o) { return placeCorner(o.y, validImage(o.fr) ? -(int64_t)SDL_hsy[o.fr] : 0); }

// Finds n by searching down from the top used slot, then shifts the slots between by one to close
// the gap. With order 0 1 2 3, moving 1 to slot 3 gives 0 2 3 1. A z past the end means the last
// used slot, and one below -1 means slot 0. The result is -1 when n is not among the used slots.
int moveInOrder(const MovingObjects& t, int n, int z) {
    int last = std::min(*t.last, t.count);
    if (z >= last) z = last - 1;
    if (last <= 0) return -1;
    int i = last - 1;
    while (i >= 0 && t.z[i] != n) i--;
    if (i < 0) return -1;
    if (z == -1) return i;
    z = std::max(z, 0);
    // The ranges overlap, so the copy direction matters: moving entries down needs a forward copy,
    // moving them up a backward one, or entries would be overwritten before they are read.
    if (z > i) std::copy(t.z + i + 1, t.z + z + 1, t.z + i);
    else if (z < i) std::copy_backward(t.z + z, t.z + i, t.z + i + 1);
    t.z[z] = n;
    return 0;
}

static int tickResult() { return autotimer() == -1 ? -1 : 0; }

static bool validNumber(const MovingObjects& t, int n) { return n >= 0 && n < t.count; }

// -1 written out: the compiler cannot see that the report returns it, and
// would warn of the records read past the table on the callers' paths.
static int invalidNumber(const MovingObjects& t, int n, const char* op, const char* end) {
    char description[96];
    snprintf(description, sizeof description, "DIZuvoduv error - %s: invalid %s number ", op, t.kind);
    eEngineError(description, "DIZuvoduv error - %s: %d is an invalid %s number%s", op, n, t.kind, end);
    return -1;
}

int queryChecks(const MovingObjects& t, int n, const char* op) {
    // A bad number returns before the tick, so the tick runs only for valid queries.
    if (!validNumber(t, n)) return invalidNumber(t, n, op, t.queryEnd);
    return tickResult();
}

// Hide and clear object n, and lower the last-number counter when n was the
// highest.
static void clearObject(const MovingObjects& t, int n) {
    MovingObject& o = t.at(n);
    o.x = o.y = 0;
    o.live = 0;
    o.fr = -1;
    // Below the highest number the counter stays, and the hidden object keeps its place in the
    // order.
    if (n + 1 != *t.last) return;
    int k = n;
    // Walks down past dead objects, putting each number back in its own slot before the counter
    // drops below it. With 1 and 4 live, deleting 4 sends 4, 3 and 2 home, stops because 1 is
    // live, and sets the counter to 2. The counter must change last, since moveInOrder searches
    // only below it.
    for (; k >= 0; k--) {
        moveInOrder(t, k, k);
        if (k > 0 && t.at(k - 1).live) break;
    }
    *t.last = k > 0 ? k : 1;
}

int deleteObject(const MovingObjects& t, int n, const char* op) {
    if (!validNumber(t, n)) return invalidNumber(t, n, op, "");
    clearObject(t, n);
    return tickResult();
}

int hit_pixelperfect(SDL_Surface* imga, int xa1, int ya1, int xa2, int ya2, SDL_Surface* imgb, int xb1, int yb1,
                     int xb2, int yb2) {
    if (!imga || !imgb) return 0;
    const PixelOps* opsA = pixelOps(imga);
    const PixelOps* opsB = pixelOps(imgb);
    if (!opsA || !opsB) return 0;
    // Where the shared area starts inside each picture. With xa1 = 10 and xb1 = 14, column 4 of
    // the first lies over column 0 of the second. The 64-bit differences cannot overflow, even for
    // corners at opposite ends of int.
    int64_t ax = xa1 < xb1 ? (int64_t)xb1 - xa1 : 0, bx = xa1 < xb1 ? 0 : (int64_t)xa1 - xb1;
    int64_t ay = ya1 < yb1 ? (int64_t)yb1 - ya1 : 0, by = ya1 < yb1 ? 0 : (int64_t)ya1 - yb1;
    int64_t w = (int64_t)std::min(xa2, xb2) - std::max(xa1, xb1);
    int64_t h = (int64_t)std::min(ya2, yb2) - std::max(ya1, yb1);
    // Only the pictures' own pixels can meet, whatever the boxes said.
    w = std::min({w, imga->w - ax, imgb->w - bx});
    h = std::min({h, imga->h - ay, imgb->h - by});
    if (w <= 0 || h <= 0) return 0;
    // The pixel pointers are tested only after locking, as SDL may not supply them for an unlocked
    // surface.
    SurfaceLock lockA(imga), lockB(imgb);
    if (!imga->pixels || !imgb->pixels) return 0;
    // A pixel counts where it is visible: each picture by its own key and alpha.
    for (int64_t r = 0; r < h; r++)
        for (int64_t c = 0; c < w; c++)
            if (!clearPixel(imga, opsA->get(imga, (int)(ax + c), (int)(ay + r))) &&
                !clearPixel(imgb, opsB->get(imgb, (int)(bx + c), (int)(by + r))))
                return 1;
    return 0;
}

struct Box {
    int x1, y1, x2, y2;
};

static Box boxOf(const MovingObjects& t, int i) {
    // Sizes come first because asking for them runs the tick; the position is read afterwards. An
    // object without a picture gets width and height 0.
    int w = t.width(i), h = t.height(i);
    const MovingObject& o = t.at(i);
    return Box{o.x, o.y, (int)std::clamp<int64_t>((int64_t)o.x + w, INT_MIN, INT_MAX),
               (int)std::clamp<int64_t>((int64_t)o.y + h, INT_MIN, INT_MAX)};
}

static bool overlap(const Box& a, const Box& b) {
    // Touching edges count: 0 to 10 and 10 to 20 overlap here, though the pixel test then finds a
    // shared width of 0 and answers 0.
    return !(b.x1 > a.x2 || b.y1 > a.y2 || a.y1 > b.y2 || a.x1 > b.x2);
}

// The slot is read afresh on each call and may be empty, so callers must handle null.
SDL_Surface* frameOf(const MovingObject& o) { return validImage(o.fr) ? SDLimageCC[o.fr] : nullptr; }

static int pixelTest(const MovingObjects& t, int n, const Box& a, int i, const Box& b) {
    return hit_pixelperfect(frameOf(t.at(n)), a.x1, a.y1, a.x2, a.y2, frameOf(t.at(i)), b.x1, b.y1, b.x2, b.y2);
}

int objectHit(const MovingObjects& t, int n, int x) {
    Box a = boxOf(t, n);
    if (x != -1) {
        // Only the target must be live; n is tested whatever its own state.
        if (t.at(x).live != 1) return 0;
        Box b = boxOf(t, x);
        return overlap(a, b) ? pixelTest(t, n, a, x, b) : 0;
    }
    // The first object whose box overlaps decides, even when its pixels miss.
    for (int i = 0; i < t.count; i++) {
        if (i == n || t.at(i).live != 1) continue;
        Box b = boxOf(t, i);
        if (overlap(a, b)) return pixelTest(t, n, a, i, b);
    }
    return 0;
}

// ---- sprites ---------------------------------------------------------------

static bool validSprite(int n) { return validNumber(SPRITES, n); }

void resetsprites() {
    for (int n = 0; n < NUM_SPRITES; n++) {
        SDLsprite[n] = Sprite{0, 0, -1, 0};
        SDLspritez[n] = n;
    }
    SDLlastsprite = 1;
}

int spriteclip(int x, int y, int w, int h) {
    SDLspriteclip = SDL_Rect{(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
    return 0;
}

int sprite(int n, int x, int y, int fr) {
    if (!validSprite(n))
        return eEngineError("DIZuvoduv error - sprite: invalid sprite number ",
                            "DIZuvoduv error - sprite: %d is an invalid sprite number", n);
    if (!validImage(fr) || !SDLimageCC[fr])
        return eEngineError("DIZuvoduv error - sprite: specified image slot is empty ",
                            "DIZuvoduv error - sprite: image slot %d is empty", fr);
    Sprite& s = SDLsprite[n];
    s.live = 1;
    // The corner is stored with the hot spot already taken off, so drawing and collision need no
    // hot spot.
    s.x = placeCorner(x, SDL_hsx[fr]);
    s.y = placeCorner(y, SDL_hsy[fr]);
    s.fr = fr;
    // Placing sprite 7 when the counter is 3 makes it 8, which also brings the unplaced sprites 3
    // to 6 into the order; drawsprites skips them as not live.
    if (SDLlastsprite <= n) SDLlastsprite = n + 1;
    return tickResult();
}

int deletesprite(int n) { return deleteObject(SPRITES, n, "deleteSprite"); }

int xsprite(int n) {
    if (queryChecks(SPRITES, n, "spriteX") == -1) return -1;
    return givenX(SDLsprite[n]);
}

int ysprite(int n) {
    if (queryChecks(SPRITES, n, "spriteY") == -1) return -1;
    return givenY(SDLsprite[n]);
}

int spritewidth(int n) {
    if (queryChecks(SPRITES, n, "spriteWidth") == -1) return -1;
    SDL_Surface* f = frameOf(SDLsprite[n]);
    return f ? f->w : 0;
}

int spriteheight(int n) {
    if (queryChecks(SPRITES, n, "spriteHeight") == -1) return -1;
    SDL_Surface* f = frameOf(SDLsprite[n]);
    return f ? f->h : 0;
}

int frsprite(int n) {
    if (queryChecks(SPRITES, n, "spriteImage") == -1) return -1;
    return SDLsprite[n].fr;
}

int livesprite(int n) {
    if (queryChecks(SPRITES, n, "spriteExist") == -1) return -1;
    return SDLsprite[n].live;
}

int spritehit(int n, int x) {
    if (!validSprite(n))
        return eEngineError("DIZuvoduv error - spriteHit: invalid sprite number ",
                            "DIZuvoduv error - spriteHit: %d is an invalid sprite number ", n);
    // objectHit indexes the table unchecked, so both numbers are settled here; -1 passes as "any
    // live sprite".
    if (x != -1 && !validSprite(x))
        return eEngineError("DIZuvoduv error - spriteHit: invalid sprite number for collision target",
                            "DIZuvoduv error - spriteHit: collision target sprite %d is an invalid sprite number ",
                            x);
    return objectHit(SPRITES, n, x);
}

int spritez(int n, int z) { return moveInOrder(SPRITES, n, z); }

int lastsprite() {
    if (autotimer() == -1) return -1;
    // The answer is 0 both when no sprite is placed and when only sprite 0 is.
    return SDLlastsprite > 0 ? SDLlastsprite - 1 : 0;
}

int autoupdatesprite(int m) {
    int status = tickResult();
    // The mode is stored even when the tick failed, and the tick itself ran under the old mode.
    SDLupdatesprite = m;
    return status == -1 ? -1 : m;
}

int updatesprite() {
    // Set before the tick, so the tick already sees the request; the value returned is whatever
    // the mode is afterwards.
    SDLupdatesprite = 2;
    if (autotimer() == -1) return -1;
    return SDLupdatesprite;
}

// ---- compositor steps ------------------------------------------------------

// Sprite s onto the display, only the part inside the clipping rectangle.
static void drawClipped(int s) {
    SDL_Surface* f = frameOf(SDLsprite[s]);
    if (!f || !SDLdisplay) return;
    const SDL_Rect& c = SDLspriteclip;
    int64_t x = SDLsprite[s].x, y = SDLsprite[s].y;
    // Intersects picture and clip in display coordinates, then turns the result into a source
    // offset. A 32-wide picture at x = -5 with a clip from 0 to 320 gives x0 = 0 and x1 = 27, so
    // 27 columns are copied starting at column 5.
    int64_t x0 = std::max<int64_t>(x, c.x), y0 = std::max<int64_t>(y, c.y);
    int64_t x1 = std::min<int64_t>(x + f->w, (int64_t)c.x + c.w), y1 = std::min<int64_t>(y + f->h, (int64_t)c.y + c.h);
    if (x1 <= x0 || y1 <= y0) return;
    blitClip(f, x0 - x, y0 - y, x1 - x0, y1 - y0, SDLdisplay, x0, y0);
}

void drawsprites() {
    int last = std::min(SDLlastsprite, NUM_SPRITES);
    // Later slots are drawn over earlier ones. Slot 0 is left out, where sprite 0 stands after a
    // reset.
    for (int k = 1; k < last; k++) {
        int s = SDLspritez[k];
        if (validSprite(s) && SDLsprite[s].live == 1) drawClipped(s);
    }
}

void drawmousesprite() {
    // Drawn apart from the order, but still cut to the same clipping rectangle.
    if (SDLsprite[0].live == 1) drawClipped(0);
}
