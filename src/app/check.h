// Parse-only checking: a program's diagnostics and outline, with no
// statement run and no engine started (korvrt --check, the language server).
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

struct CheckDiagnostic {
    std::string file;  // as the reports name it; a relative include is joined to the program's directory
    int line = 0;      // 1-based; 0 when the report has no line
    int column = 0;    // 1-based byte column of the token the report was made at
    std::string message;
};

// A name the program declares, at the place it was last declared (for a
// routine: its definition, when it has one).
struct CheckSymbol {
    std::string name;
    int kind = 0;        // SymbolType
    std::string scope;   // the routine it belongs to; "" for a global
    std::string file;
    int line = 0;
    int column = 0;
    int endLine = 0;     // a routine: the line of its terminator (0: none seen)
    std::vector<std::string> params;  // a routine: its parameters in order
    bool forward = false;  // a routine called or declared but never defined
};

struct CheckResult {
    std::vector<CheckDiagnostic> diagnostics;
    std::vector<CheckSymbol> symbols;
    // The lines that hold a statement, per file (named as diagnostics name it).
    std::map<std::string, std::set<int>> statementLines;
};

// Parses the program `path`, or `text` read under that name when given.
// prepareInterpreter must have run. Once per process: the front end keeps
// its tables in globals, so each check runs in a fresh process.
CheckResult checkProgram(const std::string& path, const std::string* text);
// korvrt --check: prints file:line:column: message per diagnostic on
// standard output; 0 when there is none, 1 when there are, 2 without a file.
int checkMain(const char* path);
