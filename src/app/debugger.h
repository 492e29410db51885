// The step debugger panel over the program's display: the error, the source
// lines that lead to it, and the keys to run on, step, watch or end.
#pragma once
#include <functional>
#include <string>

// Show the panel and return when the user presses F5 (run) or F6 (step);
// Ctrl+C ends the run with status 2.
void screendebug();

// Line id the panel lists last (in red).
int debuggerLine();

// How a watch talks to the user: a line written on the panel, and a line
// read after a prompt.
struct WatchIO {
    std::function<void(const std::string&)> say;
    std::function<std::string(const char* prompt)> ask;
};

// The result line of watching `typed`: a variable or constant name, or an
// array name with an optional index part ("a[2,3]", "d[\"key\"]").
std::string watch(const std::string& typed, const WatchIO& io);
// The value text alone; *found (when given) gets the symbol the name is, or null.
struct Symbol;
std::string watchValue(const std::string& typed, const WatchIO& io, Symbol** found);

// At most this many index values are taken for an array element.
constexpr int WATCH_INDEXES = 10;
// Texts of the panel (typed, shown and read) are cut to this many bytes.
constexpr size_t WATCH_TEXT_MAX = 1023;
