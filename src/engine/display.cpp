// Engine start and stop, display modes, caption and display queries.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/events.h"
#include "engine/graphics.h"
#include "engine/hooks.h"
#include "engine/screen.h"
#include "engine/socket.h"
#include "engine/sound.h"
#include "engine/text.h"
#include "runtime/diagnostics.h"

char* fontPath = nullptr;

// Null until setdisplay opens a mode, and null again if both the requested mode and the fallback
// are refused; the size and depth queries at the end then answer 0.
SDL_Surface* SDLdisplay = nullptr;
int display_mode = 1;
const SDL_VideoInfo* SystemInfo = nullptr;
int SystemWidth = 0, SystemHeight = 0;
int SDLnoAlphaChannel = 0;
int enabledsound = 0;
int enabledsock = 0;
int num_joystick = 0;
SDL_Joystick* SDLjoy[NUM_JOYSTICKS];

// Indexed by the mode number, which setdisplay limits to 0-4 first. Modes 0 and 3 are full screen,
// 2 is resizable, 4 has no frame.
const Uint32 DISPLAY_MODE_FLAGS[5] = {
    SDL_FULLSCREEN | SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE,
    SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE,
    SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE | SDL_RESIZABLE,
    SDL_FULLSCREEN | SDL_SRCALPHA,
    SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE | SDL_NOFRAME,
};

static const char* const DEFAULT_FONT_DIR = "/usr/share/fonts/ttf";
static const char* const DEFAULT_FONT_FILE = "/dejavu/DejaVuSans.ttf";
// Where Debian keeps the same font.
static const char* const DEBIAN_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
static const char* const FALLBACK_FONT = "./DejaVuSans.ttf";

static const int DEFAULT_PALETTE[16][3] = {
    {0, 0, 0},     {0, 0, 255},     {0, 255, 0},     {192, 192, 255}, {255, 0, 0},     {255, 255, 0},
    {128, 80, 40}, {255, 255, 255}, {128, 128, 128}, {128, 128, 255}, {128, 255, 128}, {128, 128, 255},
    {255, 128, 128}, {255, 255, 128}, {255, 255, 0}, {255, 255, 255},
};

static bool readable(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    fclose(f);
    return true;
}

// Takes the first candidate that can be opened. The last one is used untested, so fontPath is set
// even where no font exists. The choice may point into the local buffer, so it has to be copied
// before returning.
static void chooseFontPath() {
    char path[256];
    snprintf(path, sizeof path, "%s%s", DEFAULT_FONT_DIR, DEFAULT_FONT_FILE);
    const char* chosen = readable(path) ? path : readable(DEBIAN_FONT) ? DEBIAN_FONT : FALLBACK_FONT;
    free(fontPath);
    fontPath = eCopyString(chosen);
}

static int tickResult() { return autotimer() == -1 ? -1 : 0; }

// The drivers that open a real display, in the library's own order. Left to
// itself the library falls back to drawing ASCII art over the terminal, which
// swallows standard output and the keyboard; the runtime runs headless then.
static const char* const DISPLAY_DRIVERS[] = {"x11", "dga", "nanox", "qtopia", "wscons", "fbcon",
                                              "directfb", "ps2gs", "ps3", "ggi", "vgl", "svgalib"};

static bool startVideoWith(const char* driver) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    unsetenv("SDL_VIDEODRIVER");
    return started;
}

static bool startVideo() {
    const char* chosen = getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    for (const char* driver : DISPLAY_DRIVERS)
        if (startVideoWith(driver)) return true;
    fprintf(stderr, "korvrt: no display found, running without a window (set SDL_VIDEODRIVER=dummy to "
                    "run headless without this notice)\n");
    return startVideoWith("dummy");
}

// The settings a program starts with: refresh every 25 ms, the console font
// and cursor, sprites and bobs updated by every composite, one playfield.
static void applyDefaults() {
    // Needs the display to be set up first: createfont and createcursor build their glyph surfaces
    // in its pixel format.
    autoback(25);
    createfont();
    createcursor();
    autoupdatesprite(1);
    autoupdatebob(1);
    SDLdualplayfield = 0;
}

int initialize(int audio, int socket, int defaults) {
    error_description[0] = 0;
    error_type = 0;
    // Video and timers are essential; the other subsystems are optional, so a
    // machine without a sound card or CD drive still runs programs.
    catchQuitSignals();
    quitHook = terminate;
    if (SDL_Init(SDL_INIT_TIMER) < 0 || !startVideo()) {
        fprintf(stderr, "Can't initialize SDL: %s\n", SDL_GetError());
        exit(2);
    }
    atexit(SDL_Quit);
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_InitSubSystem(SDL_INIT_CDROM);

    // Sound and networking start at their first use (their libraries are
    // loaded then), so a program that uses neither does not pay for them.
    enabledsound = 0;
    soundwanted = audio ? 1 : 0;

    num_joystick = std::clamp(SDL_NumJoysticks(), 0, NUM_JOYSTICKS);
    for (int i = 0; i < num_joystick; i++) SDLjoy[i] = SDL_JoystickOpen(i);

    // The TrueType library is started by the first text drawn.
    chooseFontPath();
    SDL_EnableUNICODE(1);
    SDL_EnableKeyRepeat(500, 30);

    enabledsock = 0;
    sockwanted = socket ? 1 : 0;

    resetfades();
    SDLcol = SDL_Color{255, 255, 255, 0};
    // The image tables are empty until the engine has run: emptying them
    // at the first start would fault in 1.5 MB of memory nobody has used.
    static bool startedBefore = false;
    if (startedBefore) resetimages();
    startedBefore = true;
    resetsounds();
    resetScreens();
    resetsprites();
    resetbobs();

    for (int i = 0; i < 255; i++) color(i, rgb(255 - i, 255 - i, 255 - i));
    for (int i = 0; i < 16; i++) color(i, rgb(DEFAULT_PALETTE[i][0], DEFAULT_PALETTE[i][1], DEFAULT_PALETTE[i][2]));
    colorkey = 0xFFFFFFFF;

    SystemInfo = SDL_GetVideoInfo();
    SystemWidth = SystemInfo ? SystemInfo->current_w : 0;
    SystemHeight = SystemInfo ? SystemInfo->current_h : 0;

    if (defaults) {
        setdisplay(640, 480, 0, 1);
        applyDefaults();
        getevent();
        mouseshow();
    } else {
        getevent();
    }
    return 0;
}

int terminate() {
    static bool done = false;
    if (done) return 0;
    done = true;
    for (int i = 1; i < NUM_SOCKETS; i++) closesock(i);
    for (int i = 0; i < num_joystick; i++)
        if (SDLjoy[i]) SDL_JoystickClose(SDLjoy[i]), SDLjoy[i] = nullptr;
    stopsockets();
    stoptext();
    if (enabledsound) mixer.Mix_CloseAudio();
    // The library itself shuts down at process exit (registered at start).
    return 0;
}

// Opens a display mode and rebuilds screen 0 on it. An invalid mode number leaves the present
// display open; a mode SDL refuses is replaced by a 640 x 480 window, and the call still reports
// the error for the mode that was asked for.
int setdisplay(int w, int h, int bpp, int mode) {
    // Set while the 640 x 480 fallback is being opened, so a refused
    // fallback cannot ask for itself again.
    static bool fallingBack = false;
    display_mode = mode;
    SDLnoAlphaChannel = 0;
    if (mode < 0 || mode > 4) {
        display_mode = 1;
        return eEngineError("DIZuvoduv error - setDisplay: invalid video mode ",
                            "DIZuvoduv error - setDisplay: %d is not a valid video mode ", mode);
    }
    // In direct mode screen 0 is the display, which the library replaces now.
    if (SDLscreen_live[0] == -1) {
        // Dropped without freeing, because the display surface belongs to SDL.
        SDLscreen[0] = nullptr;
        SDLscreen_live[0] = 0;
    }
    SDL_Surface* d = nullptr;
    // Sizes beyond what a surface can address, and depths no display has,
    // are refused here as the library would refuse an impossible mode.
    if (sizeAllowed(w, h) && bpp >= 0 && bpp <= 32) {
        // The dummy driver gives a pixel bpp / 8 bytes, too few for a depth
        // of a partial byte (15, 31): ask it for the whole bytes one takes.
        int depth = bpp;
        char driver[16];
        // Rounds up to whole bytes: 15 becomes 16 and 31 becomes 32. A depth of 0, which lets SDL
        // use the current one, passes unchanged.
        if (depth % 8 && SDL_VideoDriverName(driver, sizeof driver) && strcmp(driver, "dummy") == 0)
            depth = (depth + 7) / 8 * 8;
        d = SDL_SetVideoMode(w, h, depth, DISPLAY_MODE_FLAGS[mode]);
        if (d && (mode == 1 || mode == 2)) SDL_WM_SetCaption("Korvo", "Korvo");
    }
    SDLdisplay = d;
    if (!d) {
        display_mode = 1;
        if (!fallingBack) {
            fallingBack = true;
            setdisplay(640, 480, 0, 1);
            fallingBack = false;
        }
        // Set after the fallback, whose own success path would otherwise leave the time 400 ms
        // ahead.
        SDLautoback = 25;
        SDLautobacktime = SDL_GetTicks() + 25;
        return eEngineError("DIZuvoduv error - setDisplay: Can't set requested video mode ",
                            "DIZuvoduv error - setDisplay: Can't set video mode: %d ", mode);
    }
    SDL_FillRect(d, nullptr, 0);
    enablePalette = 0;
    if (!choosePixelRoutines(d))
        return eEngineError("DIZuvoduv error - setDisplay: specified video bpp is not valid ",
                            "DIZuvoduv error - setDisplay: %d is not a valid video bpp ", bpp);
    SDLautobacktime = SDL_GetTicks() + 400;
    // Sizes come from the surface SDL returned, not from the request.
    screenopen(0, d->w, d->h, 0, 0, d->w, d->h, 0);
    SDLlastscreen = std::clamp(SDLlastscreen, 1, 8);
    spriteclip(0, 0, d->w, d->h);
    changemouse(mode == 0 ? 1 : 0);
    return tickResult();
}

// The result of setdisplay is dropped: after a refused mode the defaults are applied to the
// fallback display, and the call still returns 0.
int setdefaults(int w, int h, int bpp, int mode) {
    setdisplay(w, h, bpp, mode);
    applyDefaults();
    autotimer();
    mouseshow();
    return 0;
}

int setalphachannel(int v) {
    // Stores the inverse: 1 gives 0 and 0 gives 1. Unsigned arithmetic keeps extreme values from
    // overflowing. Each setdisplay call puts it back to 0.
    SDLnoAlphaChannel = (int)(1u - (unsigned)v);
    return SDLnoAlphaChannel;
}

int setcaption(const char* title) {
    SDL_WM_SetCaption(title, title);
    return tickResult();
}

// The text handed back is SDL's own, so the caller must not free it and should copy it before the
// caption changes.
int caption(const char** title) {
    char* t = nullptr;
    char* icon = nullptr;
    SDL_WM_GetCaption(&t, &icon);
    *title = t ? t : "";
    return tickResult();
}

int systemwidth() { return SystemWidth; }
int systemheight() { return SystemHeight; }
int displaymode() { return display_mode; }
int displaywidth() { return SDLdisplay ? SDLdisplay->w : 0; }
int displayheight() { return SDLdisplay ? SDLdisplay->h : 0; }
// Counts whole bytes, so a 15-bit display that takes two bytes a pixel answers 16.
int displaybpp() { return SDLdisplay ? SDLdisplay->format->BytesPerPixel * 8 : 0; }
