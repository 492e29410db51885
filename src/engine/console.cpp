// The text console: bitmap glyphs in 9 x 13 cells, cursor, wrap, scrolling
// and the line editor.
#include "engine/console.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>

#include "engine/blit.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/font8x13.h"
#include "engine/graphics.h"
#include "engine/image.h"
#include "engine/screen.h"
#include "runtime/diagnostics.h"

int pen_color = 0xFFFFFF;
int paper_color = 0;
SDL_Surface* SDLfont_mono[255];

// Glyph surfaces are 10 pixels wide; a cell shows their left 8 columns.
static constexpr int GLYPH_W = 10;
static constexpr int GLYPH_SHOWN = 8;
static constexpr int TAB_BLANKS = 8;
static constexpr int CURSOR_FRAMES = 16;
static constexpr int UNDERLINE = '_';

// What the glyph surfaces were built for: pen() decides the colours (the
// paper of that moment is their transparent background), and they are made
// again whenever the screen written on has another pixel format.
struct GlyphSet {
    bool built = false;
    int pen = 0, paper = 0;
    Uint8 bpp = 0;
    Uint32 rmask = 0, gmask = 0, bmask = 0, amask = 0;
};
static GlyphSet glyphs, frames;
static int glyphPaper = 0;

// A stop seen by a composite inside the current console call.
static bool stopped = false;
// Rows scrolled per screen, so the line editor can follow its field.
static long long scrolled[NUM_SCREENS];

static bool sameFormat(const GlyphSet& g, const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    return g.built && g.bpp == f->BitsPerPixel && g.rmask == f->Rmask && g.gmask == f->Gmask &&
           g.bmask == f->Bmask && g.amask == f->Amask;
}

static void noteFormat(GlyphSet& g, const SDL_Surface* s) {
    const SDL_PixelFormat* f = s->format;
    g.built = true;
    g.bpp = f->BitsPerPixel;
    g.rmask = f->Rmask, g.gmask = f->Gmask, g.bmask = f->Bmask, g.amask = f->Amask;
}

static Uint32 mapColour(SDL_Surface* s, int c) {
    return SDL_MapRGB(s->format, (Uint8)colorRed(c), (Uint8)colorGreen(c), (Uint8)colorBlue(c));
}

// Paper is split by bits, as cls() does.
static Uint32 paperPixel(SDL_Surface* s) {
    return SDL_MapRGB(s->format, (paper_color >> 16) & 0xFF, (paper_color >> 8) & 0xFF, paper_color & 0xFF);
}

// One glyph in pixel ink on a background of pixel back that is its colour
// key, in the pixel format of `like` (its palette too, for 8-bit screens).
// The pixels are mapped by the caller from `like`: once for a whole set, as
// on an 8-bit screen each is a search of the palette.
static SDL_Surface* makeGlyph(int code, Uint32 ink, Uint32 back, SDL_Surface* like) {
    const SDL_PixelFormat* f = like->format;
    SDL_Surface* g = SDL_CreateRGBSurface(SDL_SWSURFACE, GLYPH_W, FONT_ROWS, f->BitsPerPixel, f->Rmask, f->Gmask,
                                          f->Bmask, f->Amask);
    if (!g) return nullptr;
    if (f->palette && g->format->palette) SDL_SetColors(g, f->palette->colors, 0, f->palette->ncolors);
    const PixelOps* ops = pixelOps(g);
    SDL_FillRect(g, nullptr, back);
    // Keyed on its own background, whatever key loaded pictures get.
    SDL_SetColorKey(g, SDL_SRCCOLORKEY, back);
    if (ops) {
        SurfaceLock lock(g);
        for (int r = 0; r < FONT_ROWS; r++)
            for (int k = 0; k < 8; k++)
                if (font8x13.rows[code][r] & (1u << k)) ops->put(g, k, r, ink);
    }
    return g;
}

static bool sameSet(const GlyphSet& a, const GlyphSet& b) {
    return a.built == b.built && a.pen == b.pen && a.paper == b.paper && a.bpp == b.bpp && a.rmask == b.rmask &&
           a.gmask == b.gmask && a.bmask == b.bmask && a.amask == b.amask;
}

// The glyph sets of the last few pens, newest first; the first is the one in
// SDLfont_mono when `inKept`. A program that switches between pen colours
// gets its sets back instead of having the font built again at every switch.
// Sets of palette formats are never kept: their pixels follow the palette of
// the moment they are made.
struct KeptGlyphs {
    GlyphSet made;
    SDL_Surface* glyph[FONT_GLYPHS];
};
static constexpr size_t KEPT_SETS = 8;
static std::deque<KeptGlyphs> kept;
static bool inKept = false;

static void buildGlyphs(SDL_Surface* like) {
    GlyphSet wanted;
    noteFormat(wanted, like);
    wanted.pen = pen_color;
    wanted.paper = glyphPaper;
    if (!inKept)
        for (SDL_Surface*& g : SDLfont_mono)
            if (g) SDL_FreeSurface(g), g = nullptr;
    inKept = false;
    bool keep = !like->format->palette;
    auto found = std::find_if(kept.begin(), kept.end(), [&](const KeptGlyphs& k) { return sameSet(k.made, wanted); });
    if (keep && found != kept.end()) {
        std::rotate(kept.begin(), found, found + 1);
        std::copy(kept.front().glyph, kept.front().glyph + FONT_GLYPHS, SDLfont_mono);
        inKept = true;
    } else {
        const Uint32 ink = mapColour(like, pen_color), back = mapColour(like, glyphPaper);
        for (int c = 0; c < FONT_GLYPHS; c++) SDLfont_mono[c] = makeGlyph(c, ink, back, like);
        keep = keep && std::all_of(SDLfont_mono, SDLfont_mono + FONT_GLYPHS, [](SDL_Surface* g) { return g; });
        if (keep) {
            kept.emplace_front();
            kept.front().made = wanted;
            std::copy(SDLfont_mono, SDLfont_mono + FONT_GLYPHS, kept.front().glyph);
            inKept = true;
            if (kept.size() > KEPT_SETS) {
                for (SDL_Surface* g : kept.back().glyph) SDL_FreeSurface(g);
                kept.pop_back();
            }
        }
    }
    glyphs = wanted;
}

static void glyphsFor(SDL_Surface* s) {
    if (!sameFormat(glyphs, s) || glyphs.pen != pen_color || glyphs.paper != glyphPaper) buildGlyphs(s);
}

// Cursor frames in the display's format: the underline from black to dark yellow.
static void buildFrames(SDL_Surface* like) {
    for (int i = 0; i < CURSOR_FRAMES; i++) {
        if (SDLcursore[i]) SDL_FreeSurface(SDLcursore[i]);
        SDLcursore[i] = makeGlyph(UNDERLINE, mapColour(like, rgb(15 * i, 15 * i, 0)), mapColour(like, paper_color), like);
    }
    noteFormat(frames, like);
}

static void framesFor(SDL_Surface* s) {
    bool missing = std::any_of(SDLcursore, SDLcursore + CURSOR_FRAMES, [](SDL_Surface* f) { return !f; });
    if (s && (missing || !sameFormat(frames, s))) buildFrames(s);
}

// ---- composites inside console calls -----------------------------------------

static void swap() {
    if (screenswap() == -1) stopped = true;
}

static void tick() {
    if (autotimer() == -1) stopped = true;
}

// The call's result: -1 when one of its composites or ticks was stopped.
static int outcome() {
    bool s = stopped;
    stopped = false;
    return s ? -1 : 0;
}

// ---- cells, scrolling ---------------------------------------------------------

static void fillClipped(SDL_Surface* s, int64_t x, int64_t y, int64_t w, int64_t h, Uint32 pixel) {
    int64_t x2 = std::min<int64_t>(x + w, s->w), y2 = std::min<int64_t>(y + h, s->h);
    x = std::max<int64_t>(x, 0), y = std::max<int64_t>(y, 0);
    if (x >= x2 || y >= y2) return;
    SDL_Rect r = {(Sint16)x, (Sint16)y, (Uint16)(x2 - x), (Uint16)(y2 - y)};
    SDL_FillRect(s, &r, pixel);
}

// Move the pixels of screen n up one text row and clear the bottom row. The
// pixels move as they are, so a transparent screen scrolls like any other.
static void scrollUp(int n) {
    SDL_Surface* s = SDLscreen[n];
    if (s->h > CELL_HEIGHT && s->pixels) {
        SurfaceLock lock(s);
        Uint8* p = (Uint8*)s->pixels;
        memmove(p, p + (size_t)CELL_HEIGHT * s->pitch, (size_t)(s->h - CELL_HEIGHT) * s->pitch);
    }
    fillClipped(s, 0, s->h - CELL_HEIGHT, s->w, CELL_HEIGHT, paperPixel(s));
    scrolled[n]++;
}

// Scroll screen n until its cursor row is on it. Scrolling more rows than
// the screen has leaves only paper, so that is done in one step.
static void scrollIn(int n) {
    SDL_Surface* s = SDLscreen[n];
    if (!s) return;
    int rows = s->h / CELL_HEIGHT;
    if (rows <= 0) {
        // No whole row fits: everything is written on the first.
        if (sty[n] > 0) sty[n] = 0;
        return;
    }
    if (sty[n] < rows) return;
    long long excess = (long long)sty[n] - (rows - 1);
    if (excess >= rows) {
        swap();
        fillClipped(s, 0, 0, s->w, s->h, paperPixel(s));
        scrolled[n] += excess;
        sty[n] = rows - 1;
        swap();
        return;
    }
    while (sty[n] >= rows) {
        swap();
        scrollUp(n);
        sty[n]--;
        swap();
    }
}

// ---- font and cursor ------------------------------------------------------------

int pen(int col) {
    if (col == -1) return pen_color;
    pen_color = col;
    glyphPaper = paper_color;
    if (SDLdisplay) glyphsFor(SDLdisplay);
    return 0;
}

int paper(int col) {
    if (col == -1) return paper_color;
    paper_color = col;
    return 0;
}

int createfont() {
    paper_color = 0;
    pen(rgb(255, 255, 255));
    stx[c_screen] = sty[c_screen] = 0;
    return 0;
}

int createcursor() {
    SDL_Surface* like = SDLdisplay ? SDLdisplay : SDLscreen[c_screen];
    if (like) buildFrames(like);
    return 0;
}

// ---- writing ----------------------------------------------------------------------

static void putChar(int n) {
    int sc = c_screen;
    SDL_Surface* s = SDLscreen[sc];
    if (!s) return;
    if (n == 13) {
        stx[sc] = 0;
        if (sty[sc] < INT_MAX) sty[sc]++;
    } else {
        int64_t x = (int64_t)CELL_WIDTH * stx[sc], y = (int64_t)CELL_HEIGHT * sty[sc];
        fillClipped(s, x, y, CELL_WIDTH, CELL_HEIGHT, paperPixel(s));
        if (n >= 0 && n < FONT_GLYPHS) {
            glyphsFor(s);
            blitClip(SDLfont_mono[n], 0, 0, GLYPH_SHOWN, FONT_ROWS, s, x, y);
        }
        int cols = s->w / CELL_WIDTH;
        if (stx[sc] < INT_MAX) stx[sc]++;
        if (stx[sc] >= cols) {
            stx[sc] = 0;
            if (sty[sc] < INT_MAX) sty[sc]++;
        }
    }
    scrollIn(sc);
}

int put_char(int n) {
    putChar(n);
    return outcome();
}

// Put the cursor of screen n back on after writing: requested again, or
// kept where a composite has not yet taken it down.
static void requestCursor(int n) {
    if (cursore_state[n] == 0) {
        cursore_state[n] = 1;
        cursore_anim[n] = 0;
    } else if (cursore_state[n] > 2) {
        cursore_state[n] = SDLcursore_preserve[n] ? 2 : 1;
    }
    framesFor(SDLscreen[n]);
}

static void hideCursor(int n) {
    if (cursore_state[n] == 2) {
        cursore_state[n] = 3;
        cursore_anim[n] = 0;
    } else if (cursore_state[n] == 1) {
        cursore_state[n] = 0;  // never prepared: nothing to take down
    }
}

static void writeText(const char* testo, bool newline) {
    int sc = c_screen;
    int state = cursore_state[sc];
    bool cursorOn = state == 1 || state == 2;
    if (state == 2) {
        hideCursor(sc);
        swap();
        tick();
    } else if (state == 1) {
        swap();
        tick();
    }
    for (const unsigned char* p = (const unsigned char*)(testo ? testo : ""); *p; p++) {
        if (*p == '\t')
            for (int i = 0; i < TAB_BLANKS; i++) putChar(' ');
        else
            putChar(*p);
    }
    if (newline) putChar(13);
    if (cursorOn) {
        requestCursor(sc);
        swap();
        tick();
    }
    tick();
}

int fprints(const char* testo) {
    writeText(testo, false);
    return outcome();
}

int prints(const char* testo) {
    writeText(testo, true);
    return outcome();
}

static void moveTo(int x, int y) {
    int sc = c_screen;
    int64_t col = x, row = y;
    if (SDL_Surface* s = SDLscreen[sc]) {
        int cols = s->w / CELL_WIDTH;
        if (cols > 0 && col >= cols) {
            row += col / cols;
            col %= cols;
        }
    }
    stx[sc] = (int)col;
    sty[sc] = (int)std::min<int64_t>(row, INT_MAX);
    scrollIn(sc);
    tick();
}

int locate(int x, int y) {
    moveTo(x, y);
    return outcome();
}

int atx() { return stx[c_screen]; }
int aty() { return sty[c_screen]; }

int curson() {
    requestCursor(c_screen);
    swap();
    tick();
    return outcome();
}

int cursoff() {
    hideCursor(c_screen);
    swap();
    tick();
    return outcome();
}

// ---- the line editor -----------------------------------------------------------------

bool keyboardAbsent() {
    char name[32] = "";
    return SDL_VideoDriverName(name, sizeof name) && strcmp(name, "dummy") == 0;
}

namespace {

// The edited field: its first cell, which moves up when the screen scrolls.
struct Field {
    int x, y;
    int64_t at(int64_t k) const { return (int64_t)x + k; }
};

// Run f (console output on the current screen) and move the field up by
// the rows it scrolled.
template <typename F>
void following(Field& f, F&& draw) {
    long long before = scrolled[c_screen];
    draw();
    long long up = scrolled[c_screen] - before;
    f.y = (int)std::max<long long>((long long)f.y - up, INT_MIN);
}

int clampInt(int64_t v) { return (int)std::clamp<int64_t>(v, INT_MIN, INT_MAX); }

// Draw the visible part of the text at the field; with `erase`, a blank
// after it takes away a character that was removed.
void drawWindow(Field& f, const std::string& text, int pdisp, int displen, bool erase) {
    following(f, [&] {
        moveTo(f.x, f.y);
        std::string shown = text.substr((size_t)pdisp, (size_t)displen);
        for (unsigned char c : shown) putChar(c);
        if (erase && (int)shown.size() < displen) putChar(' ');
    });
}

// The cursor at the k-th cell of the field, wrapping like the text does.
void placeCursor(Field& f, int k) {
    following(f, [&] { moveTo(clampInt(f.at(k)), f.y); });
}

// Key presses while the editor runs, in the order they were made. The
// held-key register keeps only the latest press, so quick or overlapping
// typing would lose characters; a filter sees every press as it is queued
// and leaves it in the queue for the event pump as before.
constexpr size_t PRESSES_MAX = 256;
std::deque<SDL_keysym> presses;
SDL_EventFilter outerFilter = nullptr;
int recorders = 0;

int SDLCALL recordPress(const SDL_Event* e) {
    if (e->type == SDL_KEYDOWN && presses.size() < PRESSES_MAX) presses.push_back(e->key.keysym);
    return outerFilter ? outerFilter(e) : 1;
}

// Records while it lives; an editor opened inside another shares the record.
class PressRecorder {
public:
    PressRecorder() {
        if (recorders++ > 0) return;
        presses.clear();
        outerFilter = SDL_GetEventFilter();
        SDL_SetEventFilter(recordPress);
    }
    ~PressRecorder() {
        if (--recorders > 0) return;
        SDL_SetEventFilter(outerFilter);
        presses.clear();
    }
    PressRecorder(const PressRecorder&) = delete;
    PressRecorder& operator=(const PressRecorder&) = delete;
};

// Wait until the key is up, then forget the presses its auto-repeat made
// meanwhile, so a held key acts once; false on a stop.
bool released(SDLKey sym) {
    for (;;) {
        if (stopkey() == -1) return false;
        int k = key(sym);
        if (k == -1) return false;
        if (k == 0) break;
        SDL_Delay(5);
    }
    std::erase_if(presses, [sym](const SDL_keysym& k) { return k.sym == sym; });
    return true;
}

enum Change { NONE, MOVED, INSERTED, REMOVED, ENTER, STOP };

// One key from the user: its effect on the text and the edit position.
Change nextKey(Field& f, std::string& text, int& p, int pdisp) {
    for (;;) {
        placeCursor(f, p - pdisp);
        if (stopkey() == -1 || autotimer() == -1) return STOP;
        if (presses.empty()) {
            SDL_Delay(5);
            continue;
        }
        SDL_keysym k = presses.front();
        presses.pop_front();
        switch (k.sym) {
        case SDLK_LEFT:
            if (p > 0) p--;
            return released(k.sym) ? MOVED : STOP;
        case SDLK_RIGHT:
            if (p < (int)text.size()) p++;
            return released(k.sym) ? MOVED : STOP;
        case SDLK_DELETE:
            if (p < (int)text.size()) text.erase((size_t)p, 1);
            return released(k.sym) ? REMOVED : STOP;
        case SDLK_HOME: p = 0; return MOVED;
        case SDLK_END: p = (int)text.size(); return MOVED;
        case SDLK_KP_ENTER: return ENTER;
        default: break;
        }
        int c = k.unicode;
        if (c == 13) return ENTER;
        if (c == 8) {
            if (p == 0) return NONE;
            text.erase((size_t)--p, 1);
            return REMOVED;
        }
        if (c == 127) {
            if (p < (int)text.size()) text.erase((size_t)p, 1);
            return REMOVED;
        }
        // The console shows Latin-1: other characters cannot be written.
        if (c > 0 && c < 256) {
            if ((int)text.size() >= EDIT_MAX) return NONE;
            text.insert((size_t)p++, 1, (char)c);
            return INSERTED;
        }
    }
}

// The editor itself; -1 on a stop.
int edit(std::string& instring, int x, int y, int displen) {
    std::string text = instring.substr(0, EDIT_MAX);
    displen = std::max(displen, 1);
    int p = (int)text.size();
    int pdisp = (int)text.size() <= displen ? 0 : (int)text.size() - displen;
    Field f{x, y};
    drawWindow(f, text, pdisp, displen, false);
    // Nobody can type on a display without a keyboard: the text stays as it is.
    if (keyboardAbsent()) {
        instring = text;
        return 0;
    }
    PressRecorder recorder;
    eAboutToBlock();
    for (;;) {
        Change change = nextKey(f, text, p, pdisp);
        if (change == STOP) return -1;
        if (change == ENTER) break;
        if (change == NONE) continue;
        if (p - pdisp > displen) pdisp = p - displen;
        if (p - pdisp < 0) pdisp = p;
        drawWindow(f, text, pdisp, displen, change != INSERTED);
        swap();
    }
    instring = text;
    return 0;
}

}  // namespace

int _input(std::string& instring, int x, int y, int displen) {
    int status = edit(instring, x, y, displen);
    return outcome() == -1 ? -1 : status;
}

int inputS(const char* request, std::string& defs) {
    int sc = c_screen;
    int refresh = autoback(-1);
    autoback(25);
    scrollIn(sc);
    writeText(request, false);
    bool shown = cursore_state[sc] == 1 || cursore_state[sc] == 2;
    if (!shown) {
        requestCursor(sc);
        swap();
        tick();
    }
    int status = stopped ? -1 : edit(defs, stx[sc], sty[sc], 255);
    putChar(13);
    if (!shown) {
        hideCursor(sc);
        swap();
        tick();
    }
    autoback(refresh);
    tick();
    return outcome() == -1 ? -1 : status;
}

int zoneinputs(int x, int y, int l, std::string& defs) {
    int sc = c_screen;
    int status;
    if (cursore_state[sc] == 2) {
        status = edit(defs, x, y, l);
        putChar(13);
    } else {
        moveTo(x, y);
        requestCursor(sc);
        swap();
        tick();
        status = edit(defs, x, y, l);
        putChar(13);
        hideCursor(sc);
        swap();
        tick();
    }
    tick();
    return outcome() == -1 ? -1 : status;
}
