// Text and text console builtins.
#include <string>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/console.h"
#include "engine/text.h"

// These builtins take any arguments off the stack, call an engine function and push its result.
// The last argument lies on top, so the pops run backwards: text(x, y, size, s, option) is filled
// from option down to x. Calls that can fail pass ENGINE_ERROR along with their status.
void basText() {
    int option = popIntOr(4, 0);
    std::string s = popText();
    int size = popInt();
    int y = popInt();
    int x = popInt();
    pushStatus(text(x, y, size, s.c_str(), option), ENGINE_ERROR);
}

void basSetFont() {
    std::string path = popText();
    pushStatus(setfont(path.c_str()), ENGINE_ERROR);
}

void basGetFont() { pushStringCopy(getfont()); }

void basTextRender() {
    // Optional arguments are asked for first, from the last back. Positions count from 0: option
    // is 3, slot is 2, with defaults 0 and -1.
    int option = popIntOr(3, 0);
    int slot = popIntOr(2, -1);
    int size = popInt();
    std::string s = popText();
    pushStatus(textrender(s.c_str(), size, slot, option), ENGINE_ERROR);
}

void basPen() { pushStatus(pen(popIntOr(0, -1)), ENGINE_ERROR); }
void basPaper() { pushStatus(paper(popIntOr(0, -1)), ENGINE_ERROR); }

void basFPrints() { pushStatus(fprints(popText().c_str()), ENGINE_ERROR); }
void basPrints() { pushStatus(prints(popText().c_str()), ENGINE_ERROR); }

void basLocate() { pushNumber(callWithInts(locate)); }
void basAtX() { pushNumber(atx()); }
void basAtY() { pushNumber(aty()); }
void basCursOn() { pushNumber(curson()); }
void basCursOff() { pushNumber(cursoff()); }

// The edited text is the result. A stop while editing is reported like any
// other, so Ctrl+C is not lost in an input field.
static void pushEdited(int status, const std::string& edited) {
    // The text is pushed after a report as well, not only on success.
    if (status == -1) ePrintf(Runtime, "%s", ENGINE_ERROR);
    pushStringCopy(edited.c_str());
}

void basInputs() {
    // A preset longer than EDIT_MAX is cut before editing starts; a shorter or empty one passes
    // whole.
    std::string edited = popText().substr(0, EDIT_MAX);
    std::string request = popText();
    int status = inputS(request.c_str(), edited);
    pushEdited(status, edited);
}

void basZoneInputs() {
    std::string edited = popText().substr(0, EDIT_MAX);
    auto [x, y, l] = popInts<3>();
    int status = zoneinputs(x, y, l, edited);
    pushEdited(status, edited);
}
