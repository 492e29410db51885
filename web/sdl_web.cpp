// What the runtime needs of SDL 1.2 that emscripten's SDL lacks or does
// otherwise: key symbols in their 1.2 values, the 1.2 event filter, the
// window caption read back, colour keys and surface alpha kept per surface,
// and the few SDL_mixer and SDL_ttf calls it has under other names or not
// at all.
#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <emscripten.h>

#include <cstring>
#include <string>
#include <unordered_map>

#undef SDL_PollEvent
#undef SDL_SetEventFilter
#undef SDL_GetEventFilter
#undef SDL_SetColorKey
#undef SDL_SetAlpha
#undef SDL_FreeSurface
#undef SDL_WM_SetCaption
#undef SDL_Flip

namespace {

Uint8 keyState[SDLK_LAST];
KorvoEventFilter filter = nullptr;
std::string caption;

// emscripten gives keys without a character as their scan code with bit 10
// set (the 1.3 scheme); the rest are the character, as in 1.2.
int desktopSymbol(int sym) {
    if (sym < 1024) return sym < SDLK_LAST ? sym : SDLK_UNKNOWN;
    switch (sym & 1023) {
    case 57: return SDLK_CAPSLOCK;
    case 70: return SDLK_PRINT;
    case 71: return SDLK_SCROLLOCK;
    case 72: return SDLK_PAUSE;
    case 73: return SDLK_INSERT;
    case 74: return SDLK_HOME;
    case 75: return SDLK_PAGEUP;
    case 76: return SDLK_DELETE;
    case 77: return SDLK_END;
    case 78: return SDLK_PAGEDOWN;
    case 79: return SDLK_RIGHT;
    case 80: return SDLK_LEFT;
    case 81: return SDLK_DOWN;
    case 82: return SDLK_UP;
    case 83: return SDLK_NUMLOCK;
    case 84: return SDLK_KP_DIVIDE;
    case 85: return SDLK_KP_MULTIPLY;
    case 86: return SDLK_KP_MINUS;
    case 87: return SDLK_KP_PLUS;
    case 88: return SDLK_KP_ENTER;
    case 98: return SDLK_KP0;
    case 99: return SDLK_KP_PERIOD;
    case 224: return SDLK_LCTRL;
    case 225: return SDLK_LSHIFT;
    case 226: return SDLK_LALT;
    case 227: return SDLK_LSUPER;
    case 228: return SDLK_RCTRL;
    case 229: return SDLK_RSHIFT;
    case 230: return SDLK_RALT;
    case 231: return SDLK_RSUPER;
    }
    int scan = sym & 1023;
    if (scan >= 58 && scan <= 69) return SDLK_F1 + (scan - 58);
    if (scan >= 89 && scan <= 97) return SDLK_KP1 + (scan - 89);
    return SDLK_UNKNOWN;
}

struct SurfaceExtras {
    Uint32 key = 0;
    Uint8 alpha = SDL_ALPHA_OPAQUE;
};
std::unordered_map<const SDL_Surface*, SurfaceExtras> extras;

} // namespace

int korvoWebPollEvent(SDL_Event* event) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            int sym = desktopSymbol(e.key.keysym.sym);
            e.key.keysym.sym = sym;
            if (sym > 0 && sym < SDLK_LAST) keyState[sym] = e.type == SDL_KEYDOWN;
        }
        if (filter && !filter(&e)) continue;
        if (event) *event = e;
        return 1;
    }
    return 0;
}

Uint8* korvoWebGetKeyState(int* count) {
    if (count) *count = SDLK_LAST;
    return keyState;
}

void korvoWebSetEventFilter(KorvoEventFilter f) { filter = f; }
KorvoEventFilter korvoWebGetEventFilter() { return filter; }

void korvoWebGetCaption(char** title, char** icon) {
    if (title) *title = caption.data();
    if (icon) *icon = nullptr;
}

int korvoWebNoCD() {
    SDL_SetError("no CD-ROM drive in a web page");
    return -1;
}

Uint32 korvoWebColorKey(const SDL_Surface* s) {
    auto it = extras.find(s);
    return it == extras.end() ? 0 : it->second.key;
}

Uint8 korvoWebSurfaceAlpha(const SDL_Surface* s) {
    auto it = extras.find(s);
    return it == extras.end() ? SDL_ALPHA_OPAQUE : it->second.alpha;
}

int korvoWebSetColorKey(SDL_Surface* s, Uint32 flag, Uint32 key) {
    if (!s) return -1;
    extras[s].key = key;
    if (flag & SDL_SRCCOLORKEY) s->flags |= SDL_SRCCOLORKEY;
    else s->flags &= ~SDL_SRCCOLORKEY;
    return SDL_SetColorKey(s, flag, key);
}

int korvoWebSetAlpha(SDL_Surface* s, Uint32 flag, Uint8 alpha) {
    if (!s) return -1;
    extras[s].alpha = alpha;
    if (flag & SDL_SRCALPHA) s->flags |= SDL_SRCALPHA;
    else s->flags &= ~SDL_SRCALPHA;
    return SDL_SetAlpha(s, flag, alpha);
}

void korvoWebFreeSurface(SDL_Surface* s) {
    extras.erase(s);
    SDL_FreeSurface(s);
}

void korvoWebSetCaption(const char* title, const char* icon) {
    caption = title ? title : "";
    SDL_WM_SetCaption(title, icon);
}

// The calls emscripten's SDL does not have.
namespace {
std::unordered_map<int, Mix_Chunk*> playing;
}

#undef Mix_PlayChannelTimed
int korvoWebPlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks) {
    int c = Mix_PlayChannelTimed(channel, chunk, loops, ticks);
    if (c >= 0) playing[c] = chunk;
    return c;
}

// Sleeps (with ASYNCIFY) until the browser shows the next frame; where there
// is no display to wait for (node), until its next turn.
EM_JS(void, korvoWebNextFrame, (), {
    Asyncify.handleSleep(function(wakeUp) {
        if (typeof requestAnimationFrame == "function") requestAnimationFrame(function() { wakeUp(); });
        else setTimeout(wakeUp, 0);
    });
});

int korvoWebFlip(SDL_Surface* screen) {
    int r = SDL_Flip(screen);
    korvoWebNextFrame();
    return r;
}

EM_JS(int, ttfStarted, (), { return SDL.ttfContext ? 1 : 0; });

extern "C" {

Mix_Chunk* Mix_GetChunk(int channel) {
    auto it = playing.find(channel);
    return it == playing.end() ? nullptr : it->second;
}

Mix_Music* Mix_LoadMUSType_RW(SDL_RWops* rw, Mix_MusicType, int freesrc) {
    return (Mix_Music*)Mix_LoadWAV_RW(rw, freesrc);
}

// Music plays from its start or not at all; it has no synchronisation value.
int Mix_SetMusicPosition(double) {
    SDL_SetError("music position not available in a web page");
    return -1;
}
void Mix_RewindMusic(void) {}
int Mix_SetSynchroValue(int) {
    SDL_SetError("music synchronisation not available in a web page");
    return -1;
}

int TTF_WasInit(void) { return ttfStarted(); }

// The browser draws text with its own anti-aliasing; the shaded form's
// background is not drawn.
SDL_Surface* TTF_RenderUTF8_Blended(TTF_Font* font, const char* text, SDL_Color fg) {
    return TTF_RenderText_Blended(font, text, fg);
}
SDL_Surface* TTF_RenderUTF8_Shaded(TTF_Font* font, const char* text, SDL_Color fg, SDL_Color) {
    return TTF_RenderText_Blended(font, text, fg);
}

// The desktop's format of the display.
SDL_Surface* SDL_DisplayFormat(SDL_Surface* s) {
    SDL_Surface* screen = SDL_GetVideoSurface();
    if (!s || !screen) return nullptr;
    return SDL_ConvertSurface(s, screen->format, 0);
}

// Writing files through SDL's own streams is not in a page.
SDL_RWops* SDL_RWFromFP(void*, SDL_bool) {
    SDL_SetError("writing pictures not available in a web page");
    return nullptr;
}
}
