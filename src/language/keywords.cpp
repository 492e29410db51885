// The keyword table, registered in the symbol table before parsing.
#include "grammar.tab.h"
#include "language/keywords.h"
#include "language/lexer.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"

// Registration order is table order; the row without a name ends it.
#define KEYWORD_ROW(name, code) {name, code},
const Keyword keyword[] = {KORVO_KEYWORDS(KEYWORD_ROW) {nullptr, 0}};
#undef KEYWORD_ROW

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
