// Defaults of the engine's calls into later modules: each behaves as the
// module's table would while it is empty. A module defines the same name
// and its definition takes the place of the weak one here.
#include "engine/hooks.h"

#define HOOK __attribute__((weak))

HOOK Uint32 colorkey = 0xFFFFFFFF;
HOOK void resetimages() {}

HOOK void resetsounds() {}

HOOK int SDLupdatesprite = 0;
HOOK int SDLupdatebob = 0;
HOOK void resetsprites() {}
HOOK void resetbobs() {}
HOOK int spriteclip(int, int, int, int) { return 0; }
HOOK int sprite(int, int, int, int) { return 0; }
HOOK int autoupdatesprite(int m) {
    SDLupdatesprite = m;
    return m;
}
HOOK int autoupdatebob(int m) {
    SDLupdatebob = m;
    return m;
}
HOOK int drawbobs() { return 0; }
HOOK void drawsprites() {}
HOOK void drawmousesprite() {}
HOOK void restorebobs() {}

HOOK int mousepointer = 0;
HOOK int mousestate = 0;
HOOK int changemouse(int n) {
    if (n == -1) return mousepointer;
    mousepointer = (n >= 1 && n <= 3) ? n : 0;
    return 0;
}
HOOK int mouseshow() {
    mousestate = 1;
    return 0;
}
HOOK int xmouse() { return 0; }
HOOK int ymouse() { return 0; }

HOOK int paper_color = 0;
HOOK int createfont() { return 0; }
HOOK int createcursor() { return 0; }
HOOK int cursoff() { return 0; }

HOOK int fadeflag[9] = {0};
HOOK int crossfadeflag[9] = {0};
HOOK Uint32 fadedelay[9] = {0};
HOOK void resetfades() {
    for (int s = 0; s < 9; s++) fadeflag[s] = crossfadeflag[s] = 0, fadedelay[s] = 0;
}
HOOK void fadehandler(int) {}
HOOK void crossfadehandler(int) {}

HOOK int fademusic_t = 0;
HOOK int fademusic_delay = 0;
HOOK void fademusichandler() { fademusic_t = 0; }
