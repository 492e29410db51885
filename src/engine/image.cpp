// Image slots: loading from files, zip members and memory, BMP saving, hot
// spots, the colour key, queries, copies and the in-place transforms.
#include "engine/image.h"

#include <SDL_image.h>
#include <SDL_rotozoom.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "engine/error.h"
#include "engine/events.h"
#include "engine/engine.h"
#include "engine/graphics.h"
#include "engine/hooks.h"
#include "engine/screen.h"
#include "runtime/fileexists.h"
#include "runtime/library.h"
#include "runtime/wholefile.h"
#include "unzip/unzip.h"

SDL_Surface* SDLimage[NUM_IMAGES];
SDL_Surface* SDLimageCC[NUM_IMAGES];
int SDL_hsx[NUM_IMAGES], SDL_hsy[NUM_IMAGES];
Uint32 colorkey = 0xFFFFFFFF;

static constexpr Uint32 AUTOMATIC_KEY = 0xFFFFFFFF;

// SDL_image, loaded by the first picture read from a file or memory.
#define KORVO_IMAGE_FUNCTIONS(F) F(IMG_Load) F(IMG_Load_RW)
KORVO_LIBRARY(ImageLibrary, "libSDL_image-1.2.so.0", KORVO_IMAGE_FUNCTIONS)
static ImageLibrary image;

// Whether pictures can be read; when not, reported for op.
static bool decoderFor(const char* op) {
    if (image.load()) return true;
    eLibraryError("DIZuvoduv", op, image.library);
    return false;
}

// SDL_gfx, loaded by the first zoom or rotation.
#define KORVO_GFX_FUNCTIONS(F) F(zoomSurface) F(rotozoomSurface)
KORVO_LIBRARY(GfxLibrary, "libSDL_gfx.so.15", KORVO_GFX_FUNCTIONS)
static GfxLibrary gfx;

static bool transformsFor(const char* op) {
    if (gfx.load()) return true;
    eLibraryError("DIZuvoduv", op, gfx.library);
    return false;
}

static void releaseImage(int n) {
    if (SDLimage[n]) SDL_FreeSurface(SDLimage[n]);
    if (SDLimageCC[n]) SDL_FreeSurface(SDLimageCC[n]);
    SDLimage[n] = SDLimageCC[n] = nullptr;
}

void resetimages() {
    for (int n = 0; n < NUM_IMAGES; n++) {
        releaseImage(n);
        SDL_hsx[n] = SDL_hsy[n] = 0;
    }
    colorkey = AUTOMATIC_KEY;
}

int getfreeimage() {
    for (int n = 1; n < NUM_IMAGES; n++)
        if (!SDLimage[n] && !SDLimageCC[n]) return n;
    return -1;
}

// ---- pixels and keys -------------------------------------------------------

static Uint32 topLeft(SDL_Surface* s) {
    const PixelOps* ops = pixelOps(s);
    if (!ops || !s->pixels) return 0;
    SurfaceLock lock(s);
    return ops->get(s, 0, 0);
}

Uint32 pictureKey(SDL_Surface* s) {
    if (colorkey == AUTOMATIC_KEY) return topLeft(s);
    // The key was mapped for the display; a picture of another format gets
    // the same colour in its own pixel layout.
    SDL_Surface* d = SDL_GetVideoSurface();
    if (!s->format) return colorkey;
    Uint8 r, g, b;
    if (d && !(d->format->palette && colorkey >= (Uint32)d->format->palette->ncolors)) {
        SDL_GetRGB(colorkey, d->format, &r, &g, &b);
    } else {
        // Set with no display, or for an earlier one of more colours than
        // this palette holds: its bits are red, green and blue. Always a
        // pixel of the picture's format, which a palette index past the
        // palette is not (SDL reads past it converting the picture).
        r = (Uint8)(colorkey >> 16);
        g = (Uint8)(colorkey >> 8);
        b = (Uint8)colorkey;
    }
    return SDL_MapRGB(s->format, r, g, b);
}

bool clearPixel(const SDL_Surface* s, Uint32 pixel) {
    Uint32 amask = s->format->Amask;
    if (amask && (pixel & amask) == 0) return true;
    return (s->flags & SDL_SRCCOLORKEY) && (pixel & ~amask) == (s->format->colorkey & ~amask);
}

// Give s the key, with or without run-length acceleration. A picture whose
// own alpha already makes its top-left pixel invisible needs no automatic
// key: keying that colour would also hide the opaque pixels that share it.
static void applyKey(SDL_Surface* s, bool rle) {
    if (colorkey == AUTOMATIC_KEY && s->format->Amask && (topLeft(s) & s->format->Amask) == 0) return;
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | (rle ? SDL_RLEACCEL : 0), pictureKey(s));
}

void Image_colorkey(SDL_Surface* surface) {
    if (surface) applyKey(surface, true);
}

RawPixels::RawPixels(SDL_Surface* s) : s_(s) {
    if (!s) return;
    keyFlags_ = s->flags & SDL_SRCCOLORKEY;
    if (keyFlags_ && (s->flags & (SDL_RLEACCEL | SDL_RLEACCELOK))) keyFlags_ |= SDL_RLEACCEL;
    alphaFlags_ = s->flags & (SDL_SRCALPHA | SDL_RLEACCELOK);
    key_ = s->format->colorkey;
    alpha_ = s->format->alpha;
    if (keyFlags_) SDL_SetColorKey(s, 0, key_);
    if (alphaFlags_ & SDL_SRCALPHA) SDL_SetAlpha(s, 0, alpha_);
}

RawPixels::~RawPixels() {
    if (!s_) return;
    if (keyFlags_) SDL_SetColorKey(s_, keyFlags_, key_);
    if (alphaFlags_ & SDL_SRCALPHA) SDL_SetAlpha(s_, alphaFlags_, alpha_);
}

SDL_Surface* copySurface(SDL_Surface* s) {
    if (!s) return nullptr;
    SDL_Surface* c = SDL_ConvertSurface(s, s->format, s->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA | SDL_RLEACCELOK));
    if (!c) return nullptr;
    if (s->flags & SDL_SRCALPHA) SDL_SetAlpha(c, SDL_SRCALPHA, s->format->alpha);
    else SDL_SetAlpha(c, 0, s->format->alpha);
    return c;
}

// ---- reading and writing pictures ------------------------------------------

// A decoded picture larger than any screen is refused before conversion.
static const char* tooLarge(SDL_Surface* s) {
    static char text[96];
    if (sizeAllowed(s->w, s->h)) return nullptr;
    snprintf(text, sizeof text, "a %d x %d picture is too large", s->w, s->h);
    return text;
}

// The colour-keyed version of a converted picture: keyed, then converted
// again, with the keyed pixels turned fully transparent when alpha is kept.
static SDL_Surface* keyedVersion(SDL_Surface* first, bool keepAlpha) {
    applyKey(first, true);
    if (!keepAlpha) return SDL_DisplayFormat(first);
    if (!(first->flags & SDL_SRCCOLORKEY)) return SDL_DisplayFormatAlpha(first);
    SDL_SetAlpha(first, SDL_SRCALPHA, 0);
    return SDL_DisplayFormatAlpha(first);
}

SDL_Surface* Load_Image(const char* file, int transparent) {
    if (!decoderFor("Load_Image")) return nullptr;
    SDL_Surface* raw = image.IMG_Load(file);
    if (!raw) {
        eEngineError("Can't load image \n", "Can't load image %s: %s\n", file, IMG_GetError());
        return nullptr;
    }
    if (const char* why = tooLarge(raw)) {
        SDL_FreeSurface(raw);
        eEngineError("Can't load image \n", "Can't load image %s: %s\n", file, why);
        return nullptr;
    }
    bool keepAlpha = !SDLnoAlphaChannel;
    SDL_Surface* first = keepAlpha ? SDL_DisplayFormatAlpha(raw) : SDL_DisplayFormat(raw);
    SDL_FreeSurface(raw);
    SDL_Surface* out = first && transparent ? keyedVersion(first, keepAlpha) : first;
    if (out != first && first) SDL_FreeSurface(first);
    if (!out) eEngineError("Can't load image \n", "Can't load image %s: %s\n", file, SDL_GetError());
    return out;
}

// A picture decoded from memory, in the plain display format; fail(text) is
// called with the reason when it cannot be read.
static SDL_Surface* fromMemory(const void* data, long size, int transparent,
                               const std::function<void(const char*)>& fail) {
    if (!image.load()) {
        fail(image.library.failure());
        return nullptr;
    }
    SDL_RWops* rw = size > 0 && size <= INT32_MAX && data ? SDL_RWFromConstMem(data, (int)size) : nullptr;
    SDL_Surface* raw = rw ? image.IMG_Load_RW(rw, 1) : nullptr;
    if (!raw) {
        fail(rw ? IMG_GetError() : "no picture data");
        return nullptr;
    }
    if (const char* why = tooLarge(raw)) {
        SDL_FreeSurface(raw);
        fail(why);
        return nullptr;
    }
    SDL_Surface* first = SDL_DisplayFormat(raw);
    SDL_FreeSurface(raw);
    SDL_Surface* out = first && transparent ? keyedVersion(first, false) : first;
    if (out != first && first) SDL_FreeSurface(first);
    if (!out) fail(SDL_GetError());
    return out;
}

SDL_Surface* Load_zip_Image(const char* zip, const char* member, int transparent) {
    char* buf = nullptr;
    long length = 0;
    if (load_zipped_file(zip, member, &buf, &length) != 0) return nullptr;
    SDL_Surface* s = fromMemory(buf, length, transparent, [member](const char* why) {
        eEngineError("Can't load image \n", "\n Load_zip_Image: Can't load image %s: %s \n", member, why);
    });
    free(buf);
    return s;
}

SDL_Surface* Map_blob_Image(const void* blob, int size, int transparent) {
    return fromMemory(blob, size, transparent, [](const char* why) {
        eEngineError("Can't map image \n", "\n Map_zip_Image: Can't map image: %s \n", why);
    });
}

int Save_Image(const char* file, SDL_Surface* surface) {
    int status = -1;
    {
        // The file gets the pixels as they are, not blended by the alpha.
        RawPixels raw(surface);
        // Whole or not at all: a file cut short by a full disk is removed.
        bool whole = surface && writeWholeFile(file, [surface](FILE* f) {
            SDL_RWops* out = SDL_RWFromFP(f, 0);
            return out && SDL_SaveBMP_RW(surface, out, 1) == 0;
        });
        status = whole ? 0 : -1;
    }
    if (status != 0)
        return eEngineError("Can't save image \n", "Can't save image %s: %s\n", file,
                            surface ? SDL_GetError() : "no picture");
    return 0;
}

// ---- filling slots ---------------------------------------------------------

struct SlotMessages {
    const char* exceed;
    const char* exceedDetail;
};

// The slot to fill: n itself, or the lowest empty one for -1; -1 when none.
static int slotToFill(int n, const SlotMessages& m) {
    if (n == -1) return getfreeimage();
    if (n < 0) return -1;
    if (n >= NUM_IMAGES) return eEngineError(m.exceed, m.exceedDetail, n);
    return n;
}

// Store both versions in slot n, or leave it empty when either is missing.
static int fill(int n, SDL_Surface* plain, SDL_Surface* keyed) {
    if (!plain || !keyed) {
        if (plain) SDL_FreeSurface(plain);
        if (keyed) SDL_FreeSurface(keyed);
        return -1;
    }
    SDLimage[n] = plain;
    SDLimageCC[n] = keyed;
    SDL_hsx[n] = SDL_hsy[n] = 0;
    return n;
}

int loadimage(const char* file, int n) {
    n = slotToFill(n, {"DIZuvoduv error - loadImage: given slot exceed maximum slots number",
                       "DIZuvoduv error - loadImage: slot %d exceed maximum image slots number "});
    if (n < 0) return -1;
    if (!FileExists(file))
        return eEngineError("DIZuvoduv error - loadImage: file not found",
                            "DIZuvoduv error - loadImage: file '%s' not found ", file);
    if (!decoderFor("loadImage")) return -1;
    releaseImage(n);
    SDL_Surface* plain = Load_Image(file, 0);
    SDL_Surface* keyed = plain ? Load_Image(file, 1) : nullptr;
    // A file that cannot be decoded is a failure, not an empty success.
    return fill(n, plain, keyed);
}

int loadzipimage(const char* zip, const char* member, int n) {
    n = slotToFill(n, {"DIZuvoduv error - loadZipImage: specified slot exceed image slots maximum number",
                       "DIZuvoduv error - loadZipImage: slot %d exceed image slots maximum number "});
    if (n < 0) return -1;
    if (!FileExists(zip))
        return eEngineError("DIZuvoduv error - loadZipImage: zip file not found ",
                            "DIZuvoduv error - loadZipImage: zip file '%s' not found ", zip);
    if (!decoderFor("loadZipImage")) return -1;
    releaseImage(n);
    SDL_Surface* plain = Load_zip_Image(zip, member, 0);
    if (!plain)
        return eEngineError("DIZuvoduv error - loadZipImage: image not found inside specified zip file ",
                            "DIZuvoduv error - loadZipImage: '%s' not found in zip file '%s' \n", member, zip);
    return fill(n, plain, Load_zip_Image(zip, member, 1));
}

int mapblobimage(const void* blob, int size, int n) {
    n = slotToFill(n, {"DIZuvoduv error - mapblobimage: specified slot exceed image slots maximum number",
                       "DIZuvoduv error - mapblobimage: slot %d exceed image slots maximum number "});
    if (n < 0) return -1;
    if (!decoderFor("mapblobimage")) return -1;
    releaseImage(n);
    SDL_Surface* plain = Map_blob_Image(blob, size, 0);
    if (!plain) return eEngineError("DIZuvoduv error - mapblobimage", "DIZuvoduv error - mapblobimage");
    return fill(n, plain, Map_blob_Image(blob, size, 1));
}

int saveimage(const char* file, int n) {
    if (!imageFilled(n))
        return eEngineError("DIZuvoduv error - saveImage: specified image slot is empty ",
                            "DIZuvoduv error - saveImage: image slot %d is empty ", n);
    return Save_Image(file, SDLimage[n]) == 0 ? 0 : -1;
}

// ---- slot operations -------------------------------------------------------

// 0 = the near edge, 1 = the middle, 2 = the far edge, else pixels.
static int hotspotCoordinate(int v, int size) {
    switch (v) {
    case 0: return 0;
    case 1: return size / 2;
    case 2: return size;
    default: return v;
    }
}

int hotspot(int n, int x, int y) {
    if (!imageFilled(n))
        return eEngineError("DIZuvoduv error - hotSpot: specified image slot is empty ",
                            "DIZuvoduv error - hotSpot: image slot %d is empty ", n);
    SDL_hsx[n] = hotspotCoordinate(x, SDLimage[n]->w);
    SDL_hsy[n] = hotspotCoordinate(y, SDLimage[n]->h);
    return 0;
}

int setcolorkey(int col) {
    if (col == -1) {
        colorkey = AUTOMATIC_KEY;
        return 0;
    }
    SDL_Surface* d = SDL_GetVideoSurface();
    colorkey = d ? SDL_MapRGB(d->format, colorRed(col), colorGreen(col), colorBlue(col)) : (Uint32)col & 0xFFFFFF;
    return 0;
}

int imageexists(int n) {
    if (!validImage(n)) return -1;
    return imageFilled(n) ? 1 : 0;
}

int imagewidth(int n) {
    if (!validImage(n)) return -1;
    if (!imageFilled(n))
        return eEngineError("DIZuvoduv error - imageWidth: specified image slot is empty ",
                            "DIZuvoduv error - imageWidth: image slot %d is empty ", n);
    return SDLimage[n]->w;
}

int imageheight(int n) {
    if (!validImage(n)) return -1;
    if (!imageFilled(n))
        return eEngineError("DIZuvoduv error - imageHeight: specified image slot is empty ",
                            "DIZuvoduv error - imageHeight: image slot %d is empty", n);
    return SDLimage[n]->h;
}

int deleteimage(int n) {
    if (!validImage(n)) return -1;
    if (!SDLimage[n] && !SDLimageCC[n])
        return eEngineError("DIZuvoduv error - deleteImage: specified image slot is yet empty ",
                            "DIZuvoduv error - deleteImage: image slot %d is yet empty", n);
    releaseImage(n);
    return 0;
}

int copyimage(int s, int d) {
    if (!validImage(s) || !validImage(d)) return -1;
    if (!imageFilled(s))
        return eEngineError("DIZuvoduv error - copyImage: source image slot is empty ",
                            "DIZuvoduv error - copyImage: source image slot %d is empty ", s);
    if (s == d) return 0;
    // Copies in the pictures' own formats keep the alpha channel and with it
    // the transparency of the colour-keyed version.
    SDL_Surface* plain = copySurface(SDLimage[s]);
    SDL_Surface* keyed = plain ? copySurface(SDLimageCC[s]) : nullptr;
    if (!plain || !keyed) {
        if (plain) SDL_FreeSurface(plain);
        return -1;
    }
    releaseImage(d);
    SDLimage[d] = plain;
    SDLimageCC[d] = keyed;
    return 0;
}

int setalpha(int n, int a) {
    if (!validImage(n)) return -1;
    if (!imageFilled(n))
        return eEngineError("DIZuvoduv error - imageAlpha: specified image slot is empty ",
                            "DIZuvoduv error - imageAlpha: image slot %d is empty ", n);
    SDL_SetAlpha(SDLimage[n], SDL_SRCALPHA, (Uint8)(a & 0xFF));
    SDL_SetAlpha(SDLimageCC[n], SDL_SRCALPHA, (Uint8)(a & 0xFF));
    return 0;
}

// ---- transforms ------------------------------------------------------------

// Keep composites away while surfaces are replaced; false on a user stop.
static bool holdCompositor() {
    // Only a composite further up the call chain can be in progress: a short
    // bounded wait, then carry on.
    for (int waited = 0; vbl == -1 && waited < 1000; waited++)
        if (waitTime(1) == -1) return false;
    vbl = -1;
    return true;
}

static void releaseCompositor() { vbl = 0; }

struct TransformMessages {
    const char* empty;
    const char* emptyDetail;
    const char* failed;
    const char* failedDetail;
};

// Replace both versions of slot n with f of them; the colour-keyed one gets
// a fresh key.
static int transform(int n, const TransformMessages& m, const std::function<SDL_Surface*(SDL_Surface*)>& f) {
    if (!validImage(n)) return -1;
    if (!imageFilled(n)) return eEngineError(m.empty, m.emptyDetail, n);
    if (!holdCompositor()) return -1;
    SDL_Surface* plain = f(SDLimage[n]);
    SDL_Surface* keyed = plain ? f(SDLimageCC[n]) : nullptr;
    if (!plain || !keyed) {
        if (plain) SDL_FreeSurface(plain);
        releaseCompositor();
        return eEngineError(m.failed, m.failedDetail, SDL_GetError());
    }
    // The transform library leaves a clip rectangle taller than the surface;
    // the library's own fills would then write past the pixels.
    SDL_SetClipRect(plain, nullptr);
    SDL_SetClipRect(keyed, nullptr);
    Image_colorkey(keyed);
    releaseImage(n);
    SDLimage[n] = plain;
    SDLimageCC[n] = keyed;
    releaseCompositor();
    return 0;
}

// Whether a w x h result may be made; w and h are real-valued estimates.
static bool resultAllowed(double w, double h) {
    return std::isfinite(w) && std::isfinite(h) && w < SCREEN_SIDE_MAX && h < SCREEN_SIDE_MAX &&
           sizeAllowed(std::max(1, (int)std::ceil(w)), std::max(1, (int)std::ceil(h)));
}

static bool factorValid(double z) { return std::isfinite(z) && z != 0; }

int zoomimage(int n, double zoomx, double zoomy) {
    if (!transformsFor("zoomImage")) return -1;
    if (imageFilled(n)) {
        if (!factorValid(zoomx) || !factorValid(zoomy))
            return eEngineError("DIZuvoduv error - zoomImage: invalid zoom factor ",
                                "DIZuvoduv error - zoomImage: %g x %g is an invalid zoom factor ", zoomx, zoomy);
        if (!resultAllowed(SDLimage[n]->w * std::fabs(zoomx) + 1, SDLimage[n]->h * std::fabs(zoomy) + 1))
            return eEngineError("DIZuvoduv error - zoomImage: zoomed image too large ",
                                "DIZuvoduv error - zoomImage: zoom %g x %g of image %d is too large ", zoomx, zoomy,
                                n);
    }
    return transform(n,
                     {"DIZuvoduv error - zoomImage: specified image slot is empty ",
                      "DIZuvoduv error - zoomImage: image slot %d is empty",
                      "DIZuvoduv error - zoomImage: image not found ",
                      "DIZuvoduv error - zoomImage: image not found %s\n"},
                     [=](SDL_Surface* s) { return gfx.zoomSurface(s, zoomx, zoomy, SMOOTHING_OFF); });
}

// Checks of a rotation by angle with zoom; 0 when it may be done.
static int rotationChecks(int n, double angle, double zoom, const char* op) {
    if (!imageFilled(n)) return 0;
    char description[96];
    if (!std::isfinite(angle) || !factorValid(zoom)) {
        snprintf(description, sizeof description, "DIZuvoduv error - %s: invalid angle or zoom factor ", op);
        return eEngineError(description, "DIZuvoduv error - %s: angle %g with zoom %g is invalid ", op, angle, zoom);
    }
    double a = angle * M_PI / 180.0, c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a)), z = std::fabs(zoom);
    double w = SDLimage[n]->w, h = SDLimage[n]->h;
    if (!resultAllowed((c * w + s * h) * z + 4, (s * w + c * h) * z + 4)) {
        snprintf(description, sizeof description, "DIZuvoduv error - %s: rotated image too large ", op);
        return eEngineError(description, "DIZuvoduv error - %s: image %d with zoom %g is too large ", op, n, zoom);
    }
    return 0;
}

int rotateimage(int n, double angle) {
    if (!transformsFor("rotateImage")) return -1;
    if (rotationChecks(n, angle, 1.0, "rotateImage") == -1) return -1;
    return transform(n,
                     {"DIZuvoduv error - rotateImage: specified image slot is empty ",
                      "DIZuvoduv error - rotateImage: image slot %d is empty",
                      "DIZuvoduv error - rotateImage: image not found ",
                      "DIZuvoduv error - rotateImage: image not found %s\n"},
                     [=](SDL_Surface* s) { return gfx.rotozoomSurface(s, angle, 1.0, SMOOTHING_ON); });
}

int rotozoomimage(int n, double angle, double zoom) {
    if (!transformsFor("rotoZoomImage")) return -1;
    if (rotationChecks(n, angle, zoom, "rotoZoomImage") == -1) return -1;
    return transform(n,
                     {"DIZuvoduv error - rotoZoomImage: specified image slot is empty ",
                      "DIZuvoduv error - rotoZoomImage: image slot %d is empty",
                      "DIZuvoduv error - rotoZoomImage: image not found ",
                      "DIZuvoduv error - rotoZoomImage: image not found %s\n"},
                     [=](SDL_Surface* s) { return gfx.rotozoomSurface(s, angle, zoom, SMOOTHING_ON); });
}

// A turned copy of s in its own format, key and alpha: target (px, py) takes
// source (w - 1 - px or px, h - 1 - py or py).
static SDL_Surface* mirrored(SDL_Surface* s, bool flipx, bool flipy) {
    SDL_Surface* t = copySurface(s);
    const PixelOps* ops = pixelOps(s);
    if (!t || !ops || !t->pixels) return t;
    SurfaceLock lockS(s), lockT(t);
    for (int py = 0; py < s->h; py++)
        for (int px = 0; px < s->w; px++)
            ops->put(t, px, py, ops->get(s, flipx ? s->w - 1 - px : px, flipy ? s->h - 1 - py : py));
    return t;
}

int mirrorimage(int n, int x, int y) {
    if (!validImage(n)) return -1;
    if (!imageFilled(n))
        return eEngineError("DIZuvoduv error - mirrorImage: specified image slot is empty ",
                            "DIZuvoduv error - mirrorImage: image slot %d is empty", n);
    if (!holdCompositor()) return -1;
    SDL_Surface* plain = mirrored(SDLimage[n], x != 0, y != 0);
    SDL_Surface* keyed = plain ? mirrored(SDLimageCC[n], x != 0, y != 0) : nullptr;
    if (!plain || !keyed) {
        if (plain) SDL_FreeSurface(plain);
        releaseCompositor();
        return eEngineError("DIZuvoduv error - mirrorImage: image not created ",
                            "DIZuvoduv error - mirrorImage: image not created %s\n", SDL_GetError());
    }
    // The colour-keyed copy keeps its key: the same picture, turned.
    releaseImage(n);
    SDLimage[n] = plain;
    SDLimageCC[n] = keyed;
    releaseCompositor();
    return 0;
}
