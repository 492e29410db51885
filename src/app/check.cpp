// Parse-only checking: the grammar builds and frees every tree, reports are
// collected with the place of the token they were made at.
#include "app/check.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "app/startup.h"
#include "grammar.tab.h"
#include "language/lexer.h"
#include "language/nodes.h"
#include "language/reader.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"

int yyparse();

namespace {

struct Place {
    int lineId = -1;
    int column = 1;
};

CheckResult* collecting = nullptr;
std::string programDir;  // set when the program's directory became the working one
std::map<Symbol*, Place> declaredAt;
std::map<Symbol*, int> endedAt;

Place here() {
    Place p;
    p.lineId = parseLineId;
    p.column = tokenLineId == parseLineId ? tokenColumn : 1;
    return p;
}

std::string fileName(int number) {
    if (number < 0 || number >= includeCount) return "";
    std::string name = includeList[number];
    if (!programDir.empty() && !name.empty() && name[0] != '/' && number > 0) return programDir + "/" + name;
    return name;
}

// File and line of a line id; false when no line has it (nothing read yet).
bool locate(int lineId, std::string& file, int& line) {
    const SourceCode* source = eFindSource(lineId);
    if (!source) return false;
    file = fileName(source->fileNum);
    line = source->lineNum;
    return true;
}

void onReport(int, const char* message) {
    CheckDiagnostic d;
    Place p = here();
    if (locate(p.lineId, d.file, d.line)) {
        d.column = p.column;
    } else {
        d.file = fileName(0);
    }
    d.message = message;
    while (!d.message.empty() && strchr(" \t\r\n", d.message.back())) d.message.pop_back();
    for (char& c : d.message)
        if (c == '\n' || c == '\r') c = ' ';
    collecting->diagnostics.push_back(d);
}

bool isNameChar(char c) { return isalnum((unsigned char)c) || c == '_' || c == '$'; }

// The column of the name itself: a declaration is often made once the token
// after the name has been read (the "=" of an assignment). The nearest
// whole-word match at or before the token, else the first one on the line.
int nameColumn(int lineId, int column, const char* name) {
    const SourceCode* source = eFindSource(lineId);
    if (!source) return column;
    const char* text = source->text;
    size_t length = strlen(text), n = strlen(name);
    int best = 0;
    for (size_t i = 0; i + n <= length; i++) {
        if (strncasecmp(text + i, name, n) != 0) continue;
        if ((i > 0 && isNameChar(text[i - 1])) || (i + n < length && isNameChar(text[i + n]))) continue;
        if ((int)i + 1 > column && best) break;
        best = (int)i + 1;
        if (best >= column) break;
    }
    return best ? best : column;
}

void onDeclared(Symbol* s) {
    Place p = here();
    p.column = nameColumn(p.lineId, p.column, s->name);
    declaredAt[s] = p;
}

void onRoutineEnd(Symbol* s) { endedAt[s] = parseLineId; }

// Every statement of a tree carries the line it was read on.
void noteStatements(Node* code) {
    std::vector<Node*> pending{code};
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        if (!n) continue;
        std::string file;
        int line = 0;
        if (n->trace != -1 && locate(n->trace, file, line)) collecting->statementLines[file].insert(line);
        pending.push_back(n->left);
        pending.push_back(n->right);
        pending.push_back(n->next);
    }
}

bool isRoutine(int kind) {
    return kind == SYM_SUB || kind == SYM_FUNCTION || kind == SYM_FORWARD_SUB || kind == SYM_FORWARD_FUNCTION;
}

CheckSymbol describe(Symbol* s, const Place& at) {
    CheckSymbol d;
    d.name = s->name;
    d.kind = s->symboltype;
    if (s->scope) d.scope = s->scope->name;
    if (locate(at.lineId, d.file, d.line)) d.column = at.column;
    if (isRoutine(s->symboltype)) {
        d.forward = s->forward || s->symboltype == SYM_FORWARD_SUB || s->symboltype == SYM_FORWARD_FUNCTION;
        auto end = endedAt.find(s);
        std::string endFile;
        if (end != endedAt.end() && locate(end->second, endFile, d.endLine) && endFile != d.file) d.endLine = 0;
        Symbol* p = s->child;
        for (int i = 0; p && i < s->args; i++, p = p->sibling) d.params.push_back(p->name);
    }
    return d;
}

}  // namespace

CheckResult checkProgram(const std::string& path, const std::string* text) {
    CheckResult result;
    collecting = &result;
    parseOnly = 1;
    // Includes are found as a run finds them: an absolute program path makes
    // its directory the working one.
    size_t slash = path.rfind('/');
    if (!path.empty() && path[0] == '/' && slash != std::string::npos) {
        std::string dir = slash == 0 ? "/" : path.substr(0, slash);
        if (chdir(dir.c_str()) == 0) programDir = dir;
    }
    Symbol* beforeProgram = lastSymbol;
    reportHook = onReport;
    symbolDeclaredHook = onDeclared;
    routineEndHook = onRoutineEnd;
    parsedTreeHook = noteStatements;
    int pushed = text ? pushSourceText(path.c_str(), text->data(), (long)text->size()) : pushIncludeFile(path.c_str(), 0);
    if (pushed) yyparse();

    std::vector<CheckSymbol> newestFirst;
    for (Symbol* s = lastSymbol; s && s != beforeProgram; s = s->prior) {
        auto at = declaredAt.find(s);
        if (at != declaredAt.end()) newestFirst.push_back(describe(s, at->second));
    }
    result.symbols.assign(newestFirst.rbegin(), newestFirst.rend());
    for (Symbol* s = lastSymbol; s && s != beforeProgram; s = s->prior)
        if (isRoutine(s->symboltype) && s->code) noteStatements(s->code);
    parsedTreeHook = nullptr;
    reportHook = nullptr;
    symbolDeclaredHook = nullptr;
    routineEndHook = nullptr;
    collecting = nullptr;
    return result;
}

int checkMain(const char* path) {
    if (!path) {
        fprintf(stderr, "Korvo runtime (korvRt) syntax: korvRt --check program.korvo\n");
        return 2;
    }
    if (!fileExist(path)) {
        fprintf(stderr, "%s: file not found ....\n", path);
        return 2;
    }
    prepareInterpreter();
    CheckResult r = checkProgram(path, nullptr);
    for (const CheckDiagnostic& d : r.diagnostics) {
        if (d.line > 0) fprintf(programOut, "%s:%d:%d: %s\n", d.file.c_str(), d.line, d.column, d.message.c_str());
        else fprintf(programOut, "%s: %s\n", d.file.c_str(), d.message.c_str());
    }
    fflush(programOut);
    return r.diagnostics.empty() ? 0 : 1;
}
