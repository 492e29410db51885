// The step debugger panel on screen 8, drawn with the console.
#include "app/debugger.h"

#include <SDL.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "engine/blit.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/image.h"
#include "engine/screen.h"
#include "language/arrays.h"
#include "language/variables.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

static const char* const KEY_BAR = "F5 Run|F6 Step|F4 Watch|Ctrl+c Exit";
static const char* const SELECT_ELEMENT = ":select element of array >";
static constexpr int BLACK = 0, WHITE = 0xFFFFFF, RED = 0xFF0000;
static constexpr int PANEL = 8;
// The panel starts 110 pixels above the bottom of the display and is 100 tall: on a display 480
// high it covers rows 370 to 469 and leaves 10 free below.
static constexpr int PANEL_HEIGHT = 100, PANEL_LIFT = 110, PANEL_ALPHA = 192;
static constexpr int REFRESH_MS = 25;

static std::string cut(std::string s) {
    if (s.size() > WATCH_TEXT_MAX) s.resize(WATCH_TEXT_MAX);
    return s;
}

static std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Takes the top of the runtime's stack as text. The string that popString hands over belongs to
// the caller, so it is copied and then freed here; a null becomes an empty text.
static std::string popped() {
    char* s = popString();
    std::string text = s ? s : "";
    free(s);
    return text;
}

// After a stop by Ctrl+C (error_type 2), or a report of a class other than Syntax, the line is
// that of the running statement; for a syntax report it is the line the parser had reached.
int debuggerLine() { return error_type == 2 || debugReportClass != Syntax ? runLineId : parseLineId; }

// ---- watch -------------------------------------------------------------------

// The index values of "[...]": split at "," and "]" outside double quotes; a
// value written in quotes loses them (and may then be empty).
static std::vector<std::string> indexValues(const std::string& part) {
    std::vector<std::string> values;
    std::string piece;
    bool quoted = false;
    auto finish = [&] {
        std::string v = trim(piece);
        piece.clear();
        // The quotes come off before the test for emptiness is reached, so [""] gives one empty
        // value, while [] or a stray comma gives none. Values past WATCH_INDEXES are dropped.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        else if (v.empty()) return;
        if ((int)values.size() < WATCH_INDEXES) values.push_back(v);
    };
    // Starting at 1 skips the '['. In [2, "a,b"] the first comma ends the value 2, the comma
    // inside the quotes stays in the piece, and ']' ends the value a,b.
    for (size_t i = 1; i < part.size(); i++) {
        char c = part[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ',' || c == ']')) {
            finish();
            if (c == ']') return values;
            continue;
        }
        piece += c;
    }
    // Reached when no closing bracket was typed: what has been gathered still counts as the last
    // value, so a[2 reads like a[2].
    finish();
    return values;
}

// Reads one element through the interpreter's stack: index values, their count, then
// getArrayElement, whose result is popped as text. The user is asked for indexes when the typed
// text had no bracket part.
static std::string watchArray(Symbol* s, const std::string& indexPart, const WatchIO& io) {
    Array* a = getArray(s);
    if (!a) return "invalid";
    std::vector<std::string> values = indexValues(indexPart);
    if (a->isDynamic) {
        io.say("dinamic array:");
        // A dynamic array does not tell how many keys are wanted, so an empty answer ends the
        // questions; no key at all makes the watch invalid.
        while (indexPart.empty() && (int)values.size() < WATCH_INDEXES) {
            std::string v = cut(io.ask(SELECT_ELEMENT));
            if (v.empty()) break;
            values.push_back(v);
        }
        if (values.empty()) return "invalid";
        // Pushed last to first, which leaves the first index nearest the top below the count: a
        // key part ["x","y"] pushes y, x and then 2.
        for (size_t i = values.size(); i-- > 0;) pushStringCopy(values[i].c_str());
    } else {
        io.say("static array:");
        io.say("indexes " + std::to_string(a->indexes) + ", elements " + std::to_string(a->elements) + " ");
        // A static array knows its number of dimensions, so exactly that many questions are put.
        // An empty answer does not stop them; strtod turns it into index 0.
        for (int d = 0; indexPart.empty() && d < a->indexes; d++) values.push_back(cut(io.ask(SELECT_ELEMENT)));
        for (size_t i = values.size(); i-- > 0;) pushNumber((Number)strtod(values[i].c_str(), nullptr));
    }
    pushNumber((Number)values.size());
    getArrayElement(s);
    return popped();
}

std::string watchValue(const std::string& typedIn, const WatchIO& io, Symbol** found) {
    std::string typed = cut(typedIn);
    size_t bracket = typed.find('[');
    std::string name = trim(typed.substr(0, bracket));
    std::string indexPart = bracket == std::string::npos ? "" : typed.substr(bracket);
    // Names are kept in lower case, as the program's text is read.
    for (char& c : name) c = (char)tolower((unsigned char)c);
    Symbol* s = nullptr;
    if (!name.empty()) {
        // The routine being run is searched first, so its local hides a global of the same name.
        s = findSymbol(name.c_str(), currentScope);
        if (!s && currentScope) s = findSymbol(name.c_str(), nullptr);
    }
    std::string value;
    if (!s) {
        value = "not found ";
    } else if (s->symboltype == SYM_VARIABLE || s->symboltype == SYM_CONSTANT ||
               (s->symboltype == SYM_FUNCTION && s == currentScope)) {
        // A function gets here only while it is the current scope, where its name can be read like
        // a variable. Any other routine falls through to the last branch, which shows its kind.
        getVar(s);
        value = popped();
    } else if (s->symboltype == SYM_ARRAY) {
        value = watchArray(s, indexPart, io);
    } else {
        value = symbolName(s->symboltype);  // a routine, keyword or class has no value
    }
    if (found) *found = s;
    return value;
}

// Builds the line shown to the user. Inside a routine foo, x with the value 5 gives the symbol's
// kind followed by foo.x:5; outside any routine it is just x:5. The routine's name is put in front
// even when the name was found as a global or not at all.
std::string watch(const std::string& typedIn, const WatchIO& io) {
    std::string typed = cut(typedIn);
    Symbol* s = nullptr;
    std::string value = watchValue(typed, io, &s);
    std::string line;
    if (currentScope) {
        if (s) line += std::string(symbolName(s->symboltype)) + " ";
        line += std::string(currentScope->name) + ".";
    }
    return cut(line + typed + ":" + value);
}

// ---- the panel -------------------------------------------------------------------

static bool down(SDLKey k) { return key(k) == 1; }

[[noreturn]] static void endRun() {
    terminate();
    eShutdown(2);
}

static void keyBar() {
    locate(0, 0);
    paper(WHITE);
    pen(BLACK);
    fprints(KEY_BAR);
    paper(BLACK);
    pen(WHITE);
}

static std::string sourceText(int id) {
    const SourceCode* src = eFindSource(id);
    if (!src || !src->text) return " ";
    std::string t = src->text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return cut(t);
}

// The description without the line end some reports carry, which the
// console would show as a box.
static std::string description() {
    std::string d = cut(error_description);
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    return d;
}

static void drawPanel(int line, bool describe) {
    int w = displaywidth(), h = displayheight();
    screenopen(PANEL, w, PANEL_HEIGHT, 0, h - PANEL_LIFT, w, PANEL_HEIGHT, 0);
    cls();
    paper(BLACK);
    pen(WHITE);
    if (describe) {
        prints("");
        paper(RED);
        prints(description().c_str());
        paper(BLACK);
    }
    prints("");
    for (int id = line - 2; id <= line; id++) {
        pen(id == line ? RED : WHITE);
        prints(sourceText(id).c_str());
    }
    pen(WHITE);
    keyBar();
    screenswap();
    screenalpha(PANEL, PANEL_ALPHA);
}

static std::string askOnPanel(const char* prompt) {
    std::string answer;
    // Ctrl+C while typing ends the run as it does anywhere in the panel.
    if (inputS(prompt, answer) == -1 && error_type == 2) endRun();
    return answer;
}

static void watchOnPanel() {
    // The panel is made opaque while the user types and reads; the loop in screendebug makes it
    // translucent again once F4 is up.
    screenalpha(PANEL, 255);
    cls();
    keyBar();
    locate(0, 1);
    screenswap();
    WatchIO io{[](const std::string& l) { prints(cut(l).c_str()); }, askOnPanel};
    std::string line = watch(io.ask(">"), io);
    prints(line.c_str());
    keyBar();
}

// Panels open inside a panel when a watch itself raises a report.
static int depth = 0;

void screendebug() {
    // Without a keyboard nobody could answer: carry on as after F5.
    if (nodebug || keyboardAbsent() || !SDLdisplay) {
        debug = 0;
        return;
    }
    eAboutToBlock();
    // An argument of -1 asks for the present setting, which the last line of the function puts
    // back. Refresh stays off until the panel is completely drawn.
    int refresh = autoback(-1);
    autoback(0);
    // The Ctrl+C that stopped the program must be let go first.
    while (down(SDLK_LCTRL) && down(SDLK_c)) SDL_Delay(5);
    int current = screen(-1), oldPaper = paper(-1), oldPen = pen(-1), last = SDLlastscreen;
    // What a panel opened inside this one covers, to be shown again after it.
    bool nested = depth > 0 && SDLscreen_live[PANEL] == 1;
    SDL_Surface* under = nested ? copySurface(SDLscreen[PANEL]) : nullptr;
    int underX = stx[PANEL], underY = sty[PANEL];
    depth++;

    drawPanel(debuggerLine(), error_type != 2);
    autoback(REFRESH_MS);
    bool run = false;
    for (;;) {
        if (down(SDLK_F5)) {
            run = true;
            break;
        }
        if (stopkey() == -1) endRun();
        if (down(SDLK_F6)) break;
        if (down(SDLK_F4)) {
            watchOnPanel();
        } else {
            screenalpha(PANEL, PANEL_ALPHA);
            screenswap();
        }
        SDL_Delay(10);
    }
    // F5 turns debugging off and F6 leaves it on. The wait for both keys to come up that follows
    // keeps one long press from also answering the next panel.
    debug = run ? 0 : 1;
    statementAttention = 1;
    while (down(SDLK_F5) || down(SDLK_F6)) SDL_Delay(5);

    depth--;
    // A nested panel hands the screen back to the outer one with its pixels and position, instead
    // of closing it, because the outer loop still uses it.
    if (under) {
        if (SDLscreen[PANEL]) copyPixels(under, 0, 0, under->w, under->h, SDLscreen[PANEL], 0, 0);
        SDL_FreeSurface(under);
        stx[PANEL] = underX;
        sty[PANEL] = underY;
    } else {
        screenclose(PANEL);
        SDLlastscreen = last;
    }
    paper(oldPaper);
    pen(oldPen);
    screen(current);
    screenswap();
    autoback(refresh);
}
