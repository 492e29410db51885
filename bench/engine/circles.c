/* Plain SDL counterpart of circles.korvo. Arguments: count radius [dump file] */
#include <stdio.h>
#include <stdlib.h>

#include "draw.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int count = atoi(argv[1]), radius = atoi(argv[2]);
    SDL_Surface* screen = openScreen();
    if (!screen) return 1;
    Uint32 start = SDL_GetTicks();
    /* Centres wrap to stay within 640 x 480: circle 20 is drawn at x = 740 % 640 = 100 and y =
       1060 % 480 = 100. The parts of a circle beyond an edge are clipped by span32. */
    for (int i = 1; i <= count; i++) {
        Uint32 ink = inkFor(screen, i);
        fillcircle32(screen, (i * 37) % 640, (i * 53) % 480, radius, ink);
    }
    if (argc > 3) dump(screen, argv[3]);
    printf("result: circles %d ms %u\n", count, SDL_GetTicks() - start);
    SDL_Quit();
    return 0;
}
