// String builtins: pop the arguments (last first), call the text operation,
// push one result. Text arguments are read in place, not copied.
#include <cstdlib>
#include <cstring>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "services/strings.h"

namespace {

// Push a new copy of a text (or of a part of one).
void pushText(std::string_view text) {
    char* copy = newText(text.size() + 1);
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    pushStringOwned(copy, text.size());
}

// The searches take their optional number first, so it is popped last.
int popOptionalStart(int args, int absent) { return argCount > args ? popInt() : absent; }

} // namespace

void basAsc() {
    PoppedText text;
    // Only the first byte is looked at: the text is not measured.
    const char* t = text.c_str();
    pushNumber(strings::asc(std::string_view(t, t[0] ? 1 : 0)));
}

void basChr() {
    unsigned char byte = strings::chrByte(popInt());
    char* text = newText(2);
    text[0] = (char)byte;
    text[1] = 0;
    pushStringOwned(text, byte ? 1 : 0);
}

void basInsert() {
    int position = popInt();
    PoppedText target;
    PoppedText source;
    pushText(strings::insert(source.view(), target.view(), position));
}

void basInstr() {
    PoppedText find;
    PoppedText search;
    pushNumber(strings::instr(popOptionalStart(2, 1), find.view(), search.view()));
}

void basRInstr() {
    PoppedText find;
    PoppedText search;
    pushNumber(strings::rinstr(search.view(), find.view(), popOptionalStart(2, 0)));
}

void basLCase() {
    PoppedText text;
    pushText(strings::lcase(text.view()));
}

void basUCase() {
    PoppedText text;
    pushText(strings::ucase(text.view()));
}

void basLeft() {
    int n = popInt();
    PoppedText text;
    // Only the bytes the part can take are looked at.
    size_t limit = n > 0 ? (size_t)n : 0;
    pushText(strings::left(text.measured() ? text.view() : std::string_view(text.c_str(), strnlen(text.c_str(), limit)), n));
}

void basRight() {
    int n = popInt();
    PoppedText text;
    pushText(strings::right(text.view(), n));
}

void basLen() {
    PoppedText text;
    pushNumber((Number)text.size());
}

void basLTrim() {
    PoppedText text;
    pushText(strings::ltrim(text.view()));
}

void basRTrim() {
    PoppedText text;
    pushText(strings::rtrim(text.view()));
}

void basTrim() {
    PoppedText text;
    pushText(strings::trim(text.view()));
}

void basMid() {
    int count = argCount == 3 ? popInt() : 0;
    int start = popInt();
    PoppedText text;
    // Only as much of the text as the start and the count reach is measured.
    std::string_view reach;
    if (!text.measured() && start >= 1 && count > 0 && (uint64_t)start - 1 + (uint64_t)count < SIZE_MAX)
        reach = std::string_view(text.c_str(), strnlen(text.c_str(), (size_t)start - 1 + (size_t)count));
    else
        reach = text.view();
    if (!strings::midStartValid(reach, start)) ePrintf(Runtime, "%s", SERVICES_ERROR);
    pushText(strings::mid(reach, start, count));
}

void basReplace() {
    PoppedText rep;
    PoppedText text;
    pushText(strings::replace(text.view(), rep.view(), popOptionalStart(2, 0)));
}

void basReplaceSubStr() {
    PoppedText with;
    PoppedText find;
    PoppedText source;
    pushText(strings::replacesubstr(popOptionalStart(3, 0), source.view(), find.view(), with.view()));
}

void basReverse() {
    PoppedText text;
    pushText(strings::reverse(text.view()));
}

void basSpace() { pushStringOwned(strings::space(popInt())); }

// A text comes back unchanged, a number as its text form (popString does both).
void basStr() {
    size_t length;
    char* text = popStringMeasured(&length);
    pushStringOwned(text, length);
}

void basStrF() { basStr(); }

void basString() {
    PoppedText text;
    pushStringOwned(strings::string(popInt(), text.view()));
}

void basTally() {
    PoppedText find;
    PoppedText text;
    pushNumber(strings::tally(text.view(), find.view(), popOptionalStart(2, 0)));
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

void basVal() {
    PoppedText text;
    pushNumber(strings::val(text.c_str()));
}
