// Event pump, keyboard, timers and the housekeeping tick.
#include "engine/events.h"

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/graphics.h"
#include "engine/hooks.h"
#include "engine/screen.h"
#include "runtime/diagnostics.h"

// Drains the SDL event queue into one remembered key character and runs the engine's timed work by
// polling. getevent stores that character in lastkey for inkey and waitkey, while key and stopkey
// look up SDL's live key state instead. Fades, colour cycling and the screen refresh move on when
// autotimer finds their deadline passed, so both waiting loops keep calling it between short
// sleeps.
int lastkey = 0;

// Character of a key press that carries none of its own: the keypad digits
// and signs that have one, and Delete.
static int keypadCharacter(SDLKey sym) {
    if (sym >= SDLK_KP0 && sym <= SDLK_KP9) return '0' + (sym - SDLK_KP0);
    switch (sym) {
    case SDLK_KP_PERIOD: return '.';
    case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_ENTER: return 13;
    case SDLK_DELETE: return 127;
    default: return 0;
    }
}

int getevent() {
    if (quitSignal) quitProgram();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYUP: lastkey = 0; break;
        case SDL_QUIT:
            quitProgram();
        case SDL_KEYDOWN:
            lastkey = event.key.keysym.unicode;
            if (lastkey == 0) lastkey = keypadCharacter(event.key.keysym.sym);
            break;
        default: break;
        }
    }
    SDL_PumpEvents();
    return 0;
}

int stopkey() {
    getevent();
    int count = 0;
    Uint8* keys = SDL_GetKeyState(&count);
    // SDL reports how many entries the state array has, so both indexes are checked against count
    // before they are read.
    if (keys && count > SDLK_c && count > SDLK_LCTRL && keys[SDLK_LCTRL] && keys[SDLK_c])
        return eEngineStop("ctrl+c pressed by the user\n");
    return 0;
}

Uint32 chrono() { return SDL_GetTicks(); }

// Wrap-safe "the counter is past t".
static bool past(Uint32 now, Uint32 t) { return (Sint32)(now - t) > 0; }

int autotimer() {
    Uint32 now = SDL_GetTicks();
    for (int s = 0; s < NUM_SCREENS; s++) {
        // A delay of 0 marks a screen with no fade; fade and crossfade share this one deadline,
        // stepping at most once per 10 ms.
        if (fadedelay[s] != 0 && past(now, fadedelay[s])) {
            fadedelay[s] = now + 10;
            if (fadeflag[s] > 0) fadehandler(s);
            if (crossfadeflag[s] > 0) crossfadehandler(s);
        }
    }
    if (fademusic_t > 0 && past(now, (Uint32)fademusic_delay)) fademusichandler();
    if (colorcycling_delay > 0 && past(now, colorcycling_next)) colorcyclinghandler();
    if (SDLautoback > 0 && past(now, SDLautobacktime)) {
        if (screenswap() == -1) return -1;
        // The clock is read again after the swap, so a slow swap pushes the next refresh back
        // instead of making it due at once.
        SDLautobacktime = SDL_GetTicks() + (Uint32)SDLautoback;
    }
    return 0;
}

int waitTime(int t) {
    if (t <= 0) return 0;
    eAboutToBlock();
    Uint32 end = SDL_GetTicks() + (Uint32)t;
    // Arguments are swapped to ask whether end still lies ahead: started at tick 1000 with t = 20,
    // the loop stops once the clock reads 1020 or more.
    while (past(end, SDL_GetTicks())) {
        SDL_Delay(5);
        getevent();
        if (stopkey() == -1) return -1;
        if (autotimer() == -1) return -1;
    }
    return 0;
}

int key(int keycode) {
    if (keycode < 1 || keycode > 512)
        return eEngineError("DIZuvoduv error - key: invalid keycode value ",
                            "DIZuvoduv error- key: %d is an invalid keycode value", keycode);
    if (autotimer() == -1) return -1;
    getevent();
    int count = 0;
    Uint8* keys = SDL_GetKeyState(&count);
    return keys && keycode < count && keys[keycode] ? 1 : 0;
}

int inkey() {
    if (autotimer() == -1) return -1;
    getevent();
    // Reading does not clear lastkey, so a key still held is returned again by the next call.
    return lastkey;
}

int waitkey(int keycode) {
    eAboutToBlock();
    for (;;) {
        int k = inkey();
        // keycode is a character here, not an SDL key number as in key(): 65 waits for a capital
        // A, and 0 accepts any character.
        if (keycode == 0 ? k != 0 : k == keycode) return 0;
        SDL_Delay(5);
        if (autotimer() == -1) return -1;
    }
}
