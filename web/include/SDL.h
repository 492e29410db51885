// The desktop's SDL 1.2, built for the page with its dummy video driver
// (tools/setup-deps --web), and what the page adds to it (sdl_web.cpp): the
// display is shown in the page's canvas at each flip, the browser's key and
// mouse events come in as SDL events, and waiting returns to the browser.
#pragma once
#include_next <SDL.h>

int korvoWebFlip(SDL_Surface* screen);
int korvoWebPollEvent(SDL_Event* event);
void korvoWebDelay(Uint32 ms);
#define SDL_Flip korvoWebFlip
#define SDL_PollEvent korvoWebPollEvent
#define SDL_Delay korvoWebDelay
void korvoWebPumpEvents(void);
#define SDL_PumpEvents korvoWebPumpEvents
