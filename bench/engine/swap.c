/* Plain SDL 1.2 counterpart of swap.korvo: the same surfaces, blits and
 * flips, written directly. Arguments: screens sprites bobs frames */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FLAGS (SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE)

/* Draws a filled disc on a 0 background, then converts it to the display's format so that later
   blits need no pixel conversion. SDL_DisplayFormat needs the video mode to be set already. The
   caller owns the returned surface. */
static SDL_Surface* ball(SDL_Surface* display) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 32, 32, 0, 0, 0, 0);
    Uint32 c = SDL_MapRGB(s->format, 255, 200, 0);
    SDL_FillRect(s, NULL, 0);
    /* The test is strict: on row 16, x = 2 gives 196 < 225 and is inside, while x = 1 gives 225
       and is not. */
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            if ((x - 16) * (x - 16) + (y - 16) * (y - 16) < 15 * 15)
                ((Uint32*)((Uint8*)s->pixels + y * s->pitch))[x] = c;
    SDL_Surface* keyed = SDL_DisplayFormat(s);
    SDL_FreeSurface(s);
    /* Pixels of value 0, the background filled above, are skipped by blits, so only the disc is
       drawn. */
    SDL_SetColorKey(keyed, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    return keyed;
}

/* The pixels of a w x h area as they are, row by row (both surfaces of one
 * format, the area inside both). */
/* Not inlined: the compiler would copy each row with a slow string move. */
__attribute__((noinline)) static void copyRect(SDL_Surface* src, int sx, int sy, SDL_Surface* dst, int dx, int dy, int w, int h) {
    /* sx and dx count pixels and must be scaled to bytes, while pitch is in bytes already. */
    int bpp = src->format->BytesPerPixel;
    for (int r = 0; r < h; r++)
        memcpy((Uint8*)dst->pixels + (dy + r) * dst->pitch + dx * bpp,
               (Uint8*)src->pixels + (sy + r) * src->pitch + sx * bpp, (size_t)w * bpp);
}

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    int screens = atoi(argv[1]), sprites = atoi(argv[2]), bobs = atoi(argv[3]), frames = atoi(argv[4]);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) return 1;
    SDL_Surface* display = SDL_SetVideoMode(640, 480, 32, FLAGS);
    if (!display) return 1;
    SDL_Surface* pic = ball(display);
    SDL_Surface* screen[8];
    for (int s = 0; s < screens; s++) {
        screen[s] = SDL_DisplayFormat(display);
        SDL_FillRect(screen[s], NULL, SDL_MapRGB(display->format, 30 * s, 100, 255 - 30 * s));
    }
    /* The last screen is copied to the display last and covers the others, so the bobs are drawn
       into this one. */
    SDL_Surface* top = screen[screens - 1];
    /* The extra element keeps the requested size above zero when the count is 0. */
    SDL_Rect* sp = malloc(sizeof(SDL_Rect) * (sprites + 1));
    SDL_Rect* bp = malloc(sizeof(SDL_Rect) * (bobs + 1));
    SDL_Surface** back = malloc(sizeof(SDL_Surface*) * (bobs + 1));
    for (int i = 0; i < sprites; i++) sp[i] = (SDL_Rect){(i * 37) % 608, (i * 53) % 448, 32, 32};
    for (int i = 0; i < bobs; i++) {
        /* 608 = 640 - 32 and 448 = 480 - 32, so the whole 32 x 32 square lies on the screen.
           copyRect does no clipping and depends on this. */
        bp[i] = (SDL_Rect){(i * 41) % 608, (i * 29) % 448, 32, 32};
        back[i] = SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 32, 32, top->format->Rmask, top->format->Gmask,
                                       top->format->Bmask, top->format->Amask);
    }
    Uint32 start = 0;
    /* Pass -1 is a full frame that is not timed; the clock starts at pass 0, so the result covers
       exactly the given number of frames. */
    for (int f = -1; f < frames; f++) {
        if (f == 0) start = SDL_GetTicks();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) return 2;
        /* bobs: save what lies under each, then draw them all */
        for (int i = 0; i < bobs; i++) copyRect(top, bp[i].x, bp[i].y, back[i], 0, 0, 32, 32);
        /* A separate loop, so that every background is saved before a bob is drawn; otherwise
           overlapping bobs would be saved into each other's background. */
        for (int i = 0; i < bobs; i++) {
            /* SDL_BlitSurface writes the clipped rectangle back into its last argument, so it gets
               a copy and the stored position stays unchanged. */
            SDL_Rect to = bp[i];
            SDL_BlitSurface(pic, NULL, top, &to);
        }
        for (int s = 0; s < screens; s++) copyRect(screen[s], 0, 0, display, 0, 0, 640, 480);
        for (int i = 1; i < sprites; i++) {
            SDL_Rect to = sp[i];
            SDL_BlitSurface(pic, NULL, display, &to);
        }
        /* Sprite 0 is drawn after all the others and so lies on top of them. */
        if (sprites > 0) {
            SDL_Rect to = sp[0];
            SDL_BlitSurface(pic, NULL, display, &to);
        }
        SDL_Flip(display);
        /* Puts back the saved squares, so the next frame starts from a top screen without bobs. */
        for (int i = 0; i < bobs; i++) copyRect(back[i], 0, 0, top, bp[i].x, bp[i].y, 32, 32);
    }
    Uint32 ms = SDL_GetTicks() - start;
    printf("result: frames %d ms %u\n", frames, ms);
    SDL_Quit();
    return 0;
}
