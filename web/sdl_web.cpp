// What the page adds to SDL 1.2's dummy video driver: the display shown in
// the canvas, the browser's keys and mouse given to SDL as a video driver
// gives them, and waits that return to the browser (ASYNCIFY).
#include <SDL.h>
#include <emscripten.h>

#undef SDL_Flip
#undef SDL_PollEvent
#undef SDL_Delay
#undef SDL_PumpEvents

// How a video driver hands SDL its input (SDL's own events/SDL_events_c.h).
extern "C" int SDL_PrivateKeyboard(Uint8 state, SDL_keysym* key);
extern "C" int SDL_PrivateMouseMotion(Uint8 buttonstate, int relative, Sint16 x, Sint16 y);
extern "C" int SDL_PrivateMouseButton(Uint8 state, Uint8 button, Sint16 x, Sint16 y);

// The page's events wait in a queue of numbers, four a event: kind (1 key
// down, 2 key up, 3 motion, 4 button down, 5 button up), then the DOM key
// code and the character, or x, y and the button.
EM_JS(void, listenToPage, (), {
    if (Module.korvoEvents || typeof document == "undefined" || !Module.canvas) return;
    var queue = Module.korvoEvents = [];
    function key(kind) {
        return function(e) {
            var ch = e.key && e.key.length == 1 ? e.key.charCodeAt(0) : 0;
            queue.push(kind, e.keyCode, ch, 0);
            // Arrows, space and the rest belong to the game, not to scrolling.
            if (e.keyCode < 112 || e.keyCode > 123) e.preventDefault();
        };
    }
    document.addEventListener("keydown", key(1));
    document.addEventListener("keyup", key(2));
    var canvas = Module.canvas;
    function at(e) {
        var r = canvas.getBoundingClientRect();
        return [Math.floor((e.clientX - r.left) * canvas.width / r.width),
                Math.floor((e.clientY - r.top) * canvas.height / r.height)];
    }
    canvas.addEventListener("mousemove", function(e) { var p = at(e); queue.push(3, p[0], p[1], 0); });
    canvas.addEventListener("mousedown", function(e) { var p = at(e); queue.push(4, p[0], p[1], e.button); canvas.focus(); });
    canvas.addEventListener("mouseup", function(e) { var p = at(e); queue.push(5, p[0], p[1], e.button); });
});

EM_JS(int, nextPageEvent, (int* out), {
    var queue = Module.korvoEvents;
    if (!queue || queue.length == 0) return 0;
    for (var i = 0; i < 4; i++) HEAP32[(out >> 2) + i] = queue.shift();
    return 1;
});

namespace {

// DOM key codes to SDL 1.2 key symbols.
SDLKey symbolOf(int code) {
    if (code >= 65 && code <= 90) return (SDLKey)(code + 32); // letters
    if (code >= 48 && code <= 57) return (SDLKey)code;        // digits
    if (code >= 112 && code <= 126) return (SDLKey)(SDLK_F1 + (code - 112));
    if (code >= 96 && code <= 105) return (SDLKey)(SDLK_KP0 + (code - 96));
    switch (code) {
    case 8: return SDLK_BACKSPACE;
    case 9: return SDLK_TAB;
    case 13: return SDLK_RETURN;
    case 16: return SDLK_LSHIFT;
    case 17: return SDLK_LCTRL;
    case 18: return SDLK_LALT;
    case 19: return SDLK_PAUSE;
    case 20: return SDLK_CAPSLOCK;
    case 27: return SDLK_ESCAPE;
    case 32: return SDLK_SPACE;
    case 33: return SDLK_PAGEUP;
    case 34: return SDLK_PAGEDOWN;
    case 35: return SDLK_END;
    case 36: return SDLK_HOME;
    case 37: return SDLK_LEFT;
    case 38: return SDLK_UP;
    case 39: return SDLK_RIGHT;
    case 40: return SDLK_DOWN;
    case 45: return SDLK_INSERT;
    case 46: return SDLK_DELETE;
    case 106: return SDLK_KP_MULTIPLY;
    case 107: return SDLK_KP_PLUS;
    case 109: return SDLK_KP_MINUS;
    case 110: return SDLK_KP_PERIOD;
    case 111: return SDLK_KP_DIVIDE;
    case 186: return SDLK_SEMICOLON;
    case 187: return SDLK_EQUALS;
    case 188: return SDLK_COMMA;
    case 189: return SDLK_MINUS;
    case 190: return SDLK_PERIOD;
    case 191: return SDLK_SLASH;
    case 192: return SDLK_BACKQUOTE;
    case 219: return SDLK_LEFTBRACKET;
    case 220: return SDLK_BACKSLASH;
    case 221: return SDLK_RIGHTBRACKET;
    case 222: return SDLK_QUOTE;
    }
    return SDLK_UNKNOWN;
}

Uint8 buttonOf(int domButton) {
    return domButton == 1 ? SDL_BUTTON_MIDDLE : domButton == 2 ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
}

void takePageEvents() {
    listenToPage();
    int e[4];
    while (nextPageEvent(e)) {
        if (e[0] == 1 || e[0] == 2) {
            SDL_keysym k = {};
            k.sym = symbolOf(e[1]);
            if (k.sym == SDLK_UNKNOWN) continue;
            k.mod = SDL_GetModState();
            k.unicode = (Uint16)e[2];
            SDL_PrivateKeyboard(e[0] == 1 ? SDL_PRESSED : SDL_RELEASED, &k);
        } else if (e[0] == 3) {
            SDL_PrivateMouseMotion(0, 0, (Sint16)e[1], (Sint16)e[2]);
        } else {
            SDL_PrivateMouseButton(e[0] == 4 ? SDL_PRESSED : SDL_RELEASED, buttonOf(e[3]), (Sint16)e[1], (Sint16)e[2]);
        }
    }
}

// When the browser last had its turn. A program that polls the keys in a
// loop of its own without compositing or waiting still gives it one now and
// then, or the keys it waits for could never come.
Uint32 lastTurn = 0;
constexpr Uint32 TURN_EVERY_MS = 30;

void browserTurnIfDue() {
    if (SDL_GetTicks() - lastTurn < TURN_EVERY_MS) return;
    emscripten_sleep(0);
    lastTurn = SDL_GetTicks();
}

} // namespace

void korvoWebPumpEvents() {
    browserTurnIfDue();
    takePageEvents();
    SDL_PumpEvents();
}

int korvoWebPollEvent(SDL_Event* event) {
    browserTurnIfDue();
    takePageEvents();
    return SDL_PollEvent(event);
}

// Gives the browser its turn for ms milliseconds.
void korvoWebDelay(Uint32 ms) {
    emscripten_sleep(ms);
    lastTurn = SDL_GetTicks();
}

// Puts 32-bit pixels (red, green, blue in the masks given) into the canvas,
// sized as the display. Nothing where there is no canvas (node).
EM_JS(void, showInCanvas, (const Uint8* pixels, int w, int h, int pitch, int rshift, int gshift, int bshift), {
    var canvas = Module.canvas;
    if (!canvas || !canvas.getContext) return;
    if (canvas.width != w || canvas.height != h) {
        canvas.width = w;
        canvas.height = h;
        Module.korvoImage = null;
    }
    var ctx = Module.korvoContext || (Module.korvoContext = canvas.getContext("2d"));
    var image = Module.korvoImage || (Module.korvoImage = ctx.createImageData(w, h));
    var data = image.data;
    var src = HEAPU32, i = 0;
    for (var y = 0; y < h; y++) {
        var p = (pixels + y * pitch) >> 2;
        for (var x = 0; x < w; x++) {
            var v = src[p + x];
            data[i] = (v >>> rshift) & 255;
            data[i + 1] = (v >>> gshift) & 255;
            data[i + 2] = (v >>> bshift) & 255;
            data[i + 3] = 255;
            i += 4;
        }
    }
    ctx.putImageData(image, 0, 0);
    Module.korvoFrames = (Module.korvoFrames || 0) + 1;
});

// Sleeps until the browser shows the next frame; without a display to wait
// for (node), until its next turn.
EM_JS(void, waitForNextFrame, (), {
    Asyncify.handleSleep(function(wakeUp) {
        if (typeof requestAnimationFrame == "function") requestAnimationFrame(function() { wakeUp(); });
        else setTimeout(wakeUp, 0);
    });
});

EM_JS(int, pageHasCanvas, (), { return Module.canvas && Module.canvas.getContext ? 1 : 0; });

// The display as the desktop shows it, then the browser's turn.
int korvoWebFlip(SDL_Surface* screen) {
    int r = SDL_Flip(screen);
    if (screen && pageHasCanvas()) {
        SDL_Surface* shown = screen;
        bool converted = screen->format->BitsPerPixel != 32;
        if (converted) shown = SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, 32, 0xff0000, 0xff00, 0xff, 0);
        if (shown) {
            if (converted) SDL_BlitSurface(screen, nullptr, shown, nullptr);
            if (SDL_MUSTLOCK(shown)) SDL_LockSurface(shown);
            const SDL_PixelFormat* f = shown->format;
            showInCanvas((const Uint8*)shown->pixels, shown->w, shown->h, shown->pitch, f->Rshift, f->Gshift, f->Bshift);
            if (SDL_MUSTLOCK(shown)) SDL_UnlockSurface(shown);
            if (converted) SDL_FreeSurface(shown);
        }
    }
    waitForNextFrame();
    lastTurn = SDL_GetTicks();
    return r;
}

// A page has no joysticks (SDL is built without them): as SDL's own
// joystick code reports on a machine that has none.
extern "C" {
int SDL_NumJoysticks(void) { return 0; }
const char* SDL_JoystickName(int) {
    SDL_SetError("There are 0 joysticks available");
    return nullptr;
}
SDL_Joystick* SDL_JoystickOpen(int) {
    SDL_SetError("There are 0 joysticks available");
    return nullptr;
}
void SDL_JoystickClose(SDL_Joystick*) {}
void SDL_JoystickUpdate(void) {}
int SDL_JoystickNumAxes(SDL_Joystick*) { return -1; }
int SDL_JoystickNumBalls(SDL_Joystick*) { return -1; }
int SDL_JoystickNumHats(SDL_Joystick*) { return -1; }
int SDL_JoystickNumButtons(SDL_Joystick*) { return -1; }
Sint16 SDL_JoystickGetAxis(SDL_Joystick*, int) { return 0; }
Uint8 SDL_JoystickGetHat(SDL_Joystick*, int) { return 0; }
int SDL_JoystickGetBall(SDL_Joystick*, int, int*, int*) { return -1; }
Uint8 SDL_JoystickGetButton(SDL_Joystick*, int) { return 0; }
}
