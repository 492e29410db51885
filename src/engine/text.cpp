// TrueType text through SDL_ttf.
#include "engine/text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/blit.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/events.h"
#include "engine/graphics.h"
#include "engine/image.h"
#include "engine/screen.h"
#include "runtime/diagnostics.h"
#include "runtime/library.h"

// Texts longer than this are not measured: no font could fit them on a surface.
static constexpr size_t TEXT_LENGTH_MAX = 65536;

std::string cleanUtf8(const char* s) {
    static const char REPLACEMENT[] = "\xEF\xBF\xBD";
    static const unsigned LOWEST[] = {0, 0x80, 0x800, 0x10000};
    std::string out;
    const unsigned char* p = (const unsigned char*)(s ? s : "");
    while (*p) {
        unsigned c = *p;
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) {
            out += REPLACEMENT;
            p++;
            continue;
        }
        unsigned code = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        // Bytes of the sequence that are well formed (the terminator never is).
        int length = 1;
        while (length <= extra && (p[length] & 0xC0) == 0x80) code = (code << 6) | (p[length++] & 0x3F);
        bool whole = length == extra + 1;
        if (whole && code >= LOWEST[extra] && !(code >= 0xD800 && code <= 0xDFFF) && code <= 0xFFFF)
            out.append((const char*)p, (size_t)length);
        else
            out += REPLACEMENT;
        p += length;
    }
    return out;
}

// The last font opened, kept open while the file, its contents and the size stay.
struct OpenFont {
    TTF_Font* font = nullptr;
    std::string path;
    int size = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t bytes = 0;
    time_t mtime = 0;
};
static OpenFont opened;

// SDL_ttf, loaded and started by the first text drawn.
#define KORVO_TTF_FUNCTIONS(F)                                                                          \
    F(TTF_Init) F(TTF_WasInit) F(TTF_Quit) F(TTF_OpenFont) F(TTF_CloseFont) F(TTF_SizeUTF8)           \
    F(TTF_RenderUTF8_Shaded) F(TTF_RenderUTF8_Blended)
KORVO_LIBRARY(TtfLibrary, "libSDL_ttf-2.0.so.0", KORVO_TTF_FUNCTIONS)
static TtfLibrary ttf;

// The first text use starts the library, as engine start-up once did
// (with its warning when it cannot); false with why when it is not running.
static bool textStarted(std::string& why) {
    static bool tried = false;
    if (!ttf.load()) {
        why = std::string("can't load library ") + ttf.library.soname() + ": " + ttf.library.failure();
        return false;
    }
    if (!tried) {
        tried = true;
        if (ttf.TTF_Init() < 0)
            fprintf(stderr, "Warning: Can't initialize true type %s errror: %s\n", fontPath, TTF_GetError());
    }
    if (!ttf.TTF_WasInit()) {
        opened.font = nullptr;  // the library has gone, and its fonts with it
        why = "the TrueType library is not started";
        return false;
    }
    return true;
}

void stoptext() {
    if (ttf.library.usable() && ttf.TTF_WasInit()) ttf.TTF_Quit();
}

static TTF_Font* openFont(int size, std::string& why) {
    if (!textStarted(why)) return nullptr;
    const char* path = fontPath ? fontPath : "";
    // The file's identity, size and time tell a replaced font without
    // opening it on every call.
    struct stat st = {};
    if (stat(path, &st) != 0) {
        why = strerror(errno);
        return nullptr;
    }
    if (size < 1 || size > TEXT_SIZE_MAX) {
        why = "point size " + std::to_string(size) + " out of range";
        return nullptr;
    }
    if (opened.font && opened.path == path && opened.size == size && opened.dev == st.st_dev &&
        opened.ino == st.st_ino && opened.bytes == st.st_size && opened.mtime == st.st_mtime)
        return opened.font;
    // Opened by hand first so that an unreadable file is told as the system tells it.
    FILE* f = fopen(path, "rb");
    if (!f) {
        why = strerror(errno);
        return nullptr;
    }
    fclose(f);
    TTF_Font* font = ttf.TTF_OpenFont(path, size);
    if (!font) {
        why = TTF_GetError();
        return nullptr;
    }
    if (opened.font) ttf.TTF_CloseFont(opened.font);
    opened = OpenFont{font, path, size, st.st_dev, st.st_ino, st.st_size, st.st_mtime};
    return font;
}

// Render t: shaded on the paper colour (option 1) or blended, in the ink.
// The size is checked first, so no surface beyond what the library can
// address is ever asked for.
static SDL_Surface* render(TTF_Font* font, const std::string& t, int option, std::string& why) {
    int w = 0, h = 0;
    if (t.size() > TEXT_LENGTH_MAX || ttf.TTF_SizeUTF8(font, t.c_str(), &w, &h) < 0 || !sizeAllowed(w, h)) {
        why = "text of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large";
        return nullptr;
    }
    SDL_Surface* r;
    if (option == 1) {
        SDL_Color back = {(Uint8)colorRed(paper_color), (Uint8)colorGreen(paper_color), (Uint8)colorBlue(paper_color), 0};
        r = ttf.TTF_RenderUTF8_Shaded(font, t.c_str(), SDLcol, back);
    } else {
        r = ttf.TTF_RenderUTF8_Blended(font, t.c_str(), SDLcol);
    }
    if (!r) why = TTF_GetError();
    return r;
}

static int tickResult() { return autotimer() == -1 ? -1 : 0; }

int text(int x, int y, int s, const char* testo, int option) {
    std::string why;
    TTF_Font* font = openFont(s, why);
    if (!font)
        return eEngineError("DIZuvoduv: Warning Can't open true type font ",
                            "DIZuvoduv: Warning Can't open true type font.  %s\n", why.c_str());
    SDL_Surface* screen = SDLscreen[c_screen];
    if (!screen)
        return eEngineError("DIZuvoduv error - text: no screen to draw on ",
                            "DIZuvoduv error - text: screen %d has no surface to draw on ", c_screen);
    std::string t = cleanUtf8(testo);
    if (t.empty()) return tickResult();
    SDL_Surface* r = render(font, t, option, why);
    if (!r) return eEngineError("DIZuvoduv error - render failed", "DIZuvoduv error - RenderFailed:  %s\n", why.c_str());
    blitClip(r, 0, 0, r->w, r->h, screen, x, y);
    SDL_FreeSurface(r);
    return tickResult();
}

int textrender(const char* testo, int s, int n, int option) {
    std::string t = cleanUtf8(testo);
    // One blank; appended, as g++ 12 warns of a false overlap when a literal is assigned here.
    if (t.empty()) t.push_back(' ');
    if (n == -1) n = getfreeimage();
    if (!validImage(n))
        return eEngineError("DIZuvoduv error - textRender: image number exceed maximum image bank number ",
                            "DIZuvoduv error - textRender: image %d exceed maximum image bank number", n);
    std::string why;
    TTF_Font* font = openFont(s, why);
    if (!font)
        return eEngineError("DIZuvoduv error - textRender: Can't open true type font. Please verify installation ",
                            "DIZuvoduv error - textRender: Can't open true type font. Please verify installation %s\n",
                            why.c_str());
    SDL_Surface* plain = render(font, t, option, why);
    SDL_Surface* keyed = plain ? render(font, t, option, why) : nullptr;
    if (!keyed) {
        if (plain) SDL_FreeSurface(plain);
        return eEngineError("DIZuvoduv error - render failed", "DIZuvoduv error - RenderFailed:  %s\n", why.c_str());
    }
    // The slot's old picture goes only once the new one exists; its hot spot stays.
    if (SDLimage[n] || SDLimageCC[n]) deleteimage(n);
    SDLimage[n] = plain;
    SDLimageCC[n] = keyed;
    return tickResult() == -1 ? -1 : n;
}

int setfont(const char* path) {
    FILE* f = fopen(path ? path : "", "rb");
    if (!f)
        return eEngineError("DIZuvoduv error: file not found ", "DIZuvoduv error: file not found.  %s\n",
                            strerror(errno));
    fclose(f);
    char* copy = eCopyString(path);
    free(fontPath);
    fontPath = copy;
    return 0;
}

const char* getfont() { return fontPath ? fontPath : ""; }
