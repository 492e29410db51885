/* Plain SDL counterpart of lines.korvo. Arguments: pairs of lines [dump file] */
#include <stdio.h>
#include <stdlib.h>

#include "draw.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int count = atoi(argv[1]);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) return 1;
    SDL_Surface* display = SDL_SetVideoMode(640, 480, 32, SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE);
    if (!display) return 1;
    SDL_Surface* screen = SDL_DisplayFormat(display);
    Uint32 start = SDL_GetTicks();
    for (int i = 1; i <= count; i++) {
        int c = (i * 97) % 16777216;
        Uint32 ink = SDL_MapRGB(screen->format, (c >> 16) & 255, (c >> 8) & 255, c & 255);
        int x = i % 640, y = i % 480;
        line32(screen, x, 0, 639 - x, 479, ink);
        line32(screen, 0, y, 639, 479 - y, ink);
    }
    if (argc > 2) dump(screen, argv[2]);
    printf("result: lines %d ms %u\n", 2 * count, SDL_GetTicks() - start);
    SDL_Quit();
    return 0;
}
