// Virtual screen, viewport, offset and frame pacing builtins.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/screen.h"

// Forwards screen, viewport and frame pacing calls to the engine. Builtins that open, select,
// order, clone or copy screens first pass the number through checkScreen, which reports but does
// not stop the call. Results then leave by one of two routes: pushStatus, where a failure is
// reported, or pushNumber, where rectangle, offset and size values arrive unaltered.
static const char* const CLONE_SCREEN_ERROR = "DIZuvoduv Error:you can use 0 to 7 screen !!! \n";
static const char* const COPY_SCREEN_ERROR = "DIZuvoduv Error: Error:you can use 0 to 7 screen !!! \n";

// Programs may use screens 0 to 7 (8 is the debugger's); the call is still
// made after the report.
static void checkScreen(int n, const char* message, bool negativeToo = false) {
    // By default a negative number passes silently, because -1 also marks an argument left out.
    // With negativeToo set, -1 is reported just as 8 is.
    if (n > 7 || (negativeToo && n < 0)) ePrintf(Runtime, "%s", message);
}

void basScreen() {
    // Without an argument n is -1, which checkScreen lets through, so the engine receives it with
    // no range message.
    int n = popIntOr(0, -1);
    checkScreen(n, SCREEN_ERROR);
    pushStatus(screen(n), ENGINE_ERROR);
}

void basScreenZ() {
    int z = popIntOr(1, -1);
    int n = popInt();
    checkScreen(n, SCREEN_ERROR);
    pushStatus(screenz(n, z), ENGINE_ERROR);
}

void basLastScreen() { pushStatus(lastscreen(), ENGINE_ERROR); }
void basDirectScreen() { pushStatus(directscreen(), ENGINE_ERROR); }

void basScreenOpen() {
    // The array holds the arguments in written order, so a[0] is the first one. std::apply spreads
    // it over the parameters of screenopen, so the size 8 must match their number.
    auto a = popInts<8>();
    checkScreen(a[0], SCREEN_ERROR);
    pushStatus(std::apply(screenopen, a), ENGINE_ERROR);
}

void basScreenClose() { pushStatus(callWithInts(screenclose), ENGINE_ERROR); }

void basScreenClone() {
    auto a = popInts<7>();
    checkScreen(a[0], CLONE_SCREEN_ERROR);
    pushStatus(std::apply(screenclone, a), ENGINE_ERROR);
}

void basScreenCopy() {
    auto a = popInts<8>();
    checkScreen(a[0], COPY_SCREEN_ERROR, true);
    // The copy takes two screen numbers, at indexes 0 and 5. Each is checked on its own, so a call
    // with 9 and -1 reports twice.
    checkScreen(a[5], COPY_SCREEN_ERROR, true);
    pushStatus(std::apply(screencopy, a), ENGINE_ERROR);
}

void basScreenAlpha() { pushStatus(callWithInts(screenalpha), ENGINE_ERROR); }
void basScreenLock() { pushStatus(callWithInts(screenlock), ENGINE_ERROR); }
void basScreenUnlock() { pushStatus(callWithInts(screenunlock), ENGINE_ERROR); }
void basScreenRect() { pushNumber(callWithInts(screenrect)); }
void basXScreenRect() { pushNumber(xscreenrect()); }
void basYScreenRect() { pushNumber(yscreenrect()); }
void basWScreenRect() { pushNumber(wscreenrect()); }
void basHScreenRect() { pushNumber(hscreenrect()); }
void basFlagScreenRect() { pushNumber(flagscreenrect()); }
void basScreenWidth() { pushNumber(screenwidth()); }
void basScreenHeight() { pushNumber(screenheight()); }
void basOffset() { pushNumber(callWithInts(offset)); }
void basXOffset() { pushNumber(xoffset()); }
void basYOffset() { pushNumber(yoffset()); }
void basCls() { pushNumber(cls()); }
void basScreenSwap() { pushStatus(screenswap(), ENGINE_ERROR); }
// A missing argument becomes -1, and the result is pushed unchecked; dualplayfield and fps are
// handled the same way.
void basSetAutoBack() { pushNumber(autoback(popIntOr(0, -1))); }
void basDualPlayfield() { pushNumber(dualplayfield(popIntOr(0, -1))); }
void basWaitVbl() { pushStatus(waitvbl(), ENGINE_ERROR); }
void basFps() { pushNumber(fps(popIntOr(0, -1))); }
