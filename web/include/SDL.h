// The SDL 1.2 interface the runtime is written against, over emscripten's
// browser-backed SDL, whose headers are those of SDL 1.3. Key symbols keep
// the desktop's 1.2 values (they are the values of the language's key
// constants); events are translated to them as they are read (sdl_web.cpp).
// A page has no CD drive: the CD calls find none, as a desktop without one.
#pragma once

#include <SDL_stdinc.h>
#include <SDL_scancode.h>
#include <SDL_keysym.h> // the desktop's 1.2 key symbols (copied by web.cmake)
#define _SDL_keycode_h
typedef Sint32 SDL_Keycode;
typedef SDLMod SDL_Keymod;

#include_next <SDL.h>

#include <stdio.h>

// SDL_compat.h renames 1.2 names to 1.3 ones the 1.2 table above does not have.
#undef SDLK_KP0
#undef SDLK_KP1
#undef SDLK_KP2
#undef SDLK_KP3
#undef SDLK_KP4
#undef SDLK_KP5
#undef SDLK_KP6
#undef SDLK_KP7
#undef SDLK_KP8
#undef SDLK_KP9
#undef SDLK_NUMLOCK
#undef SDLK_SCROLLOCK
#undef SDLK_PRINT
#undef SDLK_LMETA
#undef SDLK_RMETA
#undef KMOD_LMETA
#undef KMOD_RMETA
#undef KMOD_META
#define KMOD_META (KMOD_LMETA | KMOD_RMETA)

// Events, read through the translation of key symbols and the 1.2 filter.
typedef int(SDLCALL* KorvoEventFilter)(const SDL_Event* event);
int korvoWebPollEvent(SDL_Event* event);
Uint8* korvoWebGetKeyState(int* count);
void korvoWebSetEventFilter(KorvoEventFilter filter);
KorvoEventFilter korvoWebGetEventFilter(void);
void korvoWebGetCaption(char** title, char** icon);
#define SDL_PollEvent korvoWebPollEvent
#define SDL_GetKeyState korvoWebGetKeyState
#define SDL_SetEventFilter korvoWebSetEventFilter
#define SDL_GetEventFilter korvoWebGetEventFilter
#define SDL_WM_GetCaption korvoWebGetCaption
#define SDL_EventFilter KorvoEventFilter

// No CD drives.
#define SDL_INIT_CDROM 0
#define SDL_MAX_TRACKS 99
#define SDL_AUDIO_TRACK 0x00
#define SDL_DATA_TRACK 0x04
#define CD_FPS 75
typedef enum { CD_TRAYEMPTY, CD_STOPPED, CD_PLAYING, CD_PAUSED, CD_ERROR = -1 } CDstatus;
#define CD_INDRIVE(status) ((int)(status) > 0)
typedef struct SDL_CDtrack {
    Uint8 id;
    Uint8 type;
    Uint16 unused;
    Uint32 length;
    Uint32 offset;
} SDL_CDtrack;
typedef struct SDL_CD {
    int id;
    CDstatus status;
    int numtracks;
    int cur_track;
    int cur_frame;
    SDL_CDtrack track[SDL_MAX_TRACKS + 1];
} SDL_CD;
int korvoWebNoCD(void);
static inline int SDL_CDNumDrives(void) { return 0; }
static inline const char* SDL_CDName(int) { korvoWebNoCD(); return NULL; }
static inline SDL_CD* SDL_CDOpen(int) { korvoWebNoCD(); return NULL; }
static inline CDstatus SDL_CDStatus(SDL_CD*) { return (CDstatus)korvoWebNoCD(); }
static inline int SDL_CDPlayTracks(SDL_CD*, int, int, int, int) { return korvoWebNoCD(); }
static inline int SDL_CDPlay(SDL_CD*, int, int) { return korvoWebNoCD(); }
static inline int SDL_CDPause(SDL_CD*) { return korvoWebNoCD(); }
static inline int SDL_CDResume(SDL_CD*) { return korvoWebNoCD(); }
static inline int SDL_CDStop(SDL_CD*) { return korvoWebNoCD(); }
static inline int SDL_CDEject(SDL_CD*) { return korvoWebNoCD(); }
static inline void SDL_CDClose(SDL_CD*) {}

// Surfaces: 1.3 keeps the colour key and the surface alpha outside the format.
Uint32 korvoWebColorKey(const SDL_Surface* surface);
Uint8 korvoWebSurfaceAlpha(const SDL_Surface* surface);

static inline SDL_RWops* SDL_RWFromFP(FILE* file, int autoclose) {
    return SDL_RWFromFP((void*)file, autoclose ? SDL_TRUE : SDL_FALSE);
}

// Kept here as well as passed on, to be read back.
int korvoWebSetColorKey(SDL_Surface* surface, Uint32 flag, Uint32 key);
int korvoWebSetAlpha(SDL_Surface* surface, Uint32 flag, Uint8 alpha);
void korvoWebFreeSurface(SDL_Surface* surface);
void korvoWebSetCaption(const char* title, const char* icon);
#define SDL_SetColorKey korvoWebSetColorKey
#define SDL_SetAlpha korvoWebSetAlpha
#define SDL_FreeSurface korvoWebFreeSurface
#define SDL_WM_SetCaption korvoWebSetCaption

// The page's SDL stays up for the page's life; it says so on every quit.
static inline void korvoWebQuit(void) {}
#define SDL_Quit korvoWebQuit

// Every composite ends by giving the browser its turn until the next frame
// of the display (sdl_web.cpp): a program's own endless loop runs at the
// display's rate and the page stays alive.
int korvoWebFlip(SDL_Surface* screen);
#define SDL_Flip korvoWebFlip
