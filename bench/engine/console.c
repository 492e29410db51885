/* Plain SDL counterpart of prints.korvo and fprints.korvo: 9 x 13 cells, each
 * character one fill and one colour-keyed glyph blit; a full screen scrolls
 * by moving its rows up, with a composite before and after.
 * With fpens each line is in the other of two pen colours, whose glyphs are
 * made once. Arguments: prints LINES | fprints PAGES | fpens PAGES */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Text is drawn on screen, and display receives it only in composite. glyph points at one of the
   two sets in glyphs, so a change of pen is a change of pointer. */
static SDL_Surface *display, *screen, **glyph, *glyphs[2][256];
static int col, row, cols, rows;

/* Empties the event queue first; a quit event ends the process with code 2. Rows are copied one at
   a time because the two surfaces may differ in pitch, at 4 bytes a pixel. */
static void composite(void) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_QUIT) exit(2);
    for (int y = 0; y < screen->h; y++)
        memcpy((Uint8*)display->pixels + y * display->pitch, (Uint8*)screen->pixels + y * screen->pitch,
               (size_t)screen->w * 4);
    SDL_Flip(display);
}

static void newline(void) {
    col = 0;
    if (++row < rows) return;
    composite();
    memmove(screen->pixels, (Uint8*)screen->pixels + 13 * screen->pitch, (size_t)(screen->h - 13) * screen->pitch);
    SDL_Rect bottom = {0, (Sint16)(screen->h - 13), (Uint16)screen->w, 13};
    SDL_FillRect(screen, &bottom, 0);
    /* row has run one past the end; stepping back keeps the next text on the last row. */
    row--;
    composite();
}

static void put(unsigned char c) {
    SDL_Rect cell = {(Sint16)(9 * col), (Sint16)(13 * row), 9, 13};
    /* The keyed blit skips pixels of value 0, so without this fill the previous character would
       show through. */
    SDL_FillRect(screen, &cell, 0);
    /* Only 8 of the 9 cell columns are copied, which leaves a blank column between characters. */
    SDL_Rect from = {0, 0, 8, 13}, to = cell;
    SDL_BlitSurface(glyph[c], &from, screen, &to);
    if (++col >= cols) newline();
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int prints = strcmp(argv[1], "prints") == 0, pens = strcmp(argv[1], "fpens") == 0, count = atoi(argv[2]);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) return 1;
    display = SDL_SetVideoMode(640, 480, 32, SDL_DOUBLEBUF | SDL_HWPALETTE | SDL_ANYFORMAT | SDL_SRCALPHA | SDL_HWSURFACE);
    if (!display) return 1;
    screen = SDL_DisplayFormat(display);
    SDL_FillRect(screen, NULL, 0);
    cols = screen->w / 9, rows = screen->h / 13;
    for (int set = 0; set < 2; set++) {
        Uint32 pen = set ? SDL_MapRGB(screen->format, 255, 255, 0) : SDL_MapRGB(screen->format, 0, 255, 255);
        for (int c = 0; c < 256; c++) {
            SDL_Surface* g = SDL_CreateRGBSurface(SDL_SWSURFACE, 10, 13, 32, screen->format->Rmask,
                                                  screen->format->Gmask, screen->format->Bmask, 0);
            SDL_FillRect(g, NULL, 0);
            for (int r = 3; r < 12; r++)
                for (int k = 0; k < 8; k++)
                    if (((c * 37 + r * 11) >> k) & 1) ((Uint32*)((Uint8*)g->pixels + r * g->pitch))[k] = pen;
            SDL_SetColorKey(g, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
            glyphs[set][c] = g;
        }
    }
    glyph = glyphs[0];
    const char* line = prints ? "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ"
                              : "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod";
    int len = (int)strlen(line);
    long chars = 0;
    Uint32 start = SDL_GetTicks();
    for (int i = 0; i < count; i++) {
        if (prints) {
            for (int k = 0; k < len; k++) put((unsigned char)line[k]);
            newline();
            chars += len;
        } else {
            col = row = 0;
            /* This text has 71 characters and 640 / 9 gives 71 columns, so put starts each new row
               itself. 35 lines end on row index 35 of 36 rows, so a page never scrolls and
               composite is not called. */
            for (int r = 0; r < 35; r++) {
                if (pens) glyph = glyphs[(r + 1) % 2];
                for (int k = 0; k < len; k++) put((unsigned char)line[k]);
                chars += len;
            }
        }
    }
    printf("result: chars %ld ms %u\n", chars, SDL_GetTicks() - start);
    SDL_Quit();
    return 0;
}
