// The keyword table, registered in the symbol table before parsing.
#include "grammar.tab.h"
#include "language/lexer.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"

// Registration order is table order; the row without a name ends it.
const Keyword keyword[] = {
    {"and", K_AND},         {"append", K_APPEND},       {"as", K_AS},
    {"call", K_CALL},       {"case", K_CASE},           {"close", K_CLOSE},
    {"const", K_CONST},     {"continue", K_CONTINUE},   {"common", K_COMMON},
    {"declare", K_DECLARE}, {"delete", K_DELETE},       {"dim", K_DIM},
    {"do", K_DO},           {"each", K_EACH},           {"else", K_ELSE},
    {"elseif", K_ELSEIF},   {"elsif", K_ELSEIF},        {"end", K_END},
    {"erase", K_ERASE},     {"error", K_ERROR},         {"exit", K_EXIT},
    {"explicit", K_EXPLICIT}, {"for", K_FOR},           {"function", K_FUNCTION},
    {"if", K_IF},           {"in", K_IN},               {"include", K_INCLUDE},
    {"input", K_INPUT},     {"inv", K_INV},             {"is", K_IS},
    {"let", K_LET},         {"file", K_FILE},           {"loop", K_LOOP},
    {"mod", K_MOD},         {"new", K_NEW},             {"next", K_NEXT},
    {"noconsole", K_NOCONSOLE}, {"not", K_NOT},         {"open", K_OPEN},
    {"option", K_OPTION},   {"or", K_OR},               {"output", K_OUTPUT},
    {"print", K_PRINT},     {"qbasic", K_QBASIC},       {"redim", K_REDIM},
    {"return", K_RETURN},   {"select", K_SELECT},       {"shared", K_SHARED},
    {"shl", K_SHL},         {"shr", K_SHR},             {"static", K_STATIC},
    {"step", K_STEP},       {"sub", K_SUB},             {"then", K_THEN},
    {"to", K_TO},           {"until", K_UNTIL},         {"wend", K_WEND},
    {"while", K_WHILE},     {"xor", K_XOR},             {"zipinclude", K_ZIPINCLUDE},
    {nullptr, 0}};

void initKeywords() {
    for (const Keyword* k = keyword; k->name; k++) {
        Symbol* existing = findSymbol(k->name, nullptr);
        if (existing) {
            ePrintf(Init, "initKeywords: keyword %s is already declared as a %s", k->name,
                    symbolName(existing->symboltype));
            continue;
        }
        Symbol* s = addSymbol(k->name, nullptr, SYM_KEYWORD);
        s->klass = k->value;
    }
}
