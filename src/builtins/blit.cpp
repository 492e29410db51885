// Blit, paste, grab and screen fade builtins.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/blit.h"

void basBlt() { pushStatus(callWithInts(blt), ENGINE_ERROR); }
void basPasteBob() { pushStatus(callWithInts(pastebob), ENGINE_ERROR); }
void basPasteIcon() { pushStatus(callWithInts(pasteicon), ENGINE_ERROR); }
void basGrab() { pushStatus(callWithInts(grab), ENGINE_ERROR); }

void basScreenFade() {
    int t = popIntOr(1, -1);
    int n = popInt();
    pushStatus(screenfade(n, t), ENGINE_ERROR);
}

// One argument asks whether a transition runs; with the screen and the
// picture, the duration is one second unless given.
static constexpr int DEFAULT_SECONDS = 1;

static void transition(int (*start)(int, int, int)) {
    int n, i = -1, t = -1;
    if (argCount >= 3) t = popInt();
    else if (argCount == 2) t = DEFAULT_SECONDS;
    if (argCount >= 2) i = popInt();
    n = popInt();
    pushStatus(start(n, i, t), ENGINE_ERROR);
}

void basScreenFadeIn() { transition(screenfadein); }
void basScreenCrossFade() { transition(screencrossfade); }
