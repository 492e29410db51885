// Screens, viewports, offsets, z-order, the compositor and frame pacing.
#include "engine/screen.h"
#include "engine/image.h"

#include <algorithm>
#include <cstdint>

#include "engine/blit.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/events.h"
#include "engine/graphics.h"
#include "engine/hooks.h"
#include "runtime/diagnostics.h"

// Keeps nine numbered screens in parallel arrays and builds the window from them. Opening, cloning
// or closing a screen fills or empties its slot, and calls that take no screen number act on the
// slot in c_screen. screenswap does the composite: it draws cursors and bobs into the screens' own
// pixels, copies the viewports to SDLdisplay in z-order with the sprites between the two
// playfields, flips, and then takes the cursors out again. vbl ties the parts together, since it
// stops a composite from starting inside another and ends the wait in waitvbl. Many setters finish
// with autotimer and hand its -1 to the caller.
SDL_Surface* SDLscreen[NUM_SCREENS];
// The compositor draws slots at exactly 1, so a slot at -1 is never copied onto itself.
int SDLscreen_live[NUM_SCREENS];
// x and y place the viewport on the display, w and h give its size; the part of the surface it
// shows starts at SDLoffx, SDLoffy.
SDL_Rect SDLscreen_rect[NUM_SCREENS];
int SDLoffx[NUM_SCREENS], SDLoffy[NUM_SCREENS];
// Bit 0 puts the screen in the front playfield. At screenopen a value of 2 or more also makes
// black transparent, so 3 does both.
int SDLscreen_flag[NUM_SCREENS];
// Entry k is the number of the screen drawn k-th, so later entries cover earlier ones. screenz
// only moves entries, which keeps each number present once.
int SDLscreen_z[NUM_SCREENS] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

int cursore_state[NUM_SCREENS], cursore_anim[NUM_SCREENS];
SDL_Surface* SDLcursore_preserve[NUM_SCREENS];
// stx and sty count character cells, not pixels. The old pair remembers where the cursor was last
// drawn, because the text position may have moved before it is taken down.
int stx[NUM_SCREENS], sty[NUM_SCREENS], oldstx[NUM_SCREENS], oldsty[NUM_SCREENS];
SDL_Surface* SDLcursore[16];

int c_screen = 0;
// One more than the highest screen number opened so far, at most 8. Closing a screen does not
// lower it.
int SDLlastscreen = 1;
// The sign picks the pacing: a positive value is a refresh period that waitvbl can wait on, a
// negative one the least time between composites in screenswap, 0 neither. Both are in
// milliseconds.
int SDLautoback = 0;
Uint32 SDLautobacktime = 0;
int vbl = 0;
int SDLdualplayfield = 0;
int SDLfps_flag = 0, SDLfps_count = 0, SDLfps = 0;
Uint32 SDLfps_time = 0;

// Text cursor cell: 9 pixels wide, rows 13 pixels apart, 24 pixels kept.
static constexpr int CURSOR_W = 9, CURSOR_H = 24, CELL_W = 9, CELL_H = 13;

// Surfaces are forgotten here, not freed, so this belongs before the first screen is opened.
void resetScreens() {
    for (int n = 0; n < NUM_SCREENS; n++) {
        SDLscreen[n] = nullptr;
        SDLscreen_live[n] = 0;
        SDLscreen_rect[n] = SDL_Rect{0, 0, 0, 0};
        SDLoffx[n] = SDLoffy[n] = 0;
        SDLscreen_flag[n] = 0;
        SDLscreen_z[n] = n;
        cursore_state[n] = cursore_anim[n] = 0;
        stx[n] = sty[n] = oldstx[n] = oldsty[n] = 0;
    }
    SDLlastscreen = 1;
    c_screen = 0;
}

bool sizeAllowed(int w, int h) {
    // Both limits matter: 8192 x 8192 is exactly the largest area and passes, while 16383 x 4097
    // has legal sides but too many pixels.
    return w >= 1 && h >= 1 && w <= SCREEN_SIDE_MAX && h <= SCREEN_SIDE_MAX && (long)w * h <= SCREEN_AREA_MAX;
}

static bool valid(int n) { return n >= 0 && n < NUM_SCREENS; }
static int tickResult() { return autotimer() == -1 ? -1 : 0; }

// Close screen n's hold on its surface. Pixels shared with another screen
// (a clone) stay alive, and the display is never the screen's to free.
static void releaseScreen(int n) {
    SDL_Surface* s = SDLscreen[n];
    // Emptied before the search below, which would otherwise find n's own slot and never free the
    // surface.
    SDLscreen[n] = nullptr;
    SDLscreen_live[n] = 0;
    if (!s || s == SDLdisplay) return;
    // If screen 2 is a clone of 0, closing 0 finds the surface in slot 2 and leaves it; closing 2
    // later finds no holder and frees it.
    for (int j = 0; j < NUM_SCREENS; j++)
        if (SDLscreen[j] == s) return;
    SDL_FreeSurface(s);
}

// Keep the offset inside the surface: not negative, and offset plus viewport
// no larger than the surface.
static void clampOffset(int n) {
    SDLoffx[n] = std::max(SDLoffx[n], 0);
    SDLoffy[n] = std::max(SDLoffy[n], 0);
    // With a surface 640 wide and a viewport of 320, an offset of 500 becomes 320.
    if (SDL_Surface* s = SDLscreen[n]) {
        SDLoffx[n] = std::min(SDLoffx[n], s->w - (int)SDLscreen_rect[n].w);
        SDLoffy[n] = std::min(SDLoffy[n], s->h - (int)SDLscreen_rect[n].h);
    }
}

static void growLastScreen(int n) {
    // Opening screen 5 gives 6. Screen 8 would give 9 and is cut to 8, which keeps it out of the
    // z-ordered loops; screenswap draws it separately on top.
    if (SDLlastscreen <= n) SDLlastscreen = n + 1;
    SDLlastscreen = std::min(SDLlastscreen, 8);
}

// ---- selecting and ordering ----------------------------------------------

int screen(int n) {
    if (n == -1) return c_screen;
    // Any nonzero state will do, so the slot that directscreen set to -1 can be selected too.
    if (valid(n) && SDLscreen_live[n] != 0) {
        c_screen = n;
        return tickResult();
    }
    return eEngineError("DIZuvoduv error - screen: screen does not exist ",
                        "DIZuvoduv error - screen: Screen %d does not exist ", n);
}

int screenz(int n, int z) {
    int last = SDLlastscreen;
    // A position past the end means the top. Further down, -1 asks for the current position and
    // other negative values mean the bottom.
    if (z >= last) z = last - 1;
    if (last <= 0) return -1;
    int i = 0;
    while (i < last && SDLscreen_z[i] != n) i++;
    if (i == last) return -1;
    if (z == -1) return i;
    z = std::max(z, 0);
    // The screens between the old and new position move one place to fill the gap. With order 0 1
    // 2 3, moving screen 0 to position 2 gives 1 2 2 3 here and 1 2 0 3 after the store. The
    // ranges overlap, so the direction of copying depends on the direction of the move.
    if (z > i) std::copy(SDLscreen_z + i + 1, SDLscreen_z + z + 1, SDLscreen_z + i);
    else if (z < i) std::copy_backward(SDLscreen_z + z, SDLscreen_z + i, SDLscreen_z + i + 1);
    SDLscreen_z[z] = n;
    return 0;
}

int lastscreen() { return SDLlastscreen > 0 ? SDLlastscreen - 1 : 0; }

int directscreen() {
    if (!SDLdisplay)
        return eEngineError("DIZuvoduv error - directScreen: no display ",
                            "DIZuvoduv error - directScreen: no display is open ");
    // Only a surface of the screen's own is released; a slot already at -1 holds the display.
    if (SDLscreen_live[0] == 1) releaseScreen(0);
    SDLscreen[0] = SDLdisplay;
    SDLscreen_live[0] = -1;
    return 0;
}

// ---- opening, closing, cloning -------------------------------------------

static int surfaceFailed(const char* op) {
    char description[128];
    snprintf(description, sizeof description, "DIZuvoduv error - %s: Internal error. CreateRGBSurface failed ", op);
    return eEngineError(description, "DIZuvoduv error - %s: Internal error. CreateRGBSurface failed: %s ", op,
                        SDL_GetError());
}

int screenopen(int n, int w, int h, int dx, int dy, int dw, int dh, int flag) {
    if (!valid(n))
        return eEngineError(
            "DIZuvoduv error - screenOpen: Invalid screen number. Valid screens range from 0 to 8 ",
            "DIZuvoduv error - screenOpen: %d is an invalid screen number. Valid screens range from 0 to 8: ", n);
    if (!SDLdisplay)
        return eEngineError("DIZuvoduv error - screenOpen: no display ",
                            "DIZuvoduv error - screenOpen: no display to match screen %d ", n);
    if (!sizeAllowed(w, h))
        return eEngineError("DIZuvoduv error - screenOpen: invalid screen size ",
                            "DIZuvoduv error - screenOpen: %d x %d is an invalid screen size ", w, h);
    // The old surface goes before the new one is made, so a failed allocation leaves screen n
    // closed.
    if (SDLscreen_live[n] != 0 || SDLscreen[n]) releaseScreen(n);
    const SDL_PixelFormat* f = SDLdisplay->format;
    SDL_Surface* made =
        SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
    // With a palette format, equal pixel indexes must mean equal colours on screen and display.
    if (made && f->palette && made->format->palette) SDL_SetColors(made, f->palette->colors, 0, f->palette->ncolors);
    // The display's format, palette and (software) kind: what converting it
    // to the display format would make, a copy of 1.2 MB at 640 x 480 x 32.
    // A display with an alpha channel, or one whose blits run in video
    // memory, gets the converted surface the library makes for it.
    const bool convert = f->Amask || ((SDLdisplay->flags & SDL_HWSURFACE) && SDL_GetVideoInfo()->blit_hw);
    SDL_Surface* s = made && convert ? SDL_DisplayFormat(made) : made;
    // Also frees the first surface when the conversion failed and s is null.
    if (made && s != made) SDL_FreeSurface(made);
    if (!s) return surfaceFailed("screenOpen");
    SDL_FillRect(s, nullptr, 0);
    if (flag >= 2) {
        // Black becomes transparent.
        paper_color = 0;
        const PixelOps* ops = pixelOps(s);
        // The key is read back from a pixel just filled with 0, so it is in the surface's own
        // format.
        SDL_SetColorKey(s, SDL_SRCCOLORKEY, ops ? ops->get(s, 0, 0) : 0);
    }
    SDLscreen[n] = s;
    SDLoffx[n] = SDLoffy[n] = 0;
    // The viewport is cut to the surface: a screen 320 wide asked to show 640 shows 320. With the
    // offset at 0 it then lies inside the surface.
    SDLscreen_rect[n] = SDL_Rect{(Sint16)dx, (Sint16)dy, (Uint16)std::min(w, dw), (Uint16)std::min(h, dh)};
    SDLscreen_live[n] = 1;
    SDLscreen_flag[n] = flag;
    c_screen = n;
    // The slot is complete before autotimer runs, and growLastScreen still follows when the answer
    // is -1.
    int status = tickResult();
    growLastScreen(n);
    return status;
}

int screenclose(int n) {
    if (n == c_screen) {
        cursoff();
        // Another open screen must become current first. The search runs down from 7, so with 0, 3
        // and 5 open, closing current screen 5 selects 3. Screen 8 is never chosen, and when no
        // other is open the call fails and n stays open.
        int next = 7;
        while (next >= 0 && (next == n || SDLscreen_live[next] == 0)) next--;
        if (next < 0)
            return eEngineError("DIZuvoduv error - screenClose: can't close screen, surface in use ",
                                "DIZuvoduv error - screenClose: can't close screen %d, surface in use ", n);
        c_screen = next;
    }
    if (!valid(n) || !SDLscreen[n])
        return eEngineError("DIZuvoduv error - screenClose: screen not yet opened ",
                            "DIZuvoduv error - screenClose: screen %d not yet opened ", n);
    releaseScreen(n);
    return 0;
}

int screenclone(int n, int s, int x, int y, int w, int h, int flag) {
    if (!valid(s) || !SDLscreen[s])
        return eEngineError("DIZuvoduv error - screenClone: screen not yet opened ",
                            "DIZuvoduv error - screenClone: screen %d not yet opened ", s);
    if (!valid(n))
        return eEngineError(
            "DIZuvoduv error - screenClone: Invalid screen number. Valid screens range from 0 to 8 ",
            "DIZuvoduv error - screenClone: %d is an invalid screen number. Valid screens range from 0 to 8: ", n);
    SDL_Surface* shared = SDLscreen[s];
    // Cloning a screen onto itself only resets its viewport, offset and flag; releasing it here
    // could free the surface about to be stored.
    if (n != s) releaseScreen(n);
    SDLscreen[n] = shared;
    SDLoffx[n] = SDLoffy[n] = 0;
    SDLscreen_rect[n] = SDL_Rect{(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
    SDLscreen_flag[n] = flag;
    SDLscreen_live[n] = 1;
    c_screen = n;
    autotimer();
    growLastScreen(n);
    return 0;
}

int screencopy(int n, int x, int y, int w, int h, int nd, int xd, int yd) {
    if (!valid(n) || !SDLscreen[n])
        return eEngineError("DIZuvoduv error - screenCopy: source screen does not exist ",
                            "DIZuvoduv error - screenCopy: source screen %d does not exist ", n);
    if (!valid(nd) || !SDLscreen[nd])
        return eEngineError("DIZuvoduv error - screenCopy: destination screen does not exist ",
                            "DIZuvoduv error - screenCopy: destination screen %d does not exist ", nd);
    blitClip(SDLscreen[n], x, y, w, h, SDLscreen[nd], xd, yd);
    return tickResult();
}

int screenalpha(int n, int a) {
    if (!valid(n) || !SDLscreen[n])
        return eEngineError("DIZuvoduv error - screenAlpha: specified screen does not exist ",
                            "DIZuvoduv error - screenAlpha: screen %d does not exist ", n);
    // Only the low eight bits count, so 256 acts as 0.
    SDL_SetAlpha(SDLscreen[n], SDL_SRCALPHA, (Uint8)(a & 0xFF));
    return tickResult();
}

int screenlock(int n) {
    // Surfaces that need no lock are skipped, as are missing screens. Each lock taken here needs
    // its own screenunlock.
    if (valid(n) && SDLscreen[n] && SDL_MUSTLOCK(SDLscreen[n])) SDL_LockSurface(SDLscreen[n]);
    return 0;
}

int screenunlock(int n) {
    if (valid(n) && SDLscreen[n] && SDL_MUSTLOCK(SDLscreen[n])) SDL_UnlockSurface(SDLscreen[n]);
    return 0;
}

// ---- viewport, offset, clearing ------------------------------------------

int screenrect(int x, int y, int w, int h, int flag) {
    SDLscreen_rect[c_screen] = SDL_Rect{(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
    SDLscreen_flag[c_screen] = flag;
    // A larger viewport can push the old offset out of range: on a surface 640 wide, offset 400
    // suits a width of 200 but becomes 320 when the width grows to 320.
    clampOffset(c_screen);
    return tickResult();
}

int xscreenrect() { return SDLscreen_rect[c_screen].x; }
int yscreenrect() { return SDLscreen_rect[c_screen].y; }
int wscreenrect() { return SDLscreen_rect[c_screen].w; }
int hscreenrect() { return SDLscreen_rect[c_screen].h; }
int flagscreenrect() { return SDLscreen_flag[c_screen]; }
int screenwidth() { return SDLscreen[c_screen] ? SDLscreen[c_screen]->w : 0; }
int screenheight() { return SDLscreen[c_screen] ? SDLscreen[c_screen]->h : 0; }

int offset(int x, int y) {
    SDLoffx[c_screen] = x;
    SDLoffy[c_screen] = y;
    // xoffset and yoffset report the clamped values, which may differ from those asked for.
    clampOffset(c_screen);
    return tickResult();
}

int xoffset() { return SDLoffx[c_screen]; }
int yoffset() { return SDLoffy[c_screen]; }

int cls() {
    stx[c_screen] = sty[c_screen] = 0;
    if (SDL_Surface* s = SDLscreen[c_screen]) {
        // paper_color holds red, green and blue from high byte to low: 0xFF8000 gives 255, 128, 0.
        // The fill covers the whole surface, not just the viewport.
        Uint32 paper = SDL_MapRGB(s->format, (paper_color >> 16) & 0xFF, (paper_color >> 8) & 0xFF, paper_color & 0xFF);
        SDL_FillRect(s, nullptr, paper);
    }
    return tickResult();
}

// ---- frame pacing --------------------------------------------------------

// Wrap-safe "now is at or past t" on the library's millisecond counter.
static bool reached(Uint32 t) { return (Sint32)(SDL_GetTicks() - t) >= 0; }

int autoback(int m) {
    // Since -1 is the query, the shortest spacing that can be set is -2.
    if (m == -1) return SDLautoback;
    SDLautoback = m;
    // For a negative m the deadline is left alone; screenswap sets it after each wait.
    if (m > 0) SDLautobacktime = SDL_GetTicks() + (Uint32)m;
    return m;
}

int dualplayfield(int m) {
    if (m == -1) return SDLdualplayfield;
    // While this is 0, screens 0 to 7 with flag bit 0 set are not drawn at all.
    SDLdualplayfield = m;
    return tickResult();
}

int waitvbl() {
    // Without a positive refresh period there is no timed refresh to wait for.
    if (SDLautoback <= 0) return 0;
    vbl = 1;
    eAboutToBlock();
    // Ends once a composite has run, because screenswap moves vbl from 1 to -1 and then to 0.
    while (vbl == 1) {
        SDL_Delay(5);
        // Events are pumped here too: a long refresh period must not keep
        // the close button and Ctrl+C waiting.
        if (stopkey() == -1 || autotimer() == -1) return -1;
    }
    return 0;
}

int fps(int n) {
    if (n == -1) return SDLfps;
    SDLfps_flag = n;
    SDLfps_count = 0;
    SDLfps = 0;
    // SDLfps reads 0 until this first second has passed.
    SDLfps_time = SDL_GetTicks() + 1000;
    return 0;
}

// ---- the compositor --------------------------------------------------------

// One step of screen n's text cursor: prepare it, or save what lies under it,
// draw the current frame there and advance the animation, or take it down.
static int cursorStep(int n) {
    SDL_Surface* s = SDLscreen[n];
    if (!s) return 0;
    switch (cursore_state[n]) {
    case 0: return 0;
    case 1:
        // The save buffer is made once, when the cursor is switched on, and kept until it goes
        // off. The new cursor is drawn in this same step.
        if (!SDLcursore_preserve[n]) {
            SDLcursore_preserve[n] = SDL_CreateRGBSurface(SDL_SWSURFACE, CURSOR_W, CURSOR_H, 32, 0, 0, 0, 0);
            if (!SDLcursore_preserve[n])
                return eEngineError("DIZuvoduv error: CreateRGBSurface failed ",
                                    "DIZuvoduv error: CreateRGBSurface failed: %s\n", SDL_GetError());
        }
        cursore_state[n] = 2;
        [[fallthrough]];
    case 2: {
        oldstx[n] = stx[n];
        oldsty[n] = sty[n];
        // Column 10, row 2 is pixel 90, 26. The 64-bit products cannot overflow, however large the
        // text position.
        int64_t x = (int64_t)CELL_W * stx[n], y = (int64_t)CELL_H * sty[n];
        // Must come before the frame is drawn, or the cursor itself would be saved as background.
        copyPixels(s, x, y, CURSOR_W, CURSOR_H, SDLcursore_preserve[n], 0, 0);
        int frame = std::clamp(cursore_anim[n], 0, 15);
        if (SDL_Surface* f = SDLcursore[frame]) blitClip(f, 0, 0, f->w, f->h, s, x, y);
        // Frames 0 to 14 repeat; after 14 comes 0.
        cursore_anim[n] = frame >= 14 ? 0 : frame + 1;
        return 0;
    }
    default:
        if (SDLcursore_preserve[n]) SDL_FreeSurface(SDLcursore_preserve[n]);
        SDLcursore_preserve[n] = nullptr;
        cursore_state[n] = 0;
        return 0;
    }
}

// Put back what the cursors covered, so they never stay in a screen's pixels.
static void restoreCursors() {
    for (int n = 0; n < NUM_SCREENS; n++)
        if (cursore_state[n] == 2 && SDLcursore_preserve[n] && SDLscreen[n])
            blitClip(SDLcursore_preserve[n], 0, 0, CURSOR_W, CURSOR_H, SDLscreen[n], (int64_t)CELL_W * oldstx[n],
                        (int64_t)CELL_H * oldsty[n]);
}

// Screen n's viewport onto the display, from its scroll offset.
static void showScreen(int n) {
    const SDL_Rect& v = SDLscreen_rect[n];
    // A 320 x 200 viewport at 10, 20 with offset 50, 0 shows surface columns 50 to 369 in display
    // columns 10 to 329.
    blitClip(SDLscreen[n], SDLoffx[n], SDLoffy[n], v.w, v.h, SDLdisplay, v.x, v.y);
}

static void showPlayfield(bool front) {
    for (int k = 0; k < SDLlastscreen && k < NUM_SCREENS; k++) {
        int n = SDLscreen_z[k];
        if (valid(n) && SDLscreen_live[n] == 1 && ((SDLscreen_flag[n] & 1) != 0) == front) showScreen(n);
    }
}

// Returns -1 when stopkey asks to stop or a drawing step fails, otherwise 0. Once vbl is set to
// -1, each way out must put it back to 0, or later calls would take a composite to be still
// running.
int screenswap() {
    getevent();
    if (stopkey() == -1) return -1;
    if (SDLautoback < 0) {
        while (!reached(SDLautobacktime)) {
            SDL_Delay(5);
            getevent();
            if (stopkey() == -1) return -1;
        }
        // Counted from now, not from the missed deadline, so a late composite is not followed by a
        // burst of early ones. With -20 the next waits at least 20 ms. Widening before the
        // negation keeps even the smallest int in range.
        SDLautobacktime = SDL_GetTicks() + (Uint32)(-(int64_t)SDLautoback);
    }
    if (vbl == -1) {
        // A call from inside a running composite only puts back the cursor backgrounds and leaves
        // vbl to the outer call.
        restoreCursors();
        return 0;
    }
    if (!SDLdisplay) {
        // Releases a waitvbl that would otherwise wait for a composite that cannot happen.
        vbl = 0;
        return 0;
    }
    vbl = -1;
    // No pointer picture (slot 0 emptied by the program): nothing to place.
    // The position read without xmouse's tick: a tick here could start
    // another composite in the middle of this one.
    if (mousepointer > 0 && mousestate && SDLimageCC[0]) {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        sprite(0, mx, my, 0);
    }
    // The cursors go into the screens' pixels, so they must be drawn before the viewports are
    // copied.
    for (int n = 0; n < SDLlastscreen && n < NUM_SCREENS; n++)
        if (cursorStep(n) == -1) {
            vbl = 0;
            return -1;
        }
    if (SDLupdatebob && drawbobs() == -1) {
        vbl = 0;
        return -1;
    }
    showPlayfield(false);
    if (SDLupdatesprite) {
        // 2 asks for a single update and is used up here; other nonzero values stay in force.
        if (SDLupdatesprite == 2) SDLupdatesprite = 0;
        drawsprites();
    }
    if (SDLdualplayfield) showPlayfield(true);
    // Screen 8 lies over both playfields and the sprites, whatever the z-order; only the mouse
    // pointer comes after it.
    if (SDLscreen_live[8] == 1) {
        if (cursorStep(8) == -1) {
            vbl = 0;
            return -1;
        }
        showScreen(8);
    }
    if (SDLfps_flag) {
        // The signed difference stays right when the millisecond counter wraps.
        if ((Sint32)(SDL_GetTicks() - SDLfps_time) > 0) {
            SDLfps = SDLfps_count;
            SDLfps_count = 0;
            SDLfps_time = SDL_GetTicks() + 1000;
        } else {
            SDLfps_count++;
        }
    }
    drawmousesprite();
    SDL_Flip(SDLdisplay);
    if (SDLupdatebob) {
        if (SDLupdatebob == 2) SDLupdatebob = 0;
        restorebobs();
    }
    vbl = 0;
    // Runs after restorebobs, the reverse of the drawing order, since bobs may lie over a cursor.
    restoreCursors();
    return 0;
}
