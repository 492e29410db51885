/* Plain SDL counterpart of ttf.korvo: the font opened once, each call one
 * blended rendering blitted to the screen. Argument: calls */
#include <SDL.h>
#include <SDL_ttf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int count = atoi(argv[1]);
    /* SDL_Init runs first; the || skips TTF_Init when it fails. */
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || TTF_Init() < 0) return 1;
    SDL_Surface* display = SDL_SetVideoMode(640, 480, 32, SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE);
    if (!display) return 1;
    SDL_Surface* screen = SDL_DisplayFormat(display);
    TTF_Font* font = TTF_OpenFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 20);
    if (!font) return 1;
    SDL_Color ink = {255, 255, 0, 0};
    Uint32 start = SDL_GetTicks();
    for (int i = 1; i <= count; i++) {
        /* Each rendering is a new surface owned by this loop, so it is freed in the same pass;
           otherwise memory would grow with the count. */
        SDL_Surface* r = TTF_RenderUTF8_Blended(font, "Score: 123456", ink);
        /* The blit takes only the position from this rectangle, so width and height can be 0. Call
           20 lands at x = 740 % 560 = 180 and y = 1060 % 450 = 160. */
        SDL_Rect to = {(Sint16)((i * 37) % 560), (Sint16)((i * 53) % 450), 0, 0};
        SDL_BlitSurface(r, NULL, screen, &to);
        SDL_FreeSurface(r);
    }
    printf("result: calls %d ms %u\n", count, SDL_GetTicks() - start);
    TTF_CloseFont(font);
    SDL_Quit();
    return 0;
}
