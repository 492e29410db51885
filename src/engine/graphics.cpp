// Pixel access, drawing primitives, colour numbers, palette and colour cycling.
#include "engine/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/events.h"
#include "engine/screen.h"

GetPixelFn getpixel = getpixel32;
PutPixelFn putpixel = putpixel32;
RrgbFn rrgb = rrgb32;

SDL_Color SDLcol = {255, 255, 255, 0};
int Palette[256];
int enablePalette = 0;
int colorcycling_s = 0, colorcycling_e = 0, colorcycling_d = 0, colorcycling_delay = 0;
Uint32 colorcycling_next = 0;

// ---- per-depth pixel routines -------------------------------------------

static inline bool inside(const SDL_Surface* s, int x, int y) {
    return x >= 0 && y >= 0 && x < s->w && y < s->h;
}
static inline Uint8* at(SDL_Surface* s, int x, int y, int bytes) {
    return (Uint8*)s->pixels + (size_t)y * s->pitch + (size_t)x * bytes;
}

Uint32 getpixel8(SDL_Surface* s, int x, int y) { return inside(s, x, y) ? *at(s, x, y, 1) : 0; }
Uint32 getpixel16(SDL_Surface* s, int x, int y) {
    return inside(s, x, y) ? *(Uint16*)at(s, x, y, 2) : 0;
}
Uint32 getpixel24(SDL_Surface* s, int x, int y) {
    if (!inside(s, x, y)) return 0;
    Uint8* p = at(s, x, y, 3);
    return p[0] | p[1] << 8 | p[2] << 16;
}
Uint32 getpixel24BE(SDL_Surface* s, int x, int y) {
    if (!inside(s, x, y)) return 0;
    Uint8* p = at(s, x, y, 3);
    return p[0] << 16 | p[1] << 8 | p[2];
}
Uint32 getpixel32(SDL_Surface* s, int x, int y) {
    return inside(s, x, y) ? *(Uint32*)at(s, x, y, 4) : 0;
}

void putpixel8(SDL_Surface* s, int x, int y, Uint32 v) {
    if (inside(s, x, y)) *at(s, x, y, 1) = (Uint8)v;
}
void putpixel16(SDL_Surface* s, int x, int y, Uint32 v) {
    if (inside(s, x, y)) *(Uint16*)at(s, x, y, 2) = (Uint16)v;
}
void putpixel24(SDL_Surface* s, int x, int y, Uint32 v) {
    if (!inside(s, x, y)) return;
    Uint8* p = at(s, x, y, 3);
    p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF, p[2] = (v >> 16) & 0xFF;
}
void putpixel24BE(SDL_Surface* s, int x, int y, Uint32 v) {
    if (!inside(s, x, y)) return;
    Uint8* p = at(s, x, y, 3);
    p[0] = (v >> 16) & 0xFF, p[1] = (v >> 8) & 0xFF, p[2] = v & 0xFF;
}
void putpixel32(SDL_Surface* s, int x, int y, Uint32 v) {
    if (inside(s, x, y)) *(Uint32*)at(s, x, y, 4) = v;
}
void putpixelDX(SDL_Surface* s, int x, int y, Uint32 v) {
    if (!inside(s, x, y)) return;
    SDL_Rect r = {(Sint16)x, (Sint16)y, 1, 1};
    SDL_FillRect(s, &r, v);
}

int rrgb8(Uint32 p) { return (p & 0xC0) << 16 | (p & 0x18) << 11 | (p & 0x03) << 6; }
// 5-5-5 displays are two bytes per pixel as well; read them by their layout.
int rrgb15(Uint32 p) { return (p & 0x7C00) << 9 | (p & 0x03E0) << 6 | (p & 0x1F) << 3; }
int rrgb16(Uint32 p) { return (p & 0xF800) << 8 | (p & 0x07E0) << 5 | (p & 0x1F) << 3; }
int rrgb24(Uint32 p) { return p & 0xFFFFFF; }
// The fourth byte is not part of the colour.
int rrgb32(Uint32 p) { return p & 0xFFFFFF; }

Uint32 xrgb8(int r, int g, int b) { return (r / 64) * 64 + (g / 64) * 8 + b / 64; }
Uint32 xrgb16(int r, int g, int b) { return (r / 8) * 2048 + (g / 8) * 64 + b / 8; }
Uint32 xrgb24(int r, int g, int b) { return (Uint32)rgb(r, g, b); }
Uint32 xrgb32(int r, int g, int b) { return (Uint32)rgb(r, g, b); }

static const PixelOps OPS8 = {getpixel8, putpixel8, rrgb8};
static const PixelOps OPS15 = {getpixel16, putpixel16, rrgb15};
static const PixelOps OPS16 = {getpixel16, putpixel16, rrgb16};
static const PixelOps OPS24 = {getpixel24, putpixel24, rrgb24};
static const PixelOps OPS32 = {getpixel32, putpixel32, rrgb32};

const PixelOps* pixelOps(const SDL_Surface* s) {
    if (!s || !s->format) return nullptr;
    switch (s->format->BytesPerPixel) {
    case 1: return &OPS8;
    case 2: return s->format->Gmask == 0x03E0 ? &OPS15 : &OPS16;
    case 3: return &OPS24;
    case 4: return &OPS32;
    }
    return nullptr;
}

bool choosePixelRoutines(SDL_Surface* display) {
    const PixelOps* ops = pixelOps(display);
    if (!ops) return false;
    getpixel = ops->get;
    putpixel = ops->put;
    rrgb = ops->rgb;
    return true;
}

// ---- colour numbers and the palette -------------------------------------

int colorRed(int c) { return (c / 65536) & 0xFF; }
int colorGreen(int c) { return (c / 256) & 0xFF; }
int colorBlue(int c) { return c & 0xFF; }

static SDL_Color components(int c) {
    SDL_Color col = {(Uint8)colorRed(c), (Uint8)colorGreen(c), (Uint8)colorBlue(c), 0};
    return col;
}

// Plain addition; out-of-range parts spill over, and the sum wraps instead of
// overflowing.
int rgb(int r, int g, int b) {
    return (int)((Uint32)r * 65536u + (Uint32)g * 256u + (Uint32)b);
}

// The display's palette, and the same entries in every 8-bit screen: a pixel
// is then one palette number everywhere, screens reach the display as
// plain copies, and a change of an entry (colour cycling) shows at once.
static void writeDisplayPalette(int first, int count) {
    if (!SDLdisplay || count <= 0) return;
    SDL_Color colors[256];
    for (int i = 0; i < count; i++) colors[i] = components(Palette[first + i]);
    SDL_SetPalette(SDLdisplay, SDL_LOGPAL | SDL_PHYSPAL, colors, first, count);
    for (SDL_Surface* screen : SDLscreen)
        if (screen && screen != SDLdisplay && screen->format->palette)
            SDL_SetPalette(screen, SDL_LOGPAL, colors, first, count);
}

int enablepalette(int state) {
    if (state == 0) {
        enablePalette = 0;
        return 0;
    }
    if (state != 1) return enablePalette;
    enablePalette = 1;
    for (int i = 0; i < 256; i++)
        if (Palette[i] != -1) writeDisplayPalette(i, 1);
    return 0;
}

int color(int c, int v) {
    if (c < 0 || c > 255) return -1;
    if (v == -1) return Palette[c];
    Palette[c] = v;
    if (enablePalette) writeDisplayPalette(c, 1);
    return 0;
}

int colorcycling(int s, int e, int d, int delay) {
    if (s == -1) {
        colorcycling_delay = 0;
        return 0;
    }
    // Both ends stay inside the table whatever was asked.
    colorcycling_s = std::clamp(s, 0, 255);
    colorcycling_e = std::clamp(e, 0, 255);
    colorcycling_d = d;
    colorcycling_delay = delay;
    colorcycling_next = chrono() + (Uint32)delay;
    if (delay == 0) colorcyclinghandler();
    return delay;
}

void colorcyclinghandler() {
    int s = colorcycling_s, e = colorcycling_e;
    if (colorcycling_d == 0) {
        int first = Palette[s];
        for (int i = s; i < e; i++) Palette[i] = Palette[i + 1];
        Palette[e] = first;
    } else {
        int last = Palette[e];
        for (int i = e; i > s; i--) Palette[i] = Palette[i - 1];
        Palette[s] = last;
    }
    writeDisplayPalette(std::min(s, e), std::abs(e - s) + 1);
    colorcycling_next = chrono() + (Uint32)colorcycling_delay;
}

// ---- drawing frame -------------------------------------------------------

// Where a primitive draws: the current screen, its pixel routines and the
// ink as a pixel of its format.
struct Canvas {
    SDL_Surface* s;
    const PixelOps* ops;
    Uint32 ink;
};

// Through the display's format, as screens share it; a screen kept from a
// display of another depth maps through its own.
static Uint32 inkPixel(SDL_Surface* s) {
    const SDL_PixelFormat* f = SDLdisplay && SDLdisplay->format->BitsPerPixel == s->format->BitsPerPixel
                                   ? SDLdisplay->format
                                   : s->format;
    return SDL_MapRGB(f, SDLcol.r, SDLcol.g, SDLcol.b);
}

static bool openCanvas(Canvas& c) {
    c.s = SDLscreen[c_screen];
    c.ops = pixelOps(c.s);
    if (!c.ops || !c.s->pixels) {
        eEngineError("DIZuvoduv error - draw: no screen to draw on ",
                     "DIZuvoduv error - draw: screen %d has no surface to draw on ", c_screen);
        return false;
    }
    c.ink = inkPixel(c.s);
    return true;
}

static int tickResult() { return autotimer() == -1 ? -1 : 0; }

// Lock, draw, unlock, tick: the frame of every pixel-by-pixel primitive.
template <typename Draw>
static int drawOnScreen(Draw draw) {
    Canvas c;
    if (!openCanvas(c)) return -1;
    bool locked = SDL_MUSTLOCK(c.s) && SDL_LockSurface(c.s) == 0;
    draw(c);
    if (locked) SDL_UnlockSurface(c.s);
    return tickResult();
}

// A plotter that takes 64-bit coordinates, so shape arithmetic never has to
// narrow a point that lies far outside the surface. Whole bytes per pixel
// are written here as the per-depth routines write them; 3-byte pixels go
// through the routine.
struct Plot {
    SDL_Surface* s;
    PutPixelFn put;
    Uint32 v;
    int bytes = s && s->format ? s->format->BytesPerPixel : 0;

    // (x, y) inside the surface.
    void write(int64_t x, int64_t y) const {
        Uint8* row = (Uint8*)s->pixels + (size_t)y * s->pitch;
        switch (bytes) {
        case 4: ((Uint32*)row)[x] = v; break;
        case 2: ((Uint16*)row)[x] = (Uint16)v; break;
        case 1: row[x] = (Uint8)v; break;
        default: put(s, (int)x, (int)y, v); break;
        }
    }
    void operator()(int64_t x, int64_t y) const {
        if (x >= 0 && y >= 0 && x < s->w && y < s->h) write(x, y);
    }
};

static Plot plotter(SDL_Surface* s, Uint32 v) {
    const PixelOps* ops = pixelOps(s);
    return Plot{s, ops ? ops->put : nullptr, v};
}

// Horizontal run from x1 to x2 (either order) on row y, clipped.
static void hspan(const Plot& p, int64_t x1, int64_t x2, int64_t y) {
    if (y < 0 || y >= p.s->h) return;
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max<int64_t>(x1, 0);
    x2 = std::min<int64_t>(x2, p.s->w - 1);
    if (x1 > x2) return;
    Uint8* row = (Uint8*)p.s->pixels + (size_t)y * p.s->pitch;
    switch (p.bytes) {
    case 4: std::fill((Uint32*)row + x1, (Uint32*)row + x2 + 1, p.v); break;
    case 2: std::fill((Uint16*)row + x1, (Uint16*)row + x2 + 1, (Uint16)p.v); break;
    case 1: memset(row + x1, (Uint8)p.v, (size_t)(x2 - x1 + 1)); break;
    default:
        for (int64_t x = x1; x <= x2; x++) p.write(x, y);
        break;
    }
}

// floor() of a value well inside the 64-bit range, without a library call.
static inline int64_t floorToInt(double v) {
    int64_t t = (int64_t)v;
    return v < (double)t ? t - 1 : t;
}

// ---- lines and boxes -------------------------------------------------------

// Walk a line as draw_line does, calling visit(x, y) for every point, but only
// over the part of the major axis that can meet [0, limit): the points of the
// walk depend on the major coordinate alone, so the pixels are the same.
// The minor coordinate is rounded half up (not truncated toward zero), so a
// line drawn up or to the left still ends on its end point.
template <typename Visit>
static void walkLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t xlimit, int64_t ylimit,
                     Visit visit) {
    int64_t dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        // A line from a point to itself is that point.
        visit(x1, y1);
        return;
    }
    double slope = (double)dy / (double)dx;
    if (std::llabs(dx) >= std::llabs(dy)) {
        int64_t c = x2 >= x1 ? 1 : -1;
        int64_t from = x1, to = x2;
        if (xlimit >= 0) {
            int64_t lo = std::max<int64_t>(std::min(x1, x2), 0), hi = std::min<int64_t>(std::max(x1, x2), xlimit - 1);
            if (lo > hi) return;
            from = c > 0 ? lo : hi;
            to = c > 0 ? hi : lo;
        }
        for (int64_t x = from;; x += c) {
            visit(x, y1 + floorToInt((double)(x - x1) * slope + 0.5));
            if (x == to) break;
        }
    } else {
        int64_t c = y2 >= y1 ? 1 : -1;
        int64_t from = y1, to = y2;
        if (ylimit >= 0) {
            int64_t lo = std::max<int64_t>(std::min(y1, y2), 0), hi = std::min<int64_t>(std::max(y1, y2), ylimit - 1);
            if (lo > hi) return;
            from = c > 0 ? lo : hi;
            to = c > 0 ? hi : lo;
        }
        for (int64_t y = from;; y += c) {
            visit(x1 + floorToInt((double)(y - y1) / slope + 0.5), y);
            if (y == to) break;
        }
    }
}

static void lineOn(const Plot& p, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    // A flat line is the run between its ends.
    if (y1 == y2) return hspan(p, x1, x2, y1);
    walkLine(x1, y1, x2, y2, p.s->w, p.s->h, p);
}

void draw_line(SDL_Surface* s, int x1, int y1, int x2, int y2, Uint32 value) {
    Plot p = plotter(s, value);
    if (p.put) lineOn(p, x1, y1, x2, y2);
}

static void boxOn(const Plot& p, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    hspan(p, x1, x2, y1);
    hspan(p, x1, x2, y2);
    for (int64_t y = std::max<int64_t>(y1, 0); y <= std::min<int64_t>(y2, p.s->h - 1); y++) {
        p(x1, y);
        p(x2, y);
    }
}

void draw_box(SDL_Surface* s, int x1, int y1, int x2, int y2, Uint32 value) {
    Plot p = plotter(s, value);
    if (p.put) boxOn(p, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// ---- circles and ellipses --------------------------------------------------

// Radii beyond this are drawn from the curve's equation, row by row and column
// by column, instead of by stepping round the whole curve.
static constexpr int64_t STEPPED_RADIUS_MAX = 65535;

static bool missesSurface(const SDL_Surface* s, int64_t vx, int64_t vy, int64_t rx, int64_t ry) {
    return vx + rx < 0 || vy + ry < 0 || vx - rx >= s->w || vy - ry >= s->h;
}

// Outline (filled = false) or filled conic of half-axes a, b from its equation.
static void conicByEquation(const Plot& p, int64_t vx, int64_t vy, int64_t a, int64_t b, bool filled) {
    if (a < 0 || b < 0) return;
    long double A = a, B = b;
    auto half = [](long double r1, long double r2, long double t) {  // r2 * sqrt(1 - (t/r1)^2)
        long double q = r1 == 0 ? (t == 0 ? 0 : 2) : t / r1;
        return q * q > 1 ? -1.0L : r2 * std::sqrt(1 - q * q);
    };
    for (int64_t y = 0; y < p.s->h; y++) {
        long double dx = half(B, A, (long double)(y - vy));
        if (dx < 0) continue;
        int64_t d = (int64_t)std::llround(dx);
        if (filled) hspan(p, vx - d, vx + d, y);
        else p(vx - d, y), p(vx + d, y);
    }
    if (filled) return;
    for (int64_t x = 0; x < p.s->w; x++) {
        long double dy = half(A, B, (long double)(x - vx));
        if (dy < 0) continue;
        int64_t d = (int64_t)std::llround(dy);
        p(x, vy - d), p(x, vy + d);
    }
}

static void circleOn(const Plot& p, int64_t vx, int64_t vy, int64_t r, bool filled) {
    if (r < 1 || missesSurface(p.s, vx, vy, r, r)) return;
    if (r > STEPPED_RADIUS_MAX) return conicByEquation(p, vx, vy, r - 1, r - 1, filled);
    int64_t x = 0, y = r - 1, d = 3 - 2 * r, diagonalInc = 10 - 4 * r, rightInc = 6;
    while (x <= y) {
        int64_t lastY = y;
        if (!filled) {
            p(vx + x, vy + y), p(vx + x, vy - y), p(vx - x, vy + y), p(vx - x, vy - y);
            p(vx + y, vy + x), p(vx + y, vy - x), p(vx - y, vy + x), p(vx - y, vy - x);
        }
        if (d >= 0) {
            d += diagonalInc;
            diagonalInc += 8;
            y -= 1;
        } else {
            d += rightInc;
            diagonalInc += 4;
        }
        rightInc += 4;
        x += 1;
        if (filled) {
            // The spans of one colour are centred on vx, so a row is only
            // filled at its widest: rows vy +- lastY when lastY is about to
            // change, rows vy +- x each once. (Where the curve ends on an
            // unchanged lastY, x has reached it and row vy +- x is that row.)
            int64_t was = x - 1;
            if (y != lastY) {
                hspan(p, vx - was, vx + was, vy + lastY);
                if (lastY != 0) hspan(p, vx - was, vx + was, vy - lastY);
            }
            hspan(p, vx - lastY, vx + lastY, vy + was);
            if (was != 0) hspan(p, vx - lastY, vx + lastY, vy - was);
        }
    }
}

void draw_circle(SDL_Surface* s, int vx, int vy, int r, Uint32 value) {
    Plot p = plotter(s, value);
    if (p.put) circleOn(p, vx, vy, r, false);
}
void draw_fillcircle(SDL_Surface* s, int vx, int vy, int r, Uint32 value) {
    Plot p = plotter(s, value);
    if (p.put) circleOn(p, vx, vy, r, true);
}

static void ellipseOn(const Plot& p, int64_t vx, int64_t vy, int64_t rx, int64_t ry, bool filled) {
    if (rx < 1 || ry < 1 || missesSurface(p.s, vx, vy, rx, ry)) return;
    if (rx > STEPPED_RADIUS_MAX || ry > STEPPED_RADIUS_MAX)
        return conicByEquation(p, vx, vy, rx - 1, ry - 1, filled);
    auto four = [&](int64_t x, int64_t y) {
        if (filled) {
            hspan(p, vx + x, vx - x, vy + y);
            hspan(p, vx + x, vx - x, vy - y);
        } else {
            p(vx + x, vy + y), p(vx + x, vy - y), p(vx - x, vy + y), p(vx - x, vy - y);
        }
    };
    // Wide enough that no radius up to the stepped limit can overflow.
    typedef __int128 Big;
    Big twoASquare = 2 * (Big)rx * rx, twoBSquare = 2 * (Big)ry * ry;
    int64_t x = rx - 1, y = 0;
    Big xChange = (Big)ry * ry * (1 - 2 * rx), yChange = (Big)rx * rx, error = 0;
    Big stoppingX = twoBSquare * rx, stoppingY = 0;
    while (stoppingX > stoppingY) {
        four(x, y);
        y += 1;
        stoppingY += twoASquare;
        error += yChange;
        yChange += twoASquare;
        if (2 * error + xChange > 0) {
            x -= 1;
            stoppingX -= twoBSquare;
            error += xChange;
            xChange += twoBSquare;
        }
    }
    x = 0, y = ry - 1;
    xChange = (Big)ry * ry, yChange = (Big)rx * rx * (1 - 2 * ry), error = 0;
    stoppingX = 0, stoppingY = twoASquare * ry;
    while (stoppingX < stoppingY) {
        four(x, y);
        x += 1;
        stoppingX += twoBSquare;
        error += xChange;
        xChange += twoBSquare;
        if (2 * error + yChange > 0) {
            y -= 1;
            stoppingY -= twoASquare;
            error += yChange;
            yChange += twoASquare;
        }
    }
}

void draw_ellipse(SDL_Surface* s, int vx, int vy, int rx, int ry, Uint32 value) {
    Plot p = plotter(s, value);
    if (p.put) ellipseOn(p, vx, vy, rx, ry, false);
}
void draw_fillellipse(SDL_Surface* s, int vx, int vy, int rx, int ry, Uint32 value) {
    Plot p = plotter(s, value);
    if (p.put) ellipseOn(p, vx, vy, rx, ry, true);
}

// ---- engine routines -------------------------------------------------------

int ink(int col) {
    if (col == -1) {
        SDL_Surface* s = SDLdisplay ? SDLdisplay : SDLscreen[c_screen];
        return s ? (int)inkPixel(s) : rgb(SDLcol.r, SDLcol.g, SDLcol.b);
    }
    SDLcol = components(col);
    return 0;
}

int point(int x, int y) {
    SDL_Surface* s = SDLscreen[c_screen];
    const PixelOps* ops = pixelOps(s);
    if (!ops || !s->pixels) return 0;
    bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0;
    Uint32 raw = ops->get(s, x, y);
    if (locked) SDL_UnlockSurface(s);
    return inside(s, x, y) ? ops->rgb(raw) : 0;
}

int dot(int x, int y) {
    return drawOnScreen([&](Canvas& c) { c.ops->put(c.s, x, y, c.ink); });
}

int dot_ex(int x, int y, int c) {
    if (c != -1) ink(c);
    if (autotimer() == -1) return -1;
    return dot(x, y);
}

int line(int x, int y, int x1, int y1) {
    return drawOnScreen([&](Canvas& c) { lineOn(Plot{c.s, c.ops->put, c.ink}, x, y, x1, y1); });
}

int box(int x, int y, int x1, int y1) {
    return drawOnScreen([&](Canvas& c) { draw_box(c.s, x, y, x1, y1, c.ink); });
}

// A filled rectangle through the library's fill, clipped to the surface.
static int fillArea(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    Canvas c;
    if (!openCanvas(c)) return -1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max<int64_t>(x1, 0), y1 = std::max<int64_t>(y1, 0);
    x2 = std::min<int64_t>(x2, c.s->w - 1), y2 = std::min<int64_t>(y2, c.s->h - 1);
    if (x1 <= x2 && y1 <= y2) {
        SDL_Rect r = {(Sint16)x1, (Sint16)y1, (Uint16)(x2 - x1 + 1), (Uint16)(y2 - y1 + 1)};
        SDL_FillRect(c.s, &r, c.ink);
    }
    return tickResult();
}

int bar(int x, int y, int x1, int y1) { return fillArea(x, y, x1, y1); }

int rectangle(int x, int y, int w, int h, int mode) {
    int64_t x2 = (int64_t)x + w, y2 = (int64_t)y + h;
    if (mode == 1) return fillArea(x, y, x2, y2);
    return drawOnScreen([&](Canvas& c) {
        boxOn(Plot{c.s, c.ops->put, c.ink}, std::min<int64_t>(x, x2), std::min<int64_t>(y, y2),
              std::max<int64_t>(x, x2), std::max<int64_t>(y, y2));
    });
}

int circle(int x, int y, int r) {
    return drawOnScreen([&](Canvas& c) { circleOn(Plot{c.s, c.ops->put, c.ink}, x, y, r, false); });
}
int fillcircle(int x, int y, int r) {
    return drawOnScreen([&](Canvas& c) { circleOn(Plot{c.s, c.ops->put, c.ink}, x, y, r, true); });
}
int ellipse(int x, int y, int rx, int ry) {
    return drawOnScreen([&](Canvas& c) { ellipseOn(Plot{c.s, c.ops->put, c.ink}, x, y, rx, ry, false); });
}
int fillellipse(int x, int y, int rx, int ry) {
    return drawOnScreen([&](Canvas& c) { ellipseOn(Plot{c.s, c.ops->put, c.ink}, x, y, rx, ry, true); });
}

// ---- flood fill ------------------------------------------------------------

// Four-neighbour fill of one pixel value without recursion: each filled point
// remembers in a byte map the move that reached it, so the walk can retrace.
int paint(int x, int y) {
    Canvas c;
    if (!openCanvas(c)) return -1;
    SDL_Surface* s = c.s;
    const int w = s->w, h = s->h;
    bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0;
    // Compare colour bits only: a fourth byte outside the masks is no colour.
    Uint32 mask = 0xFFFFFFFF;
    if (s->format->BytesPerPixel == 4) {
        Uint32 m = s->format->Rmask | s->format->Gmask | s->format->Bmask | s->format->Amask;
        if (m) mask = m;
    }
    auto get = [&](int px, int py) { return c.ops->get(s, px, py) & mask; };
    auto finish = [&](int result) {
        if (locked) SDL_UnlockSurface(s);
        return result;
    };
    Uint32 src = get(x, y);
    c.ops->put(s, x, y, c.ink);
    if (!inside(s, x, y) || get(x, y) == src) return finish(-1);
    Uint8* map = (Uint8*)malloc((size_t)w * h);
    if (!map) {
        finish(0);
        return eEngineError("DIZuvoduv error - paint: out of memory ",
                            "DIZuvoduv error - paint: no memory for a %d x %d fill ", w, h);
    }
    int cx = x, cy = y, last = 2;
    for (;;) {
        if (get(cx, cy) == src) {
            c.ops->put(s, cx, cy, c.ink);
            map[(size_t)cy * w + cx] = (Uint8)last;
        }
        if (cx + 1 < w && get(cx + 1, cy) == src) cx++, last = 1;
        else if (cx > 0 && get(cx - 1, cy) == src) cx--, last = 2;
        else if (cy + 1 < h && get(cx, cy + 1) == src) cy++, last = 3;
        else if (cy > 0 && get(cx, cy - 1) == src) cy--, last = 4;
        else {
            if (cx == x && cy == y) break;
            switch (map[(size_t)cy * w + cx]) {
            case 1: cx--; break;
            case 2: cx++; break;
            case 3: cy--; break;
            case 4: cy++; break;
            default: cx = x, cy = y; break;  // never reached: every moved-to point is marked
            }
        }
    }
    free(map);
    finish(0);
    return tickResult();
}

// ---- triangles ---------------------------------------------------------------

// Beyond this many edge points the fill by lines to the opposite corner would
// draw that many lines; such triangles are filled row by row instead.
static constexpr int64_t EDGE_WALK_MAX = 65536;

static int64_t walkLength(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return std::max(std::llabs(bx - ax), std::llabs(by - ay)) + 1;
}

static void triangleByRows(const Plot& p, const int64_t px[3], const int64_t py[3]) {
    int64_t top = std::max<int64_t>(std::min({py[0], py[1], py[2]}), 0);
    int64_t bottom = std::min<int64_t>(std::max({py[0], py[1], py[2]}), p.s->h - 1);
    for (int64_t y = top; y <= bottom; y++) {
        long double lo = INFINITY, hi = -INFINITY;
        for (int i = 0; i < 3; i++) {
            int j = (i + 1) % 3;
            int64_t ay = py[i], by = py[j];
            if (ay == by) {
                if (ay == y) lo = std::min<long double>({lo, (long double)px[i], (long double)px[j]}),
                             hi = std::max<long double>({hi, (long double)px[i], (long double)px[j]});
                continue;
            }
            if (y < std::min(ay, by) || y > std::max(ay, by)) continue;
            long double x = px[i] + (long double)(y - ay) * (px[j] - px[i]) / (long double)(by - ay);
            lo = std::min(lo, x), hi = std::max(hi, x);
        }
        if (lo <= hi) hspan(p, std::llround(lo), std::llround(hi), y);
    }
    for (int i = 0; i < 3; i++) lineOn(p, px[i], py[i], px[(i + 1) % 3], py[(i + 1) % 3]);
}

int triangle(int x1, int y1, int x2, int y2, int x3, int y3) {
    const int64_t px[3] = {x1, x2, x3}, py[3] = {y1, y2, y3};
    int64_t points = walkLength(x1, y1, x2, y2) + walkLength(x2, y2, x3, y3) + walkLength(x3, y3, x1, y1);
    if (points > EDGE_WALK_MAX) {
        return drawOnScreen([&](Canvas& c) { triangleByRows(Plot{c.s, c.ops->put, c.ink}, px, py); });
    }
    // Each edge point gets a line to the opposite corner. Walked along x, points
    // whose y is negative are left out; walked along y, every point counts.
    for (int e = 0; e < 3; e++) {
        int64_t ax = px[e], ay = py[e], bx = px[(e + 1) % 3], by = py[(e + 1) % 3];
        int cx = (int)px[(e + 2) % 3], cy = (int)py[(e + 2) % 3];
        bool alongX = std::llabs(bx - ax) >= std::llabs(by - ay);
        int status = 0;
        walkLine(ax, ay, bx, by, -1, -1, [&](int64_t x, int64_t y) {
            if (status == -1 || (alongX && y < 0)) return;
            status = line((int)x, (int)y, cx, cy);
        });
        if (status == -1) return -1;
    }
    return tickResult();
}
