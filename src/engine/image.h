// Image slots: each holds a plain picture (blits, grabs, fades) and a
// colour-keyed copy (sprites, bobs, icons), and a hot spot.
#pragma once
#include <SDL.h>

constexpr int NUM_IMAGES = 65536;

extern SDL_Surface* SDLimage[NUM_IMAGES];
extern SDL_Surface* SDLimageCC[NUM_IMAGES];
extern int SDL_hsx[NUM_IMAGES], SDL_hsy[NUM_IMAGES];
// Transparent colour of loaded pictures as a display pixel; all bits set =
// take the top-left pixel of each picture (declared with the engine hooks).
extern Uint32 colorkey;

inline bool validImage(int n) { return n >= 0 && n < NUM_IMAGES; }
// Both versions present.
inline bool imageFilled(int n) { return validImage(n) && SDLimage[n] && SDLimageCC[n]; }

// Locks a surface for direct pixel access for as long as it lives, when the
// library requires it (run-length encoded pictures are decoded by the lock).
class SurfaceLock {
public:
    explicit SurfaceLock(SDL_Surface* s) : s_(s && SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0 ? s : nullptr) {}
    ~SurfaceLock() {
        if (s_) SDL_UnlockSurface(s_);
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;

private:
    SDL_Surface* s_;
};

// Switches a surface's colour key and per-surface alpha off for as long as
// it lives, so the library copies its pixels as they are.
class RawPixels {
public:
    explicit RawPixels(SDL_Surface* s);
    ~RawPixels();
    RawPixels(const RawPixels&) = delete;
    RawPixels& operator=(const RawPixels&) = delete;

private:
    SDL_Surface* s_;
    Uint32 keyFlags_ = 0, alphaFlags_ = 0, key_ = 0;
    Uint8 alpha_ = 255;
};

// The key a picture gets: the global colorkey expressed in the picture's own
// pixel format, or its top-left pixel when the key is automatic.
Uint32 pictureKey(SDL_Surface* s);
// Whether a raw pixel of s is invisible when s is drawn: equal to its colour
// key (alpha bits aside), or fully transparent in a picture with alpha.
bool clearPixel(const SDL_Surface* s, Uint32 pixel);
// An exact copy of a surface: same format, palette, colour key and alpha.
SDL_Surface* copySurface(SDL_Surface* s);

int getfreeimage();
SDL_Surface* Load_Image(const char* file, int transparent);
SDL_Surface* Load_zip_Image(const char* zip, const char* member, int transparent);
SDL_Surface* Map_blob_Image(const void* blob, int size, int transparent);
int Save_Image(const char* file, SDL_Surface* surface);
void Image_colorkey(SDL_Surface* surface);

// Fill slot n (-1 = the lowest empty slot in 1..65535): the slot, or -1.
int loadimage(const char* file, int n);
int loadzipimage(const char* zip, const char* member, int n);
int mapblobimage(const void* blob, int size, int n);
int saveimage(const char* file, int n);
int hotspot(int n, int x, int y);
int setcolorkey(int col);
int imageexists(int n);
int imagewidth(int n);
int imageheight(int n);
int deleteimage(int n);
int copyimage(int s, int d);
int setalpha(int n, int a);
int zoomimage(int n, double zoomx, double zoomy);
int rotateimage(int n, double angle);
int rotozoomimage(int n, double angle, double zoom);
int mirrorimage(int n, int x, int y);
