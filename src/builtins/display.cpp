// Display mode, caption and system size builtins.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/engine.h"

void basSetDefaults() { pushStatus(callWithInts(setdefaults), ENGINE_ERROR); }
void basSetDisplay() { pushStatus(callWithInts(setdisplay), ENGINE_ERROR); }
// The engine's value is pushed as it is, with no runtime error for -1, unlike the two setters
// above.
void basSetAlphaChannel() { pushNumber(callWithInts(setalphachannel)); }
// The temporary string lives until the whole statement ends, so the pointer stays valid during
// setcaption.
void basSetCaption() { pushStatus(setcaption(popText().c_str()), ENGINE_ERROR); }

void basCaption() {
    // Starts as empty text, so there is a valid string to push even if caption does not set it.
    const char* title = "";
    caption(&title);
    pushStringCopy(title);
}

void basSystemWidth() { pushNumber(systemwidth()); }
void basSystemHeight() { pushNumber(systemheight()); }
void basDisplayMode() { pushNumber(displaymode()); }
void basDisplayWidth() { pushNumber(displaywidth()); }
void basDisplayHeight() { pushNumber(displayheight()); }
void basDisplayBpp() { pushNumber(displaybpp()); }
