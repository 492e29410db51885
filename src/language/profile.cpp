#include "language/profile.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/diagnostics.h"
#include "language/nodes.h"
#include "runtime/symbol.h"

bool profiling = false;

namespace {

struct LineRecord {
    uint64_t ns = 0;
    uint64_t count = 0;
};

struct RoutineRecord {
    std::string name;
    uint64_t inclusive = 0, exclusive = 0, calls = 0;
    uint64_t chargedAt = 0; // the interval whose time inclusive holds already
    int firstLine = -2;     // the line of its body's first statement (-2: not looked up yet)
};

std::string outPath, programName;
std::vector<LineRecord> lines; // by line id (ids are dense)
std::unordered_map<const Symbol*, RoutineRecord> routines;
std::unordered_map<std::string, uint64_t> stacks; // folded stack -> ns
std::vector<const Symbol*> running;                // the routines, outermost first
std::string runningKey;
bool keyStale = true;
int lastLine = -1;
uint64_t lastTime = 0, startTime = 0, intervals = 0, statements = 0, mainExclusive = 0;

uint64_t now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

RoutineRecord& recordOf(const Symbol* s) {
    RoutineRecord& r = routines[s];
    if (r.name.empty()) r.name = s->name ? s->name : "?";
    return r;
}

// A call runs its body's first statement once (a loop there has its header
// entered once too), so counting those entries counts the calls, a call that
// returns and is made again between two entries included.
void countCall() {
    if (!currentScope) return;
    RoutineRecord& r = recordOf(currentScope);
    if (r.firstLine == -2) {
        const Node* n = currentScope->code;
        while (n && n->op == OpComma && n->trace == -1) n = n->left;
        r.firstLine = n ? n->trace : -1;
    }
    if (runLineId == r.firstLine) r.calls++;
}

const std::string& key() {
    if (keyStale) {
        runningKey = programName;
        for (const Symbol* s : running) runningKey += ";" + recordOf(s).name;
        keyStale = false;
    }
    return runningKey;
}

// The time since the last statement entry, to its line and the routines running then.
void charge(uint64_t ns) {
    if (lastLine < 0) return;
    intervals++;
    lines[(size_t)lastLine].ns += ns;
    if (running.empty()) mainExclusive += ns;
    else recordOf(running.back()).exclusive += ns;
    for (const Symbol* s : running) {
        RoutineRecord& r = recordOf(s);
        // A recursion holds a routine several times: its time counts once.
        if (r.chargedAt == intervals) continue;
        r.chargedAt = intervals;
        r.inclusive += ns;
    }
    stacks[key()] += ns;
}

// The routines of the frames open now: each call saved the scope it left.
void takeStack() {
    static std::vector<const Symbol*> seen;
    seen.clear();
    for (int i = 1; i <= oldScopeP && i < MAX_OLD_SCOPES; i++)
        if (oldScope[i]) seen.push_back(oldScope[i]);
    if (currentScope) seen.push_back(currentScope);
    size_t same = 0;
    while (same < seen.size() && same < running.size() && seen[same] == running[same]) same++;
    if (same == seen.size() && same == running.size()) return;
    running.swap(seen);
    keyStale = true;
}

std::string seconds(uint64_t ns) {
    char text[32];
    snprintf(text, sizeof text, "%.6f", ns / 1e9);
    return text;
}

std::string whereOf(int id) {
    const SourceCode* source = eFindSource(id);
    if (!source) return "?";
    std::string file = source->fileNum >= 0 && source->fileNum < includeCount ? includeList[source->fileNum] : "";
    std::string text = source->text ? source->text : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? "" : text.substr(first);
    return file + ":" + std::to_string(source->lineNum) + ": " + text;
}

void writeProfile() {
    if (!profiling) return;
    profiling = false;
    uint64_t end = now();
    charge(end - lastTime);
    uint64_t total = end - startTime;
    FILE* f = fopen(outPath.c_str(), "w");
    if (!f) {
        fprintf(stderr, "Can't write the profile %s\n", outPath.c_str());
        return;
    }
    fprintf(f, "Profile of %s: %s s, %llu statements\n\n", programName.c_str(), seconds(total).c_str(),
            (unsigned long long)statements);
    std::vector<int> ids;
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].count) ids.push_back((int)i);
    std::sort(ids.begin(), ids.end(), [](int a, int b) {
        return lines[a].ns != lines[b].ns ? lines[a].ns > lines[b].ns : a < b;
    });
    fprintf(f, "Lines, by time\n%12s %7s %12s  %s\n", "seconds", "share", "count", "line");
    for (int id : ids)
        fprintf(f, "%12s %6.2f%% %12llu  %s\n", seconds(lines[id].ns).c_str(),
                total ? 100.0 * lines[id].ns / total : 0.0, (unsigned long long)lines[id].count, whereOf(id).c_str());
    std::vector<const RoutineRecord*> order;
    for (const auto& entry : routines) order.push_back(&entry.second);
    std::sort(order.begin(), order.end(), [](const RoutineRecord* a, const RoutineRecord* b) {
        return a->inclusive != b->inclusive ? a->inclusive > b->inclusive : a->name < b->name;
    });
    fprintf(f, "\nRoutines, by inclusive time\n%12s %12s %12s  %s\n", "inclusive", "exclusive", "calls", "routine");
    fprintf(f, "%12s %12s %12d  %s\n", seconds(total).c_str(), seconds(mainExclusive).c_str(), 1,
            "(main program)");
    for (const RoutineRecord* r : order)
        fprintf(f, "%12s %12s %12llu  %s\n", seconds(r->inclusive).c_str(), seconds(r->exclusive).c_str(),
                (unsigned long long)r->calls, r->name.c_str());
    fclose(f);
    // Folded stacks, in microseconds: "program;outer;inner count" per line.
    std::string folded = outPath + ".folded";
    FILE* g = fopen(folded.c_str(), "w");
    if (!g) {
        fprintf(stderr, "Can't write the profile %s\n", folded.c_str());
        return;
    }
    std::vector<std::pair<std::string, uint64_t>> sorted(stacks.begin(), stacks.end());
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [stack, ns] : sorted)
        if (ns >= 1000) fprintf(g, "%s %llu\n", stack.c_str(), (unsigned long long)(ns / 1000));
    fclose(g);
}

} // namespace

bool startProfile(const char* path, const char* program) {
    std::error_code ec;
    outPath = std::filesystem::absolute(path, ec).string();
    if (ec || !path[0]) return false;
    // Made now, so that a run never ends in work lost for want of its file.
    FILE* f = fopen(outPath.c_str(), "w");
    if (!f) return false;
    fclose(f);
    std::string name = program ? program : "";
    size_t slash = name.rfind('/');
    programName = slash == std::string::npos ? name : name.substr(slash + 1);
    if (programName.empty()) programName = "(program)";
    profiling = true;
    statementAttention = 1;
    startTime = lastTime = now();
    atexit(writeProfile);
    return true;
}

void profileStatement() {
    uint64_t t = now();
    charge(t - lastTime);
    lastTime = t;
    takeStack();
    countCall();
    if (runLineId < 0) return;
    if ((size_t)runLineId >= lines.size()) lines.resize((size_t)runLineId + 1 + lines.size() / 2);
    lines[(size_t)runLineId].count++;
    lastLine = runLineId;
    statements++;
}
