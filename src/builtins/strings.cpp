// String builtins: pop the arguments (last first), call the text operation,
// push one result.
#include <cstdlib>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "services/strings.h"

namespace {

void pushText(const std::string& text) { pushString(text.c_str()); }

// The searches take their optional number first, so it is popped last.
int popOptionalStart(int args, int absent) { return argCount > args ? popInt() : absent; }

} // namespace

void basAsc() { pushNumber(strings::asc(popText())); }

void basChr() { pushText(strings::chr(popInt())); }

void basInsert() {
    int position = popInt();
    std::string target = popText();
    std::string source = popText();
    pushText(strings::insert(source, target, position));
}

void basInstr() {
    std::string find = popText();
    std::string search = popText();
    pushNumber(strings::instr(popOptionalStart(2, 1), find, search));
}

void basRInstr() {
    std::string find = popText();
    std::string search = popText();
    pushNumber(strings::rinstr(search, find, popOptionalStart(2, 0)));
}

void basLCase() { pushText(strings::lcase(popText())); }

void basUCase() { pushText(strings::ucase(popText())); }

void basLeft() {
    int n = popInt();
    pushText(strings::left(popText(), n));
}

void basRight() {
    int n = popInt();
    pushText(strings::right(popText(), n));
}

void basLen() { pushNumber(strings::len(popText())); }

void basLTrim() { pushText(strings::ltrim(popText())); }

void basRTrim() { pushText(strings::rtrim(popText())); }

void basTrim() { pushText(strings::trim(popText())); }

void basMid() {
    int count = argCount == 3 ? popInt() : 0;
    int start = popInt();
    std::string text = popText();
    if (!strings::midStartValid(text, start)) ePrintf(Runtime, "%s", SERVICES_ERROR);
    pushText(strings::mid(text, start, count));
}

void basReplace() {
    std::string rep = popText();
    std::string text = popText();
    pushText(strings::replace(text, rep, popOptionalStart(2, 0)));
}

void basReplaceSubStr() {
    std::string with = popText();
    std::string find = popText();
    std::string source = popText();
    pushText(strings::replacesubstr(popOptionalStart(3, 0), source, find, with));
}

void basReverse() { pushText(strings::reverse(popText())); }

void basSpace() { pushStringOwned(strings::space(popInt())); }

// A text comes back unchanged, a number as its text form (popString does both).
void basStr() { pushStringOwned(popString()); }

void basStrF() { basStr(); }

void basString() {
    std::string text = popText();
    pushStringOwned(strings::string(popInt(), text));
}

void basTally() {
    std::string find = popText();
    std::string text = popText();
    pushNumber(strings::tally(text, find, popOptionalStart(2, 0)));
}

void basTypeOf() {
    const char* name = "unknown";
    switch (getStackType(tos)) {
    case DATA_NUMBER: name = "number"; break;
    case DATA_STRING: name = "string"; break;
    case DATA_OBJECT: name = "object"; break;
    default: break;
    }
    dropArgs(argCount);
    pushString(name);
}

void basVal() { pushNumber(strings::val(popText())); }

void basConcat() {
    char* right = popString();
    char* left = popString();
    pushStringOwned(strings::concat(left, right));
    free(right);
}
