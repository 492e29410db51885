// Engine start and stop, display modes and display queries.
#pragma once
#include <SDL.h>

// Start video, audio (unless audio is 0), networking (unless socket is 0),
// joysticks and fonts, and the default display unless defaults is 0.
int initialize(int audio, int socket, int defaults);
int terminate();

// Default TrueType font file of the text output.
extern char* fontPath;

constexpr int NUM_JOYSTICKS = 16;

extern SDL_Surface* SDLdisplay;
extern int display_mode;
extern const SDL_VideoInfo* SystemInfo;
extern int SystemWidth, SystemHeight;
extern int SDLnoAlphaChannel;
extern int enabledsound;
extern int num_joystick;
extern SDL_Joystick* SDLjoy[NUM_JOYSTICKS];

// SDL_SetVideoMode flags of the five display modes.
extern const Uint32 DISPLAY_MODE_FLAGS[5];

int setdisplay(int w, int h, int bpp, int mode);
int setdefaults(int w, int h, int bpp, int mode);
int setalphachannel(int v);
int setcaption(const char* title);
// The window title (owned by the library; "" when none was set).
int caption(const char** title);
int systemwidth();
int systemheight();
int displaymode();
int displaywidth();
int displayheight();
int displaybpp();
