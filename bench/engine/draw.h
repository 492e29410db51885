/* Shared by the plain SDL counterparts of the drawing benchmarks: the same
 * pixels as the runtime's line and filled circle, written directly into a
 * 32-bit surface. */
#include <SDL.h>
#include <stdint.h>
#include <stdio.h>

static inline void put32(SDL_Surface* s, int64_t x, int64_t y, Uint32 v) {
    if (x >= 0 && y >= 0 && x < s->w && y < s->h) ((Uint32*)((Uint8*)s->pixels + y * s->pitch))[x] = v;
}

static inline int64_t floorToInt(double v) {
    int64_t t = (int64_t)v;
    return v < (double)t ? t - 1 : t;
}

/* Both ends included; the minor coordinate rounded from the slope. */
static void line32(SDL_Surface* s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Uint32 v) {
    int64_t dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        put32(s, x1, y1, v);
        return;
    }
    double slope = (double)dy / (double)dx;
    if ((dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy)) {
        int64_t c = x2 >= x1 ? 1 : -1;
        for (int64_t x = x1;; x += c) {
            put32(s, x, y1 + floorToInt((double)(x - x1) * slope + 0.5), v);
            if (x == x2) break;
        }
    } else {
        int64_t c = y2 >= y1 ? 1 : -1;
        for (int64_t y = y1;; y += c) {
            put32(s, x1 + floorToInt((double)(y - y1) / slope + 0.5), y, v);
            if (y == y2) break;
        }
    }
}

static void span32(SDL_Surface* s, int64_t x1, int64_t x2, int64_t y, Uint32 v) {
    if (y < 0 || y >= s->h) return;
    if (x1 < 0) x1 = 0;
    if (x2 >= s->w) x2 = s->w - 1;
    Uint32* row = (Uint32*)((Uint8*)s->pixels + y * s->pitch);
    for (int64_t x = x1; x <= x2; x++) row[x] = v;
}

/* The midpoint recurrence; each row is filled once, at its widest. */
static void fillcircle32(SDL_Surface* s, int64_t vx, int64_t vy, int64_t r, Uint32 v) {
    if (r < 1) return;
    int64_t x = 0, y = r - 1, d = 3 - 2 * r, diagonalInc = 10 - 4 * r, rightInc = 6;
    while (x <= y) {
        int64_t nx = x + 1, ny = y;
        if (d >= 0) {
            d += diagonalInc;
            diagonalInc += 8;
            ny = y - 1;
        } else {
            d += rightInc;
            diagonalInc += 4;
        }
        rightInc += 4;
        /* rows vy +- y are widest at the last step before y changes */
        if (ny != y || nx > ny) {
            span32(s, vx - x, vx + x, vy + y, v);
            span32(s, vx - x, vx + x, vy - y, v);
        }
        span32(s, vx - y, vx + y, vy + x, v);
        span32(s, vx - y, vx + y, vy - x, v);
        x = nx;
        y = ny;
    }
}

/* The surface's rows, as the runtime's memory bank over a screen sees them. */
static void dump(SDL_Surface* s, const char* file) {
    FILE* f = fopen(file, "wb");
    if (!f) return;
    for (int y = 0; y < s->h; y++) fwrite((Uint8*)s->pixels + y * s->pitch, 1, (size_t)s->w * s->format->BytesPerPixel, f);
    fclose(f);
}

/* The 640 x 480 x 32 display opened as the runtime opens it, and a screen
 * of its format to draw on; null when either fails. */
static SDL_Surface* openScreen(void) {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) return NULL;
    SDL_Surface* display = SDL_SetVideoMode(640, 480, 32, SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE);
    return display ? SDL_DisplayFormat(display) : NULL;
}

/* The ink of step i, as the Korvo programs choose it. */
static Uint32 inkFor(SDL_Surface* screen, int i) {
    int c = (i * 97) % 16777216;
    return SDL_MapRGB(screen->format, (c >> 16) & 255, (c >> 8) & 255, c & 255);
}
