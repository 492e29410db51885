// DATA/READ, date, time and ticks builtins.
#include <ctime>
#include <string>
#include <vector>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "services/datafunction.h"

namespace {

void readOutOfRange(int pointer) {
    eSetErrorDescription("read data error");
    ePrintf(Runtime, "%d it's out of range\n", pointer);
}

// localtime_r fills the caller's struct, so the result does not depend on the C library's shared
// buffer.
struct tm localNow() {
    time_t now = time(nullptr);
    struct tm parts {};
    localtime_r(&now, &parts);
    return parts;
}

} // namespace

void basData() {
    std::vector<std::string> values(argCount > 0 ? argCount : 0);
    // Popping runs from the last argument back, so filling from the end restores the written order
    // in which the items are then stored.
    for (size_t i = values.size(); i-- > 0;) values[i] = popText();
    // A full table refuses further items; the result counts what was kept.
    int stored = 0;
    for (const std::string& v : values)
        if (loaddata(v.c_str()) == 0) stored++;
    pushNumber(stored);
}

void basRead() {
    if (argCount >= 1) {
        int index = popInt();
        datapointer = index;
        // An index equal to dataenter is accepted as the position just after the last item. Beyond
        // it the pointer becomes -1; a negative index is reported but kept as the pointer.
        if (index > dataenter) {
            datapointer = -1;
            readOutOfRange(-1);
        } else if (index < 0) {
            readOutOfRange(index);
        }
        pushNumber(datapointer);
        return;
    }
    if (datapointer < 0 || datapointer >= dataenter) readOutOfRange(datapointer);
    const char* item = readdata();
    // A null item is pushed as empty text.
    pushString(item ? item : "");
}

void basDate() {
    struct tm t = localNow();
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900, so 0 and 124 print as 01 and 2024.
    snprintf(text, sizeof text, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    pushString(text);
}

void basTime() {
    struct tm t = localNow();
    char text[64];
    snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    pushString(text);
}

// clock measures processor time used by the process, so time spent sleeping barely counts.
void basTicks() { pushNumber((Number)(long long)(clock() / 826)); }
