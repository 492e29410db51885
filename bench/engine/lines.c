/* Plain SDL counterpart of lines.korvo. Arguments: pairs of lines [dump file] */
#include <stdio.h>
#include <stdlib.h>

#include "draw.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int count = atoi(argv[1]);
    SDL_Surface* screen = openScreen();
    if (!screen) return 1;
    Uint32 start = SDL_GetTicks();
    for (int i = 1; i <= count; i++) {
        Uint32 ink = inkFor(screen, i);
        int x = i % 640, y = i % 480;
        /* Both lines of a pass run through the middle of the screen: i = 100 draws (100, 0) to
           (539, 479) and (0, 100) to (639, 379). */
        line32(screen, x, 0, 639 - x, 479, ink);
        line32(screen, 0, y, 639, 479 - y, ink);
    }
    if (argc > 2) dump(screen, argv[2]);
    /* Each pass drew two lines, so the count printed is doubled. */
    printf("result: lines %d ms %u\n", 2 * count, SDL_GetTicks() - start);
    SDL_Quit();
    return 0;
}
