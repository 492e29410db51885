// Engine start and stop. (The display modes and queries grow here.)
#include <SDL.h>

#include "engine/engine.h"

char* fontPath = nullptr;

int initialize(int audio, int socket, int defaults) {
    (void)audio;
    (void)socket;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) < 0) {
        fprintf(stderr, "Unable to init SDL: %s\n", SDL_GetError());
        exit(1);
    }
    if (defaults) SDL_SetVideoMode(640, 480, 0, 0x70010001);
    return 0;
}

void terminate() { SDL_Quit(); }
