// The engine's own blits of one pixel layout give every byte the library's
// blit gives: random pictures (unused bits set too), keys, clipping, and the
// cases the library must do itself (alpha, run-length encoding, locks).
#include <cstring>
#include <random>
#include <vector>

#include "engine/blit.h"
#include "engine/image.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

class BlitPaths : public Engine {
protected:
    std::mt19937 random{20261220};

    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

    // A w x h surface in the display's layout, every byte random; a few
    // pixels repeat the first one, which then serves as a key.
    SDL_Surface* noise(int w, int h) {
        const SDL_PixelFormat* f = SDLdisplay->format;
        SDL_Surface* s =
            SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
        if (f->palette) SDL_SetColors(s, f->palette->colors, 0, f->palette->ncolors);
        Uint8* p = (Uint8*)s->pixels;
        for (int i = 0; i < s->pitch * h; i++) p[i] = (Uint8)between(0, 255);
        int bytes = f->BytesPerPixel;
        for (int i = 0; i < w * h / 3; i++) {
            int x = between(0, w - 1), y = between(0, h - 1);
            memcpy(p + y * s->pitch + x * bytes, p, bytes);
        }
        return s;
    }

    static Uint32 first(SDL_Surface* s) {
        Uint32 v = 0;
        memcpy(&v, s->pixels, s->format->BytesPerPixel);
        return v;
    }

    static SDL_Surface* twin(SDL_Surface* s) {
        const SDL_PixelFormat* f = s->format;
        SDL_Surface* c =
            SDL_CreateRGBSurface(SDL_SWSURFACE, s->w, s->h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
        if (f->palette) SDL_SetColors(c, f->palette->colors, 0, f->palette->ncolors);
        for (int y = 0; y < s->h; y++)
            memcpy((Uint8*)c->pixels + y * c->pitch, (Uint8*)s->pixels + y * s->pitch,
                   (size_t)s->w * f->BytesPerPixel);
        return c;
    }

    static bool same(SDL_Surface* a, SDL_Surface* b) {
        for (int y = 0; y < a->h; y++)
            if (memcmp((Uint8*)a->pixels + y * a->pitch, (Uint8*)b->pixels + y * b->pitch,
                       (size_t)a->w * a->format->BytesPerPixel) != 0)
                return false;
        return true;
    }

    // blitClip (or copyPixels with raw) against the library's blit of the
    // same rectangle, on many random rectangles.
    void compare(SDL_Surface* src, bool raw, int rounds) {
        for (int i = 0; i < rounds; i++) {
            SDL_Surface* base = noise(between(1, 90), between(1, 70));
            SDL_Surface* ours = twin(base);
            SDL_Surface* theirs = twin(base);
            if (between(0, 3) == 0) {
                SDL_Rect clip = {(Sint16)between(0, 20), (Sint16)between(0, 20), (Uint16)between(0, 80),
                                 (Uint16)between(0, 60)};
                SDL_SetClipRect(ours, &clip);
                SDL_SetClipRect(theirs, &clip);
            }
            int sx = between(-10, src->w), sy = between(-10, src->h), w = between(0, src->w + 5),
                h = between(0, src->h + 5), dx = between(-20, base->w), dy = between(-20, base->h);
            if (raw) copyPixels(src, sx, sy, w, h, ours, dx, dy);
            else blitClip(src, sx, sy, w, h, ours, dx, dy);
            // The library's own clipping of a source rectangle inside the
            // picture; the engine clips negative corners the same way first.
            int64_t csx = sx, csy = sy, cw = w, ch = h, cdx = dx, cdy = dy;
            auto cut = [](int64_t& s, int64_t& d, int64_t& len) {
                if (s < 0) d -= s, len += s, s = 0;
                if (d < 0) s -= d, len += d, d = 0;
            };
            cut(csx, cdx, cw);
            cut(csy, cdy, ch);
            if (cw > 0 && ch > 0) {
                SDL_Rect from = {(Sint16)csx, (Sint16)csy, (Uint16)cw, (Uint16)ch};
                SDL_Rect to = {(Sint16)cdx, (Sint16)cdy, 0, 0};
                if (raw) {
                    RawPixels plain(src);
                    SDL_BlitSurface(src, &from, theirs, &to);
                } else {
                    SDL_BlitSurface(src, &from, theirs, &to);
                }
            }
            EXPECT_TRUE(same(ours, theirs)) << "round " << i << ": " << sx << "," << sy << " " << w << "x" << h
                                            << " to " << dx << "," << dy;
            SDL_FreeSurface(base);
            SDL_FreeSurface(ours);
            SDL_FreeSurface(theirs);
        }
    }

    void everyKind(int bpp) {
        open(320, 240, bpp);
        SDL_Surface* src = noise(40, 30);
        compare(src, false, 150);  // plain copy
        compare(src, true, 150);
        SDL_SetColorKey(src, SDL_SRCCOLORKEY, first(src));
        compare(src, false, 300);  // keyed
        compare(src, true, 150);   // the key ignored
        SDL_SetColorKey(src, SDL_SRCCOLORKEY, 0xFFFFFFFF);
        compare(src, false, 50);  // a key no pixel has
        SDL_SetColorKey(src, SDL_SRCCOLORKEY, first(src));
        SDL_SetAlpha(src, SDL_SRCALPHA, 128);
        compare(src, false, 50);  // blended: the library's work
        compare(src, true, 50);
        SDL_SetAlpha(src, SDL_SRCALPHA, SDL_ALPHA_OPAQUE);
        compare(src, false, 50);  // opaque alpha counts as none
        SDL_SetAlpha(src, 0, SDL_ALPHA_OPAQUE);
        SDL_SetColorKey(src, SDL_SRCCOLORKEY | SDL_RLEACCEL, first(src));
        compare(src, false, 50);  // run-length encoded
        compare(src, true, 50);
        SDL_FreeSurface(src);
    }
};

TEST_F(BlitPaths, ThirtyTwoBitPixelsAsTheLibraryBlitsThem) { everyKind(32); }
TEST_F(BlitPaths, SixteenBitPixelsAsTheLibraryBlitsThem) { everyKind(16); }
TEST_F(BlitPaths, TwentyFourAndEightBitPixelsAsTheLibraryBlitsThem) {
    everyKind(24);
    everyKind(8);
}

TEST_F(BlitPaths, ALockedSurfaceIsRefusedAsByTheLibrary) {
    SDL_Surface* src = noise(8, 8);
    SDL_Surface* dst = noise(8, 8);
    SDL_Surface* before = twin(dst);
    SDL_LockSurface(dst);
    SDL_SetError("none");
    blitClip(src, 0, 0, 8, 8, dst, 0, 0);
    EXPECT_STRNE(SDL_GetError(), "none");
    SDL_UnlockSurface(dst);
    EXPECT_TRUE(same(dst, before));
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    SDL_FreeSurface(before);
}

}  // namespace
}  // namespace enginetest
