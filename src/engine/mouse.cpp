// Mouse position and buttons, the rectangle test, placement, showing and
// hiding, and the software pointer shapes.
#include "engine/mouse.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/events.h"
#include "engine/graphics.h"
#include "engine/hooks.h"
#include "engine/image.h"
#include "engine/screen.h"
#include "engine/sprite.h"

// Reads the pointer and its buttons, translates positions into screen coordinates, and switches
// between the system pointer and shapes drawn into image slot 0. Queries run the engine's tick
// through autotimer and give -1 when it reports -1. The shapes are stroke tables that changemouse
// replays through buildShape, which lends the picture to the ordinary drawing routines as the
// current screen. mousestate, set by mouseshow and mousehide, decides whether changemouse draws a
// shape or only records its number.
int mousepointer = 0;
int mousestate = 0;

static int tickResult() { return autotimer() == -1 ? -1 : 0; }

// The position is read before the tick, so the result is where the pointer stood on entry.
int xmouse() {
    int x = 0;
    SDL_GetMouseState(&x, nullptr);
    return autotimer() == -1 ? -1 : x;
}

int ymouse() {
    int y = 0;
    SDL_GetMouseState(nullptr, &y);
    return autotimer() == -1 ? -1 : y;
}

// Display position p seen in a screen scrolled by off whose viewport starts
// at corner, kept within int.
static int inScreen(int p, int off, Sint16 corner) {
    // For example, display position 100 with scroll 20 and viewport corner 30 gives 90. The 64-bit
    // sum cannot overflow before the clamp.
    int64_t v = (int64_t)p + off - corner;
    return (int)std::clamp<int64_t>(v, INT_MIN, INT_MAX);
}

// The first text leaves the number out, the second carries it; op names the calling command in
// both.
static int screenNumberError(const char* op, int n) {
    char description[96];
    snprintf(description, sizeof description, "DIZuvoduv error - %s: invalid screen number ", op);
    return eEngineError(description, "DIZuvoduv error - %s: %d is an invalid screen number ", op, n);
}

int xmousescreen(int n) {
    if (n < 0 || n >= NUM_SCREENS) return screenNumberError("xMouseScreen", n);
    int x = 0;
    SDL_GetMouseState(&x, nullptr);
    if (autotimer() == -1) return -1;
    // Scroll offset and viewport corner are taken after the tick, the pointer position before it.
    return inScreen(x, SDLoffx[n], SDLscreen_rect[n].x);
}

int ymousescreen(int n) {
    if (n < 0 || n >= NUM_SCREENS) return screenNumberError("yMouseScreen", n);
    int y = 0;
    SDL_GetMouseState(nullptr, &y);
    if (autotimer() == -1) return -1;
    return inScreen(y, SDLoffy[n], SDLscreen_rect[n].y);
}

// SDL_BUTTON(b) is bit b-1, so mask 6 (middle and right) gives 2: the loop stops at the lowest
// number.
int mouseButtonNumber(Uint8 mask) {
    for (int b = 1; b <= 5; b++)
        if (mask & SDL_BUTTON(b)) return b;
    return 0;
}

// Unlike the position queries, this ticks first and then reads the buttons.
int bmouse() {
    if (autotimer() == -1) return -1;
    return mouseButtonNumber(SDL_GetMouseState(nullptr, nullptr));
}

// Runs no tick, unlike the functions around it.
int locatemouse(int x, int y) {
    SDL_WarpMouse((Uint16)x, (Uint16)y);
    return 0;
}

int mouseshow() {
    SDL_ShowCursor(SDL_ENABLE);
    mousestate = 1;
    return tickResult();
}

int mousehide() {
    SDL_ShowCursor(SDL_DISABLE);
    mousestate = 0;
    return tickResult();
}

// Tests against the current screen's coordinates. With x 10 and w 5 the pointer must be at 11 to
// 14, so a width or height of 1 or less never matches. A full test runs five ticks, one here and
// one in each read.
int mousezone(int x, int y, int w, int h) {
    if (autotimer() == -1) return -1;
    // Strict on every side; each coordinate is read anew for its comparison.
    if (!(x < xmousescreen(c_screen))) return 0;
    // Widened so that a large x plus w cannot overflow int.
    if (!((int64_t)x + w > xmousescreen(c_screen))) return 0;
    if (!(y < ymousescreen(c_screen))) return 0;
    if (!((int64_t)y + h > ymousescreen(c_screen))) return 0;
    return 1;
}

// ---- software pointer shapes ----------------------------------------------

namespace {

enum class Pen { Ink, Line, Dot, Bar, Paint };

// An Ink stroke holds for the strokes after it until the next Ink. Dot and Paint use only a and b.
struct Stroke {
    Pen pen;
    int a, b, c, d;  // ink: a is the colour number
};

struct Shape {
    const Stroke* strokes;
    int count;
    int hotx, hoty;
};

constexpr int ORANGE = 0xEEAA00, BROWN = 0xCC6600, SAND = 0xEECC88;

// Order matters: the outline and the diagonal are drawn before the two Paint strokes, which start
// on opposite sides of the diagonal at (4,1) and (1,4).
const Stroke ARROW[] = {
    {Pen::Ink, ORANGE, 0, 0, 0},  {Pen::Line, 0, 0, 7, 0},     {Pen::Line, 0, 0, 0, 6},
    {Pen::Line, 8, 1, 8, 2},      {Pen::Line, 1, 7, 2, 7},     {Pen::Line, 3, 6, 9, 12},
    {Pen::Line, 7, 3, 13, 9},     {Pen::Line, 13, 10, 11, 12}, {Pen::Dot, 10, 12, 0, 0},
    {Pen::Ink, BROWN, 0, 0, 0},   {Pen::Line, 1, 1, 11, 11},   {Pen::Paint, 4, 1, 0, 0},
    {Pen::Ink, SAND, 0, 0, 0},    {Pen::Paint, 1, 4, 0, 0},
};

// No stroke touches (7,7), the hot spot, so the centre stays see-through.
const Stroke CROSSHAIR[] = {
    {Pen::Ink, SAND, 0, 0, 0},   {Pen::Line, 7, 0, 7, 3},   {Pen::Line, 7, 11, 7, 14},
    {Pen::Line, 0, 7, 3, 7},     {Pen::Line, 11, 7, 14, 7}, {Pen::Ink, BROWN, 0, 0, 0},
    {Pen::Dot, 7, 1, 0, 0},      {Pen::Dot, 7, 3, 0, 0},    {Pen::Dot, 7, 11, 0, 0},
    {Pen::Dot, 7, 13, 0, 0},     {Pen::Dot, 1, 7, 0, 0},    {Pen::Dot, 3, 7, 0, 0},
    {Pen::Dot, 11, 7, 0, 0},     {Pen::Dot, 13, 7, 0, 0},   {Pen::Ink, ORANGE, 0, 0, 0},
    {Pen::Dot, 6, 6, 0, 0},      {Pen::Dot, 6, 8, 0, 0},    {Pen::Dot, 8, 6, 0, 0},
    {Pen::Dot, 8, 8, 0, 0},
};

const Stroke CLOCK[] = {
    {Pen::Ink, BROWN, 0, 0, 0},  {Pen::Bar, 0, 2, 1, 14},   {Pen::Bar, 13, 2, 14, 14},
    {Pen::Bar, 1, 1, 4, 7},      {Pen::Bar, 10, 1, 13, 7},  {Pen::Bar, 3, 0, 11, 6},
    {Pen::Ink, ORANGE, 0, 0, 0}, {Pen::Bar, 3, 2, 11, 4},   {Pen::Bar, 4, 1, 10, 5},
    {Pen::Bar, 5, 0, 9, 6},      {Pen::Line, 5, 11, 7, 6},  {Pen::Ink, SAND, 0, 0, 0},
    {Pen::Bar, 4, 2, 10, 4},     {Pen::Bar, 5, 1, 9, 5},    {Pen::Bar, 3, 12, 5, 13},
    {Pen::Line, 0, 15, 14, 15},  {Pen::Ink, BROWN, 0, 0, 0}, {Pen::Line, 7, 1, 7, 3},
    {Pen::Line, 8, 3, 9, 4},
};

// Indexed by pointer number minus 1, so the order must match the numbers changemouse accepts.
const Shape SHAPES[3] = {
    {ARROW, (int)std::size(ARROW), 1, 1},
    {CROSSHAIR, (int)std::size(CROSSHAIR), 7, 7},
    {CLOCK, (int)std::size(CLOCK), 7, 7},
};

// A picture in the display's own format, or null without a display.
SDL_Surface* newShapeSurface() {
    if (!SDLdisplay) return nullptr;
    const SDL_PixelFormat* f = SDLdisplay->format;
    SDL_Surface* made = SDL_CreateRGBSurface(SDL_SWSURFACE, MOUSE_SHAPE_SIZE, MOUSE_SHAPE_SIZE, f->BitsPerPixel,
                                             f->Rmask, f->Gmask, f->Bmask, f->Amask);
    // The conversion makes a second surface, so the first is freed whether or not it succeeded.
    SDL_Surface* s = made ? SDL_DisplayFormat(made) : nullptr;
    if (made) SDL_FreeSurface(made);
    return s;
}

// Draw a shape with the ordinary drawing routines into a new colour-keyed
// picture of slot 0. The caller has switched automatic refresh off, so no
// composite sees the picture standing in for the current screen.
int buildShape(const Shape& shape) {
    SDL_Surface* s = newShapeSurface();
    if (!s)
        return eEngineError("DIZuvoduv error - changeMouse: Internal error. CreateRGBSurface failed ",
                            "DIZuvoduv error - changeMouse: Internal error. CreateRGBSurface failed: %s ",
                            SDLdisplay ? SDL_GetError() : "no display");
    // The old picture goes only once the new one exists, so a failure leaves slot 0 as it was.
    if (SDLimageCC[0]) SDL_FreeSurface(SDLimageCC[0]);
    SDLimageCC[0] = s;

    const SDL_Color oldInk = SDLcol;
    SDL_Surface* const own = SDLscreen[c_screen];
    // A fade step of the current screen must not run on the picture either.
    const Uint32 fade = fadedelay[c_screen];
    fadedelay[c_screen] = 0;
    // From here until own is put back, drawing calls land on the picture; nothing between may
    // leave early or change c_screen.
    SDLscreen[c_screen] = s;
    // Pixels no stroke covers stay 0, matching the colour key of 0 that changemouse sets for the
    // build.
    SDL_FillRect(s, nullptr, 0);
    for (int i = 0; i < shape.count; i++) {
        const Stroke& k = shape.strokes[i];
        switch (k.pen) {
        case Pen::Ink: ink(k.a); break;
        case Pen::Line: line(k.a, k.b, k.c, k.d); break;
        case Pen::Dot: dot(k.a, k.b); break;
        case Pen::Bar: bar(k.a, k.b, k.c, k.d); break;
        case Pen::Paint: paint(k.a, k.b); break;
        }
    }
    SDL_hsx[0] = shape.hotx;
    SDL_hsy[0] = shape.hoty;
    SDLscreen[c_screen] = own;
    fadedelay[c_screen] = fade;
    Image_colorkey(s);
    // The Ink strokes changed the global drawing colour, so the caller's colour is put back.
    SDLcol = oldInk;
    return 0;
}

}  // namespace

// Passing -1 only returns the current number, without a tick. 1 to 3 choose a shape, and any other
// number, such as 7, the system pointer. The changed globals are restored on failure too.
int changemouse(int n) {
    if (n == -1) return mousepointer;
    // The refresh period must be asked for before autoback(0) below replaces it.
    const int oldAutoback = autoback(-1);
    const Uint32 oldKey = colorkey;
    colorkey = 0;
    autoback(0);

    int status = 0;
    if (n >= 1 && n <= 3) {
        SDL_ShowCursor(SDL_DISABLE);
        // While the pointer is hidden nothing is drawn, so status stays 0 and the number is still
        // recorded.
        if (mousestate == 1) status = buildShape(SHAPES[n - 1]);
        if (status == 0) mousepointer = n;
        // Without the new shape the pointer stays as it was.
        else if (mousepointer == 0) SDL_ShowCursor(SDL_ENABLE);
    } else {
        if (mousestate == 1) {
            int y = ymouse();
            int x = xmouse();
            locatemouse(x, y);
            // Sprite 0 carries the software shape; it is removed before the system pointer appears
            // so that the two do not show together.
            deletesprite(0);
            SDL_ShowCursor(SDL_ENABLE);
            mousestate = 1;
            autotimer();
        } else {
            SDL_ShowCursor(SDL_DISABLE);
            mousestate = 0;
            autotimer();
            deletesprite(0);
        }
        mousepointer = 0;
    }

    colorkey = oldKey;
    // -1 would only ask for the period, so it is put back as it is.
    if (oldAutoback == -1) SDLautoback = -1;
    else autoback(oldAutoback);
    // A failed tick takes precedence over the build's status.
    if (autotimer() == -1) return -1;
    return status;
}
