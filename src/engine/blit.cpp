// Blitting, grabbing, and the fades and cross-fades of the screens.
#include "engine/blit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

#include "engine/error.h"
#include "engine/events.h"
#include "engine/graphics.h"
#include "engine/hooks.h"
#include "engine/image.h"
#include "engine/screen.h"

// ---- software blits of one pixel layout ----------------------------------

namespace {

bool sameLayout(const SDL_PixelFormat* a, const SDL_PixelFormat* b) {
    return a->BitsPerPixel == b->BitsPerPixel && a->BytesPerPixel == b->BytesPerPixel && a->Rmask == b->Rmask &&
           a->Gmask == b->Gmask && a->Bmask == b->Bmask && a->Amask == b->Amask;
}

// Pixels reachable without a lock, and a blit the library would not refuse.
bool directPixels(const SDL_Surface* s) {
    return s->pixels && !s->locked && !SDL_MUSTLOCK(s) && !(s->flags & SDL_HWSURFACE);
}

// Whether a blit of s blends it by its per-surface alpha.
bool blends(const SDL_Surface* s) {
    return (s->flags & SDL_SRCALPHA) && (s->format->alpha != SDL_ALPHA_OPAQUE || s->format->Amask);
}

struct Area {
    const Uint8* src;
    Uint8* dst;
    int w, h, srcPitch, dstPitch;
};

// The library's colour-keyed blit between two 32-bit surfaces of this one
// layout rebuilds each drawn pixel from its colour bits (the unused byte
// becomes 0); 16-bit pixels it copies as they are.

// The pixels from column i to the end of the row, one at a time.
inline void keyedRest(const Uint8* s, Uint8* d, int i, int w, Uint32 key, Uint32 colourBits) {
    for (; i < w; i++) {
        Uint32 p;
        memcpy(&p, s + 4 * i, 4);
        if (p != key) {
            p &= colourBits;
            memcpy(d + 4 * i, &p, 4);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KORVO_MASKED_STORES 1
// Eight pixels a step, storing only the drawn ones: reading the pixels under
// the picture would wait on the stores of the picture drawn just before.
__attribute__((target("avx2"))) void keyed32Masked(const Area& a, Uint32 key, Uint32 colourBits) {
    const __m256i k = _mm256_set1_epi32((int)key), bits = _mm256_set1_epi32((int)colourBits);
    const __m256i all = _mm256_set1_epi32(-1);
    for (int r = 0; r < a.h; r++) {
        const Uint8* s = a.src + (size_t)r * a.srcPitch;
        Uint8* d = a.dst + (size_t)r * a.dstPitch;
        int i = 0;
        for (; i + 8 <= a.w; i += 8) {
            __m256i sp = _mm256_loadu_si256((const __m256i*)(s + 4 * i));
            __m256i drawn = _mm256_xor_si256(_mm256_cmpeq_epi32(sp, k), all);
            _mm256_maskstore_epi32((int*)(d + 4 * i), drawn, _mm256_and_si256(sp, bits));
        }
        keyedRest(s, d, i, a.w, key, colourBits);
    }
}
#endif

typedef Uint32 Quad __attribute__((vector_size(16)));

void keyed32(const Area& a, Uint32 key, Uint32 colourBits) {
#ifdef KORVO_MASKED_STORES
    static const bool masked = __builtin_cpu_supports("avx2");
    if (masked) return keyed32Masked(a, key, colourBits);
#endif
    // Four pixels a step, blended with those under them.
    const Quad k = key - Quad{}, bits = colourBits - Quad{};
    for (int r = 0; r < a.h; r++) {
        const Uint8* s = a.src + (size_t)r * a.srcPitch;
        Uint8* d = a.dst + (size_t)r * a.dstPitch;
        int i = 0;
        for (; i + 4 <= a.w; i += 4) {
            Quad sp, dp;
            memcpy(&sp, s + 4 * i, sizeof sp);
            memcpy(&dp, d + 4 * i, sizeof dp);
            Quad clear = (Quad)(sp == k);
            dp = (dp & clear) | (sp & bits & ~clear);
            memcpy(d + 4 * i, &dp, sizeof dp);
        }
        keyedRest(s, d, i, a.w, key, colourBits);
    }
}

// A key wider than the pixels matches none of them.
void keyed16(const Area& a, Uint32 key) {
    for (int r = 0; r < a.h; r++) {
        const Uint16* s = (const Uint16*)(a.src + (size_t)r * a.srcPitch);
        Uint16* d = (Uint16*)(a.dst + (size_t)r * a.dstPitch);
        for (int i = 0; i < a.w; i++)
            if ((Uint32)s[i] != key) d[i] = s[i];
    }
}

void copied(const Area& a, int bytes) {
    for (int r = 0; r < a.h; r++)
        memcpy(a.dst + (size_t)r * a.dstPitch, a.src + (size_t)r * a.srcPitch, (size_t)a.w * bytes);
}

// Do the blit of the (already clipped) area here when it is one whose result
// is known exactly: the same pixel layout on both sides, plain memory, no
// alpha, no run-length encoding. `raw` ignores the source's key. False:
// nothing done, the library must do it.
bool blitHere(SDL_Surface* src, int sx, int sy, int w, int h, SDL_Surface* dst, int dx, int dy, bool raw) {
    if (src == dst || !directPixels(src) || !directPixels(dst) || !sameLayout(src->format, dst->format)) return false;
    const SDL_PixelFormat* f = src->format;
    int bytes = f->BytesPerPixel;
    bool keyed = !raw && (src->flags & SDL_SRCCOLORKEY);
    if (!raw && (blends(src) || (src->flags & (SDL_RLEACCEL | SDL_RLEACCELOK)))) return false;
    if (keyed ? (bytes != 2 && bytes != 4) || f->Amask : bytes < 2) return false;
    if (keyed && bytes == 4 && (f->Rloss || f->Gloss || f->Bloss)) return false;
    // The destination's clipping rectangle, as the library applies it.
    const SDL_Rect& c = dst->clip_rect;
    int cut = c.x - dx;
    if (cut > 0) w -= cut, dx += cut, sx += cut;
    cut = dx + w - c.x - c.w;
    if (cut > 0) w -= cut;
    cut = c.y - dy;
    if (cut > 0) h -= cut, dy += cut, sy += cut;
    cut = dy + h - c.y - c.h;
    if (cut > 0) h -= cut;
    if (w <= 0 || h <= 0) return true;
    Area a = {(const Uint8*)src->pixels + (size_t)sy * src->pitch + (size_t)sx * bytes,
              (Uint8*)dst->pixels + (size_t)dy * dst->pitch + (size_t)dx * bytes, w, h, src->pitch, dst->pitch};
    if (!keyed) copied(a, bytes);
    else if (bytes == 4) keyed32(a, f->colorkey, f->Rmask | f->Gmask | f->Bmask);
    else keyed16(a, f->colorkey);
    return true;
}

// Clip both rectangles in 64-bit arithmetic; false when nothing is left.
bool clipArea(SDL_Surface* src, int64_t& sx, int64_t& sy, int64_t& w, int64_t& h, SDL_Surface* dst, int64_t& dx,
              int64_t& dy) {
    if (!src || !dst || w <= 0 || h <= 0) return false;
    auto clip = [](int64_t& s, int64_t& d, int64_t& len, int64_t srcLen, int64_t dstLen) {
        if (s < 0) d -= s, len += s, s = 0;
        if (d < 0) s -= d, len += d, d = 0;
        len = std::min({len, srcLen - s, dstLen - d});
    };
    clip(sx, dx, w, src->w, dst->w);
    clip(sy, dy, h, src->h, dst->h);
    return w > 0 && h > 0;
}

void libraryBlit(SDL_Surface* src, int64_t sx, int64_t sy, int64_t w, int64_t h, SDL_Surface* dst, int64_t dx,
                 int64_t dy) {
    SDL_Rect from = {(Sint16)sx, (Sint16)sy, (Uint16)w, (Uint16)h};
    SDL_Rect to = {(Sint16)dx, (Sint16)dy, 0, 0};
    SDL_BlitSurface(src, &from, dst, &to);
}

}  // namespace

void blitClip(SDL_Surface* src, int64_t sx, int64_t sy, int64_t w, int64_t h, SDL_Surface* dst, int64_t dx,
              int64_t dy) {
    if (!clipArea(src, sx, sy, w, h, dst, dx, dy)) return;
    if (!blitHere(src, (int)sx, (int)sy, (int)w, (int)h, dst, (int)dx, (int)dy, false))
        libraryBlit(src, sx, sy, w, h, dst, dx, dy);
}

void copyPixels(SDL_Surface* src, int64_t sx, int64_t sy, int64_t w, int64_t h, SDL_Surface* dst, int64_t dx,
                int64_t dy) {
    if (!clipArea(src, sx, sy, w, h, dst, dx, dy)) return;
    if (blitHere(src, (int)sx, (int)sy, (int)w, (int)h, dst, (int)dx, (int)dy, true)) return;
    RawPixels raw(src);
    libraryBlit(src, sx, sy, w, h, dst, dx, dy);
}

static int tickResult() { return autotimer() == -1 ? -1 : 0; }

static SDL_Surface* currentScreen(const char* op) {
    SDL_Surface* s = SDLscreen[c_screen];
    if (!s) {
        char description[96];
        snprintf(description, sizeof description, "DIZuvoduv error - %s: no screen to draw on ", op);
        eEngineError(description, "DIZuvoduv error - %s: screen %d has no surface to draw on ", op, c_screen);
    }
    return s;
}

// ---- blits and grab --------------------------------------------------------

int blt(int n, int sx, int sy, int sw, int sh, int dx, int dy) {
    if (!validImage(n)) return -1;
    if (!SDLimage[n])
        return eEngineError("DIZuvoduv error - blt: specified image slot is empty ",
                            "DIZuvoduv error - blt: image slot %d is empty", n);
    SDL_Surface* s = currentScreen("blt");
    if (!s) return -1;
    blitClip(SDLimage[n], sx, sy, sw, sh, s, dx, dy);
    return tickResult();
}

// The whole picture with its hot spot at (x, y) of the current screen.
static int paste(SDL_Surface* picture, int n, int x, int y, const char* op) {
    SDL_Surface* s = currentScreen(op);
    if (!s) return -1;
    blitClip(picture, 0, 0, picture->w, picture->h, s, (int64_t)x - SDL_hsx[n], (int64_t)y - SDL_hsy[n]);
    return tickResult();
}

int pastebob(int x, int y, int n) {
    if (!validImage(n))
        return eEngineError("DIZuvoduv error - pasteBob: invalid image number ",
                            "DIZuvoduv error - pasteBob: %d is an invalid image number", n);
    if (!SDLimageCC[n])
        return eEngineError("DIZuvoduv error - pasteBob: specified image slot is empty ",
                            "DIZuvoduv error - pasteBob: image slot %d is empty", n);
    return paste(SDLimageCC[n], n, x, y, "pasteBob");
}

int pasteicon(int x, int y, int n) {
    if (!validImage(n))
        return eEngineError("DIZuvoduv error - pasteIcon: invalid image number ",
                            "DIZuvoduv error - pasteIcon: %d is an invalid image number", n);
    if (!SDLimage[n])
        return eEngineError("DIZuvoduv error: specified image slot is empty ",
                            "DIZuvoduv errorpasteIcon: image slot %d is empty", n);
    return paste(SDLimage[n], n, x, y, "pasteIcon");
}

int grab(int n, int x, int y, int w, int h) {
    if (!validImage(n)) return -1;
    // An impossible size is refused before the slot's picture is given up.
    if (!sizeAllowed(w, h))
        return eEngineError("DIZuvoduv error - grab: CreateRGBSurface failed ",
                            "DIZuvoduv error - grab: CreateRGBSurface failed: %d x %d is an invalid size\n", w, h);
    SDL_Surface* s = currentScreen("grab");
    if (!s) return -1;
    if (SDLimage[n] || SDLimageCC[n]) {
        if (SDLimage[n]) SDL_FreeSurface(SDLimage[n]);
        if (SDLimageCC[n]) SDL_FreeSurface(SDLimageCC[n]);
        SDLimage[n] = SDLimageCC[n] = nullptr;
    }
    SDL_Surface* plain = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0, 0, 0, 0);
    if (!plain)
        return eEngineError("DIZuvoduv error - grab: CreateRGBSurface failed ",
                            "DIZuvoduv error - grab: CreateRGBSurface failed: %s\n", SDL_GetError());
    SDL_FillRect(plain, nullptr, 0);
    // The screen's pixels as they are, not keyed or blended by its alpha.
    copyPixels(s, x, y, w, h, plain, 0, 0);
    SDL_Surface* keyed = SDL_DisplayFormat(plain);
    if (!keyed) {
        SDLimage[n] = plain;
        return eEngineError("DIZuvoduv error - grab: CreateRGBSurface failed ",
                            "DIZuvoduv error - grab: CreateRGBSurfaceCC failed: %s\n", SDL_GetError());
    }
    SDL_SetColorKey(keyed, SDL_SRCCOLORKEY, pictureKey(keyed));
    SDLimage[n] = plain;
    SDLimageCC[n] = keyed;
    SDL_hsx[n] = SDL_hsy[n] = 0;
    return 0;
}

// ---- fades and cross-fades -------------------------------------------------

int fadeflag[NUM_SCREENS];
int crossfadeflag[NUM_SCREENS];
Uint32 fadedelay[NUM_SCREENS];

// Per screen; a fade and a cross-fade of the same screen share the alpha
// and the timing.
static int b_fade_out[NUM_SCREENS];
static SDL_Surface* p_surf_img[NUM_SCREENS];    // the fade's picture: the screen at the start, or the target
static SDL_Surface* p_surf_black[NUM_SCREENS];  // black layer of the screen's size and format
static SDL_Surface* p_surf_img1[NUM_SCREENS];   // cross-fade: the screen at the start
static SDL_Surface* p_surf_img2[NUM_SCREENS];   // cross-fade: the target over it
static double ui_time_ms[NUM_SCREENS];          // duration; 0 = the first step is the last
static Uint32 ui_old_time[NUM_SCREENS], ui_curr_time[NUM_SCREENS];
static double f_alpha[NUM_SCREENS];             // 0 transparent .. 255 opaque

static void release(SDL_Surface*& s) {
    if (s) SDL_FreeSurface(s);
    s = nullptr;
}

static void endFade(int s) {
    fadeflag[s] = 0;
    release(p_surf_black[s]);
    release(p_surf_img[s]);
}

static void endCrossfade(int s) {
    crossfadeflag[s] = 0;
    release(p_surf_img1[s]);
    release(p_surf_img2[s]);
}

void resetfades() {
    for (int s = 0; s < NUM_SCREENS; s++) {
        endFade(s);
        endCrossfade(s);
        fadedelay[s] = 0;
    }
}

static bool validScreen(int n) { return n >= 0 && n < NUM_SCREENS; }

// An empty surface of the screen's size and pixel format.
static SDL_Surface* likeScreen(SDL_Surface* screen) {
    const SDL_PixelFormat* f = screen->format;
    Uint32 flags = SDL_SRCALPHA | SDL_RLEACCEL | (screen->flags & SDL_HWSURFACE);
    SDL_Surface* s = SDL_CreateRGBSurface(flags, screen->w, screen->h, f->BitsPerPixel, f->Rmask, f->Gmask,
                                          f->Bmask, f->Amask);
    if (s && f->palette && s->format->palette) SDL_SetColors(s, f->palette->colors, 0, f->palette->ncolors);
    return s;
}

// The screen as it is now, in its own format, without key or alpha.
static SDL_Surface* screenCopy(SDL_Surface* screen) {
    SDL_Surface* c = likeScreen(screen);
    if (!c) return nullptr;
    SDL_SetAlpha(c, 0, 255);
    copyPixels(screen, 0, 0, screen->w, screen->h, c, 0, 0);
    return c;
}

// The screen at the start with the picture drawn over it: what the screen
// shows when the transition is complete. The slot's picture itself is left
// alone, so deleting it meanwhile cannot harm the transition.
static SDL_Surface* targetOver(SDL_Surface* screen, SDL_Surface* picture) {
    SDL_Surface* t = screenCopy(screen);
    if (t) blitClip(picture, 0, 0, picture->w, picture->h, t, 0, 0);
    return t;
}

static void startClock(int s, int seconds, double alpha) {
    Uint32 now = SDL_GetTicks();
    ui_old_time[s] = ui_curr_time[s] = now;
    ui_time_ms[s] = seconds > 0 ? seconds * 1000.0 : 0;
    f_alpha[s] = alpha;
    fadedelay[s] = now + 5 != 0 ? now + 5 : 1;  // 0 would mean "nothing running"
}

// Advance the shared alpha by the real time since the last step; true when
// it has reached its end value (then it is exactly that value).
static bool advance(int s, bool up) {
    ui_old_time[s] = ui_curr_time[s];
    ui_curr_time[s] = SDL_GetTicks();
    double elapsed = (double)(Uint32)(ui_curr_time[s] - ui_old_time[s]);
    double step = ui_time_ms[s] > 0 ? elapsed / ui_time_ms[s] * 255.0 : 256.0;
    f_alpha[s] += up ? step : -step;
    if (up && f_alpha[s] >= 255) return f_alpha[s] = 255, true;
    if (!up && f_alpha[s] <= 0) return f_alpha[s] = 0, true;
    return false;
}

// Draw layer over the whole screen at alpha a (255 opaque, 0 nothing).
static void drawLayer(SDL_Surface* layer, SDL_Surface* screen, double a) {
    int alpha = (int)a & 0xFF;
    if (a >= 255) SDL_SetAlpha(layer, 0, 255);
    else if (alpha == 0) return;
    else SDL_SetAlpha(layer, SDL_SRCALPHA | SDL_RLEACCEL, (Uint8)alpha);
    blitClip(layer, 0, 0, layer->w, layer->h, screen, 0, 0);
}

void fade(int s, SDL_Surface* screen, SDL_Surface* img, int seconds, int fade_out) {
    if (!validScreen(s) || !screen || !img) return;
    endFade(s);
    b_fade_out[s] = fade_out;
    SDL_Surface* black = likeScreen(screen);
    if (!black) {
        eEngineError("DIZuvoduv error fade: could not create the black Surface",
                     "fade: could not create the black Surface. (%s)\n", SDL_GetError());
        return;
    }
    SDL_FillRect(black, nullptr, SDL_MapRGB(black->format, 0, 0, 0));
    SDL_Surface* picture = img == screen ? screenCopy(screen) : targetOver(screen, img);
    if (!picture) {
        SDL_FreeSurface(black);
        eEngineError("DIZuvoduv error fade: could not create a copy of the Screen Surface",
                     "fade: could not create a copy of the Screen Surface. (%s)\n", SDL_GetError());
        return;
    }
    p_surf_black[s] = black;
    p_surf_img[s] = picture;
    startClock(s, seconds, fade_out ? 0 : 255);
    fadeflag[s] = 1;
}

void crossfade(int s, SDL_Surface* screen, SDL_Surface* img2, int seconds) {
    if (!validScreen(s) || !screen || !img2) return;
    endCrossfade(s);
    SDL_Surface* start = screenCopy(screen);
    SDL_Surface* target = start ? targetOver(screen, img2) : nullptr;
    if (!target) {
        if (start) SDL_FreeSurface(start);
        eEngineError("DIZuvoduv error crossfade: could not create a copy of the Screen Surface",
                     "crossfade: could not create a copy of the Screen Surface. (%s)\n", SDL_GetError());
        return;
    }
    p_surf_img1[s] = start;
    p_surf_img2[s] = target;
    startClock(s, seconds, 0);
    crossfadeflag[s] = 1;
}

void fadehandler(int s) {
    if (!validScreen(s) || fadeflag[s] <= 0) return;
    SDL_Surface* screen = SDLscreen[s];
    if (!screen || !p_surf_img[s] || !p_surf_black[s]) {
        endFade(s);
        return;
    }
    bool done = advance(s, b_fade_out[s] != 0);
    copyPixels(p_surf_img[s], 0, 0, p_surf_img[s]->w, p_surf_img[s]->h, screen, 0, 0);
    drawLayer(p_surf_black[s], screen, f_alpha[s]);
    if (done) endFade(s);
    screenswap();
}

void crossfadehandler(int s) {
    if (!validScreen(s) || crossfadeflag[s] <= 0) return;
    SDL_Surface* screen = SDLscreen[s];
    if (!screen || !p_surf_img1[s] || !p_surf_img2[s]) {
        endCrossfade(s);
        return;
    }
    bool done = advance(s, true);
    copyPixels(p_surf_img1[s], 0, 0, p_surf_img1[s]->w, p_surf_img1[s]->h, screen, 0, 0);
    drawLayer(p_surf_img2[s], screen, f_alpha[s]);
    if (done) endCrossfade(s);
    screenswap();
}

int screenfade(int n, int t) {
    if (autotimer() == -1) return -1;
    if (!validScreen(n))
        return eEngineError("DIZuvoduv error - screenFadeOut: specified screen does not exist ",
                            "DIZuvoduv error - screenFadeOut: Screen %d does not exist", n);
    if (t == -1) return fadeflag[n];
    if (!SDLscreen[n])
        return eEngineError("DIZuvoduv error - screenFadeOut: specified screen does not exist ",
                            "DIZuvoduv error - screenFadeOut: Screen %d does not exist", n);
    fade(n, SDLscreen[n], SDLscreen[n], t, 1);
    return 0;
}

int screenfadein(int n, int i, int t) {
    if (autotimer() == -1) return -1;
    if (!validScreen(n))
        return eEngineError("DIZuvoduv error - screenFadeIn: specified screen does not exist ",
                            "DIZuvoduv error - screenFadeIn: screen %d does not exist", n);
    if (t == -1) return fadeflag[n];
    if (!validImage(i))
        return eEngineError("DIZuvoduv error - screenFadeIn: invalid image number ",
                            "DIZuvoduv error - screenFadeIn: %d is an invalid image number", i);
    if (imageexists(i) == 0)
        return eEngineError("DIZuvoduv error - screenFadeIn: specified image slot is empty ",
                            "DIZuvoduv error - screenFadeIn: image slot %d is empty", i);
    if (!SDLscreen[n])
        return eEngineError("DIZuvoduv error - screenFadeIn: specified screen does not exist ",
                            "DIZuvoduv error - screenFadeIn: screen %d does not exist", n);
    fade(n, SDLscreen[n], SDLimage[i], t, 0);
    return 0;
}

int screencrossfade(int n, int i, int t) {
    if (autotimer() == -1) return -1;
    if (!validScreen(n))
        return eEngineError("DIZuvoduv error - screenCrossFade: specified screen does not exist ",
                            "DIZuvoduv error - screenCrossFade: screen %d does not exist", n);
    if (t == -1) return crossfadeflag[n];
    if (!validImage(i))
        return eEngineError("DIZuvoduv error - screenCrossFade: invalid image number ",
                            "DIZuvoduv error - screenCrossFade: %d is an invalid image number", i);
    if (imageexists(i) == 0)
        return eEngineError("DIZuvoduv error - screenCrossFade: specified image slot is empty ",
                            "DIZuvoduv error - screenCrossFade: image slot %d is empty", i);
    if (t == 0 || t < -1)
        return eEngineError("DIZuvoduv error - screenCrossFade: invalid fade duration value",
                            "DIZuvoduv error - screenCrossFade: %d is not a valid fade duration value", t);
    if (!SDLscreen[n])
        return eEngineError("DIZuvoduv error - screenCrossFade: specified screen does not exist ",
                            "DIZuvoduv error - screenCrossFade: screen %d does not exist", n);
    crossfade(n, SDLscreen[n], SDLimage[i], t);
    return 0;
}
