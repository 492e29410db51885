/* Plain SDL counterpart of circles.korvo. Arguments: count radius [dump file] */
#include <stdio.h>
#include <stdlib.h>

#include "draw.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int count = atoi(argv[1]), radius = atoi(argv[2]);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) return 1;
    SDL_Surface* display = SDL_SetVideoMode(640, 480, 32, SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE);
    if (!display) return 1;
    SDL_Surface* screen = SDL_DisplayFormat(display);
    Uint32 start = SDL_GetTicks();
    for (int i = 1; i <= count; i++) {
        int c = (i * 97) % 16777216;
        Uint32 ink = SDL_MapRGB(screen->format, (c >> 16) & 255, (c >> 8) & 255, c & 255);
        fillcircle32(screen, (i * 37) % 640, (i * 53) % 480, radius, ink);
    }
    if (argc > 3) dump(screen, argv[3]);
    printf("result: circles %d ms %u\n", count, SDL_GetTicks() - start);
    SDL_Quit();
    return 0;
}
