/* Plain SDL 1.2 counterpart of korvrt running `print 1`: the subsystems the
 * engine starts, the default 640 x 480 display of window mode 1 with its
 * caption, one line printed. Timed whole, start-up included, by
 * bench/startup.py. */
#include <SDL.h>
#include <stdio.h>

#define FLAGS (SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE)

int main(void) {
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) return 1;
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_InitSubSystem(SDL_INIT_CDROM);
    SDL_Surface* display = SDL_SetVideoMode(640, 480, 0, FLAGS);
    if (!display) return 1;
    SDL_WM_SetCaption("Korvo", "Korvo");
    SDL_FillRect(display, NULL, 0);
    SDL_Flip(display);
    printf("1\n");
    SDL_Quit();
    return 0;
}
