// The debug adapter. The program runs on the main thread (SDL wants it); a
// second thread reads the client's messages. While the program runs, that
// thread answers what needs no program state (threads, breakpoints, pause,
// disconnect) and refuses the rest; once the program stops, at a statement
// entry or in a report, the main thread waits there for requests and answers
// them itself until one lets the program go on. The program's standard output
// and standard error are pipes whose text arrives as output events.
#include "app/dap.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/check.h"
#include "app/debugger.h"
#include "app/lsp.h"
#include "app/lspframe.h"
#include "app/startup.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "language/arrays.h"
#include "language/eval.h"
#include "language/keytree.h"
#include "runtime/arguments.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

using json = nlohmann::json;

namespace {

// ---- messages ------------------------------------------------------------

int protocolIn = -1, protocolOut = -1;
std::mutex writeMutex;
int nextSeq = 1;

void writeAll(int fd, const std::string& s) {
    const char* p = s.data();
    size_t left = s.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= (size_t)n;
    }
}

void send(json m) {
    std::lock_guard<std::mutex> lock(writeMutex);
    m["seq"] = nextSeq++;
    std::string body = m.dump(-1, ' ', false, json::error_handler_t::replace);
    writeAll(protocolOut, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void respond(const json& request, bool success, json body = json::object(), const std::string& message = "") {
    json r = {{"type", "response"},
              {"request_seq", request.value("seq", 0)},
              {"command", request.value("command", "")},
              {"success", success}};
    if (!success) r["message"] = message;
    if (!body.is_null() && !body.empty()) r["body"] = body;
    send(r);
}

void fail(const json& request, const std::string& message) { respond(request, false, json::object(), message); }

// Arguments of the wrong shape are the client's mistake: an error answer.
template <class F>
void guarded(const json& request, F f) {
    try {
        f();
    } catch (const json::exception& e) {
        fail(request, std::string("bad arguments: ") + e.what());
    }
}

void event(const char* name, json body = json::object()) {
    send({{"type", "event"}, {"event", name}, {"body", body}});
}

// ---- the program's output ------------------------------------------------------

int outPipe = -1, errPipe = -1;
std::mutex pumpMutex;

// What the pipe holds now, as output events (pumpMutex held).
bool drain(int fd, const char* category) {
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;  // nothing more for now
        if (n == 0) return false;
        event("output", {{"category", category}, {"output", std::string(buffer, (size_t)n)}});
    }
}

void pump() {
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        struct pollfd fds[2] = {{outOpen ? outPipe : -1, POLLIN, 0}, {errOpen ? errPipe : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::lock_guard<std::mutex> lock(pumpMutex);
        if (fds[0].revents) outOpen = drain(outPipe, "stdout");
        if (fds[1].revents) errOpen = drain(errPipe, "stderr");
    }
}

// Everything the program wrote so far reaches the client before what follows.
void flushOutput() {
    fflush(programOut);
    fflush(stderr);
    std::lock_guard<std::mutex> lock(pumpMutex);
    drain(outPipe, "stdout");
    drain(errPipe, "stderr");
}

// Standard output and standard error become pipes; the protocol keeps copies
// of the adapter's own descriptors, and standard input is the null device.
bool takeStandardStreams() {
    protocolIn = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    protocolOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int out[2], err[2];
    if (protocolIn < 0 || protocolOut < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
    fflush(programOut);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[1]);
    close(err[1]);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        close(null);
    }
    outPipe = out[0];
    errPipe = err[0];
    fcntl(outPipe, F_SETFL, O_NONBLOCK);
    fcntl(errPipe, F_SETFL, O_NONBLOCK);
    return true;
}

// ---- requests --------------------------------------------------------------

std::mutex queueMutex;
std::condition_variable queueReady;
std::deque<json> queue;
bool inputEnded = false;
bool running = false;  // the program has started and is not stopped
bool ended = false;    // exited has been sent
std::atomic<bool> pauseWanted{false};
std::atomic<bool> disconnected{false};

// After a disconnect or the client's going, a program that never reaches a
// statement entry or an event poll again is not waited for long.
void endSoon() {
    std::thread([] {
        sleep(5);
        _exit(2);
    }).detach();
}

// ---- breakpoints -----------------------------------------------------------

struct Breakpoint {
    int id = 0;
    int line = 0;
    bool verified = false;
    std::string condition, hitCondition;
    int hits = 0;
};

std::mutex breakpointMutex;
std::map<std::string, std::vector<Breakpoint>> breakpoints;  // by real path
std::atomic<int> breakpointGeneration{1};
int nextBreakpointId = 1;
bool linesKnown = false;
std::map<std::string, std::set<int>> statementLines;  // by real path

std::string realPath(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    if (!r) return path;
    std::string s = r;
    free(r);
    return s;
}

json breakpointJson(const Breakpoint& b, const std::string& file) {
    json j = {{"id", b.id}, {"verified", b.verified}, {"line", b.line}, {"source", {{"path", file}}}};
    if (!b.verified) j["message"] = linesKnown ? "no statement on or after this line" : "the program is not launched yet";
    return j;
}

// The line a breakpoint asked for, or the next one that holds a statement.
void verify(Breakpoint& b, const std::string& file) {
    b.verified = false;
    if (!linesKnown) return;
    auto lines = statementLines.find(file);
    if (lines == statementLines.end()) return;
    auto at = lines->second.lower_bound(b.line);
    if (at == lines->second.end()) return;
    b.line = *at;
    b.verified = true;
}

void setBreakpoints(const json& request) {
    json args = request.value("arguments", json::object());
    json source = args.value("source", json::object());
    std::string path = source.is_object() ? source.value("path", "") : "";
    if (path.empty()) return fail(request, "setBreakpoints needs source.path");
    if (access(path.c_str(), R_OK) != 0) return fail(request, "no such file: " + path);
    std::string file = realPath(path);
    json wanted = args.value("breakpoints", json::array());
    if (!wanted.is_array()) return fail(request, "breakpoints must be an array");
    std::vector<Breakpoint> list;
    for (const json& w : wanted) {
        if (!w.is_object() || !w.contains("line") || !w["line"].is_number_integer())
            return fail(request, "each breakpoint needs a line");
        Breakpoint b;
        b.line = w["line"].get<int>();
        if (w.contains("condition") && w["condition"].is_string()) b.condition = w["condition"];
        if (w.contains("hitCondition") && w["hitCondition"].is_string()) b.hitCondition = w["hitCondition"];
        list.push_back(b);
    }
    json out = json::array();
    {
        std::lock_guard<std::mutex> lock(breakpointMutex);
        for (Breakpoint& b : list) {
            b.id = nextBreakpointId++;
            verify(b, file);
            out.push_back(breakpointJson(b, file));
        }
        breakpoints[file] = list;
        breakpointGeneration++;
    }
    respond(request, true, {{"breakpoints", out}});
}

// Once the program's statement lines are known, the breakpoints set before.
void reverifyBreakpoints() {
    std::vector<json> changed;
    {
        std::lock_guard<std::mutex> lock(breakpointMutex);
        for (auto& [file, list] : breakpoints)
            for (Breakpoint& b : list) {
                verify(b, file);
                changed.push_back(breakpointJson(b, file));
            }
        breakpointGeneration++;
    }
    for (const json& b : changed) event("breakpoint", {{"reason", "changed"}, {"breakpoint", b}});
}

// ---- the stopped program -----------------------------------------------------

// What a routine frame was last seen at: its scope, base and line. Every
// statement entry updates the innermost; outer ones keep the line of the
// statement that made the call.
struct FrameSeen {
    Symbol* scope = nullptr;
    int base = 0;
    int line = 0;
};
std::vector<FrameSeen> frames;

enum Step { NONE, STEP_IN, STEP_OVER, STEP_OUT };
constexpr int STOPPED_POLL_MS = 50;
constexpr int UNPAGED_MAX = 10000;
Step stepping = NONE;
int stepDepth = 0;
int lastLine = -1;
bool stopAtEntry = false;

// Children the client may expand while the program stays stopped.
struct Reference {
    enum Kind { LOCALS, GLOBALS, ARRAY } kind;
    int frame;
    Array* array;
};
std::vector<Reference> references;

int reference(Reference r) {
    references.push_back(r);
    return (int)references.size();
}

std::string reportCaught;
void catchReport(int, const char* message) {
    if (reportCaught.empty()) reportCaught = message;
}

// Runs f in frame d as if that frame were the running one; a report made
// meanwhile is caught into reportCaught instead of stopping the program.
template <class F>
auto inFrame(int d, F f) {
    int savedStart = localstart;
    Symbol* savedScope = currentScope;
    auto savedHook = reportHook;
    if (d >= 0 && d < (int)frames.size()) {
        localstart = frames[(size_t)d].base;
        currentScope = frames[(size_t)d].scope;
    }
    reportCaught.clear();
    reportHook = catchReport;
    auto result = f();
    reportHook = savedHook;
    localstart = savedStart;
    currentScope = savedScope;
    return result;
}

std::string popText() {
    char* s = popString();
    std::string t = s ? s : "";
    free(s);
    return t;
}

std::string numberText(Number n) {
    pushNumber(n);
    return popText();
}

// A cell as the client shows it; an array gets a reference to its elements.
json cellJson(const std::string& name, const Variant* v, int frame) {
    while (v && v->datatype == DATA_REF) v = v->value.ref;
    json j = {{"name", name}, {"variablesReference", 0}};
    if (!v || v->datatype == DATA_UNDEFINED) {
        j["value"] = "undefined";
    } else if (v->datatype == DATA_NUMBER) {
        j["value"] = numberText(v->value.number);
        j["type"] = "number";
    } else if (v->datatype == DATA_STRING) {
        j["value"] = json(std::string(v->value.string ? v->value.string : "")).dump(-1, ' ', false,
                                                                                     json::error_handler_t::replace);
        j["type"] = "text";
    } else if (v->datatype == DATA_ARRAY && v->value.array) {
        Array* a = v->value.array;
        j["type"] = a->isDynamic ? "dynamic array" : "static array";
        j["value"] = a->isDynamic ? "dynamic array (" + std::to_string(a->lower[0]) + " elements)"
                                  : "static array (" + std::to_string(a->elements) + " elements)";
        j["variablesReference"] = reference({Reference::ARRAY, frame, a});
        j["indexedVariables"] = a->isDynamic ? a->lower[0] : a->elements;
    } else {
        j["value"] = datumName(v->datatype);
    }
    return j;
}

const Variant* symbolCell(const Symbol* s, int frame) {
    int base = frame >= 0 && frame < (int)frames.size() ? frames[(size_t)frame].base : localstart;
    int at = s->scope ? s->stackPos + base : s->stackPos;
    if (at < 0 || at >= STACK_CELLS) return nullptr;
    return &stack[at];
}

json scopeVariables(Symbol* scope, int frame) {
    std::vector<Symbol*> found;
    for (Symbol* s = lastSymbol; s; s = s->prior)
        if (s->scope == scope && (s->symboltype == SYM_VARIABLE || s->symboltype == SYM_ARRAY)) found.push_back(s);
    json out = json::array();
    for (size_t i = found.size(); i-- > 0;) out.push_back(cellJson(found[i]->name, symbolCell(found[i], frame), frame));
    return out;
}

// The index text of element k of a static array, "[i,j]", in row-major order.
std::string staticIndex(const Array* a, int k) {
    int n = a->indexes < 1 ? 1 : (a->indexes > MAX_ARRAY_DIMENSIONS ? MAX_ARRAY_DIMENSIONS : a->indexes);
    std::vector<int> at((size_t)n);
    for (int d = n - 1; d >= 0; d--) {
        int size = a->upper[d] - a->lower[d] + 1;
        if (size <= 0) size = 1;
        at[(size_t)d] = a->lower[d] + k % size;
        k /= size;
    }
    std::string s = "[";
    for (int d = 0; d < n; d++) {
        if (d) s += ',';
        s += std::to_string(at[(size_t)d]);
    }
    return s + "]";
}

json arrayVariables(const Reference& r, int start, int count) {
    Array* a = r.array;
    int total = a->isDynamic ? a->lower[0] : a->elements;
    if (start < 0) start = 0;
    // Unpaged, a huge array answers with its first elements only.
    if (count <= 0) count = UNPAGED_MAX;
    if (count > total - start) count = total - start;
    json out = json::array();
    for (int k = start; k < start + count; k++) {
        if (a->isDynamic) {
            ArrayCell* c = cellAt(a->data.keys, k);
            if (c) out.push_back(cellJson(json(std::string(c->key)).dump(-1, ' ', false, json::error_handler_t::replace),
                                          &c->data, r.frame));
        } else {
            out.push_back(cellJson(staticIndex(a, k), &a->data.item[k], r.frame));
        }
    }
    return out;
}

std::string sourcePath(int fileNum) {
    static std::map<int, std::string> known;
    auto it = known.find(fileNum);
    if (it != known.end()) return it->second;
    std::string name = fileNum >= 0 && fileNum < includeCount && includeList[fileNum] ? includeList[fileNum] : "";
    return known[fileNum] = realPath(name);
}

json stackTrace(const json& args) {
    int start = args.value("startFrame", 0), levels = args.value("levels", 0);
    json out = json::array();
    int total = (int)frames.size();
    for (int d = total - 1 - start, n = 0; d >= 0 && (levels <= 0 || n < levels); d--, n++) {
        const FrameSeen& f = frames[(size_t)d];
        json frame = {{"id", d + 1}, {"name", f.scope ? f.scope->name : "(main program)"}, {"column", 1}};
        const SourceCode* src = eFindSource(f.line);
        if (src) {
            std::string path = sourcePath(src->fileNum);
            size_t slash = path.rfind('/');
            frame["source"] = {{"path", path}, {"name", slash == std::string::npos ? path : path.substr(slash + 1)}};
            frame["line"] = src->lineNum;
        } else {
            frame["line"] = 0;
        }
        out.push_back(frame);
    }
    return {{"stackFrames", out}, {"totalFrames", total}};
}

int frameOf(const json& args) {
    int id = args.value("frameId", 0);
    int d = id - 1;
    if (d < 0 || d >= (int)frames.size()) d = (int)frames.size() - 1;
    return d;
}

const WatchIO quietIO{[](const std::string&) {}, [](const char*) { return std::string(); }};

// The value text of a watch expression in frame d; false (text: why) when
// the name is unknown or reading it made a report.
bool watchIn(int d, const std::string& expression, std::string& text, Symbol** found = nullptr) {
    Symbol* s = nullptr;
    text = inFrame(d, [&] { return watchValue(expression, quietIO, &s); });
    if (found) *found = s;
    if (!s) {
        text = "not found: " + expression;
        return false;
    }
    if (!reportCaught.empty()) {
        text = reportCaught;
        return false;
    }
    return true;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool numeric(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = strtod(s.c_str(), &end);
    return end && *end == 0;
}

// An operand of a condition: a number, a text in double quotes, or what the
// watch reads.
bool operand(int d, const std::string& raw, std::string& value) {
    std::string s = trimmed(raw);
    double n;
    if (numeric(s, n)) {
        value = s;
        return true;
    }
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        value = s.substr(1, s.size() - 2);
        return true;
    }
    return watchIn(d, s, value);
}

// A condition: one watch expression (true unless 0 or empty), or two
// operands compared with = <> < > <= >=, as numbers when both are numbers.
bool condition(int d, const std::string& text, bool& result, std::string& error) {
    static const char* const ops[] = {"<>", "<=", ">=", "=", "<", ">"};
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '[') depth++;
        if (c == ']') depth--;
        if (depth) continue;
        for (const char* op : ops) {
            size_t n = strlen(op);
            if (text.compare(i, n, op) != 0) continue;
            std::string a, b;
            if (!operand(d, text.substr(0, i), a)) {
                error = a;
                return false;
            }
            if (!operand(d, text.substr(i + n), b)) {
                error = b;
                return false;
            }
            double x, y;
            int cmp = numeric(a, x) && numeric(b, y) ? (x < y ? -1 : x > y ? 1 : 0) : a.compare(b);
            std::string o = op;
            result = o == "=" ? cmp == 0 : o == "<>" ? cmp != 0 : o == "<" ? cmp < 0 : o == ">" ? cmp > 0
                   : o == "<=" ? cmp <= 0 : cmp >= 0;
            return true;
        }
    }
    std::string v;
    if (!operand(d, text, v)) {
        error = v;
        return false;
    }
    double x;
    result = numeric(v, x) ? x != 0 : !v.empty();
    return true;
}

// A hit condition: "N" or ">= N" (from the Nth hit on), "> N", "= N" or
// "== N", "< N", "<= N", "% N" (every Nth hit).
bool hitReached(const std::string& text, int hits) {
    std::string s = trimmed(text);
    if (s.empty()) return true;
    std::string op;
    while (!s.empty() && strchr("<>=%", s[0])) {
        op += s[0];
        s = trimmed(s.substr(1));
    }
    double n;
    if (!numeric(s, n)) return true;
    if (op == "" || op == ">=") return hits >= n;
    if (op == ">") return hits > n;
    if (op == "=" || op == "==") return hits == n;
    if (op == "<") return hits < n;
    if (op == "<=") return hits <= n;
    if (op == "%") return n > 0 && hits % (long long)n == 0;
    return true;
}

// ---- stopping ----------------------------------------------------------------

[[noreturn]] void endRun() {
    running = false;
    quitProgram();
}

// The next request; null when the client has gone. While it waits, the
// window's events are seen to every pollMs (when given), so that its close
// button and a quit signal end the run as in the on-screen debugger.
json take(int pollMs = 0) {
    std::unique_lock<std::mutex> lock(queueMutex);
    auto ready = [] { return !queue.empty() || inputEnded; };
    while (pollMs > 0 && !ready()) {
        if (queueReady.wait_for(lock, std::chrono::milliseconds(pollMs), ready)) break;
        lock.unlock();
        if (SDLdisplay) getevent();
        else if (quitSignal) quitProgram();
        lock.lock();
    }
    queueReady.wait(lock, ready);
    if (queue.empty()) return nullptr;
    json r = queue.front();
    queue.pop_front();
    return r;
}

json evaluate(const json& args) {
    std::string expression = trimmed(args.value("expression", ""));
    int d = frameOf(args);
    if (expression.empty()) return {{"error", "nothing to evaluate"}};
    // An array by its name alone is shown by its elements.
    if (expression.find('[') == std::string::npos) {
        std::string lower = expression;
        for (char& c : lower) c = (char)tolower((unsigned char)c);
        Symbol* scope = d >= 0 && d < (int)frames.size() ? frames[(size_t)d].scope : nullptr;
        Symbol* s = findSymbol(lower.c_str(), scope);
        if (!s && scope) s = findSymbol(lower.c_str(), nullptr);
        if (s && s->symboltype == SYM_ARRAY) {
            json cell = cellJson(expression, symbolCell(s, d), d);
            return {{"result", cell["value"]}, {"variablesReference", cell["variablesReference"]},
                    {"indexedVariables", cell.value("indexedVariables", 0)}};
        }
    }
    std::string text;
    if (!watchIn(d, expression, text)) return {{"error", text}};
    return {{"result", text}, {"variablesReference", 0}};
}

void handleRunning(const json& request);

// One request to the stopped program; true when it goes on.
bool answerStopped(const json& request) {
    std::string command = request.value("command", "");
    json args = request.value("arguments", json::object());
    if (!args.is_object()) args = json::object();
    if (command == "continue") {
        respond(request, true, {{"allThreadsContinued", true}});
        return true;
    } else if (command == "next" || command == "stepIn" || command == "stepOut") {
        respond(request, true);
        stepping = command == "next" ? STEP_OVER : command == "stepIn" ? STEP_IN : STEP_OUT;
        stepDepth = oldScopeP;
        return true;
    } else if (command == "stackTrace") {
        respond(request, true, stackTrace(args));
    } else if (command == "scopes") {
        int d = frameOf(args);
        json scopes = json::array();
        if (frames[(size_t)d].scope)
            scopes.push_back({{"name", "Locals"}, {"presentationHint", "locals"}, {"expensive", false},
                              {"variablesReference", reference({Reference::LOCALS, d, nullptr})}});
        scopes.push_back({{"name", "Globals"}, {"expensive", false},
                          {"variablesReference", reference({Reference::GLOBALS, d, nullptr})}});
        respond(request, true, {{"scopes", scopes}});
    } else if (command == "variables") {
        int ref = args.value("variablesReference", 0);
        if (ref < 1 || ref > (int)references.size()) {
            fail(request, "no such variables reference");
            return false;
        }
        Reference r = references[(size_t)ref - 1];
        int start = args.value("start", 0), count = args.value("count", 0);
        // Values are turned into text through the stack: a report there is caught.
        json vars = inFrame(r.frame, [&] {
            return r.kind == Reference::LOCALS    ? scopeVariables(frames[(size_t)r.frame].scope, r.frame)
                   : r.kind == Reference::GLOBALS ? scopeVariables(nullptr, r.frame)
                                                  : arrayVariables(r, start, count);
        });
        respond(request, true, {{"variables", vars}});
    } else if (command == "evaluate") {
        json result = inFrame(frameOf(args), [&] { return evaluate(args); });
        if (result.contains("error")) fail(request, result["error"]);
        else respond(request, true, result);
    } else if (command == "disconnect" || command == "terminate") {
        if (command == "disconnect") disconnected = true;
        respond(request, true);
        endRun();
    } else {
        handleRunning(request);
    }
    return false;
}

// Answers requests in the stopped program until one lets it go on.
void stopHere(const char* reason, const std::string& text, const char* description = nullptr) {
    flushOutput();
    frames.resize((size_t)oldScopeP + 1);
    // A syntax report may come while a routine's body is read, not run.
    if (debugReportClass == Syntax) frames[(size_t)oldScopeP] = {oldScopeP ? currentScope : nullptr, localstart, parseLineId};
    else frames[(size_t)oldScopeP] = {currentScope, localstart, runLineId};
    references.clear();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        running = false;
    }
    json body = {{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
    if (!text.empty()) {
        body["text"] = text;
        body["description"] = description ? description : reason;
    }
    event("stopped", body);
    stepping = NONE;
    for (;;) {
        json request = take(STOPPED_POLL_MS);
        if (request.is_null()) endRun();  // the client has gone
        bool resume = false;
        guarded(request, [&] { resume = answerStopped(request); });
        if (resume) break;
    }
    references.clear();
    // A pause asked for while stopped has nothing left to stop; one that
    // came after the resume (among the late requests) has.
    pauseWanted = false;
    std::vector<json> late;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        running = true;
        late.assign(queue.begin(), queue.end());
        queue.clear();
    }
    for (const json& r : late) handleRunning(r);
    // The statement the program stopped at is not a new arrival at its line.
    lastLine = runLineId;
    debug = 0;
    statementAttention = 1;
}

// The breakpoint of line id `line`, when the program should stop there.
bool breakpointStops(int line) {
    const SourceCode* src = eFindSource(line);
    if (!src) return false;
    std::string file = sourcePath(src->fileNum);
    Breakpoint* hit = nullptr;
    std::string cond, hitCond;
    {
        std::lock_guard<std::mutex> lock(breakpointMutex);
        auto it = breakpoints.find(file);
        if (it == breakpoints.end()) return false;
        for (Breakpoint& b : it->second)
            if (b.verified && b.line == src->lineNum) hit = &b;
        if (!hit) return false;
        cond = hit->condition;
        hitCond = hit->hitCondition;
    }
    frames.back() = {currentScope, localstart, line};
    if (!cond.empty()) {
        bool result = false;
        std::string error;
        if (!condition((int)frames.size() - 1, cond, result, error)) {
            // A condition that cannot be read stops, and says why.
            event("output", {{"category", "console"}, {"output", "breakpoint condition " + cond + ": " + error + "\n"}});
            return true;
        }
        if (!result) return false;
    }
    std::lock_guard<std::mutex> lock(breakpointMutex);
    int hits = 0;
    auto it = breakpoints.find(file);
    if (it != breakpoints.end())
        for (Breakpoint& b : it->second)
            if (b.verified && b.line == src->lineNum) hits = ++b.hits;
    return hitReached(hitCond, hits);
}

// Which line ids hold a breakpoint, worked out again when they change.
std::vector<signed char> breakLines;
int breakLinesGeneration = 0;

bool lineHasBreakpoint(int line) {
    if (line < 0) return false;
    int generation = breakpointGeneration;
    if (generation != breakLinesGeneration) {
        breakLines.assign(breakLines.size(), -1);
        breakLinesGeneration = generation;
    }
    if ((size_t)line >= breakLines.size()) breakLines.resize((size_t)line + 1 + breakLines.size() / 2, -1);
    signed char& known = breakLines[(size_t)line];
    if (known < 0) {
        known = 0;
        const SourceCode* src = eFindSource(line);
        if (src) {
            std::lock_guard<std::mutex> lock(breakpointMutex);
            auto it = breakpoints.find(sourcePath(src->fileNum));
            if (it != breakpoints.end())
                for (const Breakpoint& b : it->second)
                    if (b.verified && b.line == src->lineNum) known = 1;
        }
    }
    return known == 1;
}

void onStatement() {
    int depth = oldScopeP;
    if (depth < 0) depth = 0;
    frames.resize((size_t)depth + 1);
    frames[(size_t)depth] = {currentScope, localstart, runLineId};
    int line = runLineId;
    bool arrived = line != lastLine;
    lastLine = line;
    if (stopAtEntry) {
        stopAtEntry = false;
        return stopHere("entry", "");
    }
    if (pauseWanted.exchange(false)) return stopHere("pause", "");
    if (stepping == STEP_IN || (stepping == STEP_OVER && depth <= stepDepth) || (stepping == STEP_OUT && depth < stepDepth))
        return stopHere("step", "");
    if (arrived && lineHasBreakpoint(line) && breakpointStops(line)) stopHere("breakpoint", "");
}

// Reports, the stop builtin and step mode open the debugger: here, a stop.
void onDebugger() {
    if (debugReportClass == Syntax || debugReportClass == Runtime) {
        std::string text = reportMessage ? reportMessage : error_description;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        stopHere("exception", text, debugReportClass == Syntax ? "Syntax error" : "Runtime error");
    } else if (error_type == 2) {
        stopHere("pause", error_description);
    } else {
        stopHere("step", "");
    }
}

bool finished = false;

void finish(int status) {
    if (finished) return;
    finished = true;
    flushOutput();
    event("exited", {{"exitCode", status}});
    event("terminated");
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        ended = true;
        running = false;
    }
    // The client answers terminated with a disconnect (or goes away).
    while (!disconnected) {
        json request = take();
        if (request.is_null()) return;
        std::string command = request.value("command", "");
        if (command == "disconnect") {
            respond(request, true);
            return;
        }
        handleRunning(request);
    }
}

void onShutdown(int status) { finish(status); }

json capabilities() {
    return {{"supportsConfigurationDoneRequest", true},
            {"supportsConditionalBreakpoints", true},
            {"supportsHitConditionalBreakpoints", true},
            {"supportsEvaluateForHovers", true},
            {"supportsTerminateRequest", true},
            {"supportsDelayedStackTraceLoading", false},
            {"supportTerminateDebuggee", true}};
}

// What any state can answer: the thread, breakpoints, pause, the end.
void answerAnyState(const json& request) {
    std::string command = request.value("command", "");
    if (command == "threads") {
        respond(request, true, {{"threads", json::array({{{"id", 1}, {"name", "main"}}})}});
    } else if (command == "setBreakpoints") {
        setBreakpoints(request);
    } else if (command == "setExceptionBreakpoints") {
        respond(request, true, {{"breakpoints", json::array()}});
    } else if (command == "pause") {
        if (ended) return fail(request, "the program has ended");
        pauseWanted = true;
        statementAttention = 1;
        respond(request, true);
    } else if (command == "disconnect" || command == "terminate") {
        if (command == "disconnect") disconnected = true;
        respond(request, true);
        if (ended) return;
        // The program ends at its next statement or event poll, as on a signal.
        quitSignal = SIGTERM;
        statementAttention = 1;
        if (command == "disconnect") endSoon();
    } else if (command == "initialize") {
        fail(request, "already initialized");
    } else if (command == "launch" || command == "configurationDone") {
        fail(request, "the program is already launched");
    } else if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut" ||
               command == "stackTrace" || command == "scopes" || command == "variables" || command == "evaluate") {
        fail(request, ended ? "the program has ended" : "the program is running");
    } else {
        fail(request, "unknown request: " + command);
    }
}

void handleRunning(const json& request) {
    guarded(request, [&] { answerAnyState(request); });
}

// The reader thread: each message read is answered here while the program
// runs, or handed to the main thread.
void readMessages() {
    FrameReader reader(protocolIn);
    std::string body;
    for (;;) {
        FrameReader::Result r = reader.next(body);
        if (r == FrameReader::End) break;
        json request;
        if (r == FrameReader::Bad) {
            fail(json::object(), "bad message header");
            continue;
        }
        try {
            request = json::parse(body);
        } catch (const json::exception& e) {
            fail(json::object(), std::string("malformed JSON: ") + e.what());
            continue;
        }
        if (!request.is_object() || request.value("type", json()).is_null() || !request["type"].is_string() ||
            request["type"] != "request" || !request.contains("command") || !request["command"].is_string() ||
            (request.contains("seq") && !request["seq"].is_number_integer())) {
            json echo = request.is_object() && request.contains("seq") && request["seq"].is_number_integer()
                            ? json{{"seq", request["seq"]}} : json::object();
            fail(echo, "not a request");
            continue;
        }
        std::unique_lock<std::mutex> lock(queueMutex);
        if (running) {
            lock.unlock();
            handleRunning(request);
        } else {
            queue.push_back(request);
            queueReady.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    inputEnded = true;
    queueReady.notify_all();
    if (running) {
        quitSignal = SIGTERM;
        statementAttention = 1;
        endSoon();
    }
}

// Before the run: initialize, launch and the configuration. False when the
// session ended before the program was to start.
struct Launch {
    std::string program;
    std::vector<std::string> args;
    bool noDebug = false, stopOnEntry = false;
};

// One request before the run: 1 when the program is to start, -1 when the
// session has ended, 0 otherwise.
int answerConfiguring(const json& request, Launch& launch, bool& launched) {
    std::string command = request.value("command", "");
    json args = request.value("arguments", json::object());
    if (!args.is_object()) args = json::object();
    if (command == "initialize") {
        respond(request, true, capabilities());
    } else if (command == "launch") {
        if (launched) {
            fail(request, "the program is already launched");
            return 0;
        }
        json program = args.value("program", json());
        if (!program.is_string() || program.get<std::string>().empty()) {
            fail(request, "launch needs a program");
            return 0;
        }
        json cwd = args.value("cwd", json());
        if (cwd.is_string() && !cwd.get<std::string>().empty() && chdir(cwd.get<std::string>().c_str()) != 0) {
            fail(request, "no such directory: " + cwd.get<std::string>());
            return 0;
        }
        std::string path = program;
        if (access(path.c_str(), R_OK) != 0) {
            fail(request, "no such program: " + path);
            return 0;
        }
        launch.program = realPath(path);
        json list = args.value("args", json::array());
        if (list.is_array())
            for (const json& a : list)
                if (a.is_string()) launch.args.push_back(a);
        launch.noDebug = args.value("noDebug", false) == true;
        launch.stopOnEntry = args.value("stopOnEntry", false) == true;
        std::optional<CheckResult> checked = checkInChild(launch.program, nullptr, true);
        if (checked) {
            std::lock_guard<std::mutex> lock(breakpointMutex);
            for (const auto& [file, lines] : checked->statementLines) statementLines[realPath(file)] = lines;
            linesKnown = true;
        }
        launched = true;
        respond(request, true);
        reverifyBreakpoints();
        event("initialized");
    } else if (command == "configurationDone") {
        if (!launched) {
            fail(request, "launch first");
            return 0;
        }
        respond(request, true);
        return 1;
    } else if (command == "disconnect" || command == "terminate") {
        respond(request, true);
        return -1;
    } else if (command == "threads" || command == "setBreakpoints" || command == "setExceptionBreakpoints") {
        handleRunning(request);
    } else if (command == "attach") {
        fail(request, "attach is not supported: launch the program");
    } else if (command == "pause" || command == "continue" || command == "next" || command == "stepIn" ||
               command == "stepOut" || command == "stackTrace" || command == "scopes" || command == "variables" ||
               command == "evaluate") {
        fail(request, "the program is not running");
    } else {
        fail(request, "unknown request: " + command);
    }
    return 0;
}

bool configure(Launch& launch) {
    bool launched = false;
    for (;;) {
        json request = take();
        if (request.is_null()) return false;
        int r = 0;
        guarded(request, [&] { r = answerConfiguring(request, launch, launched); });
        if (r != 0) return r > 0;
    }
}

}  // namespace

int dapMain(int audio, int socket, int defaults) {
    if (!takeStandardStreams()) return 1;
    std::thread output(pump);
    output.detach();
    std::thread reader(readMessages);
    reader.detach();
    Launch launch;
    if (!configure(launch)) return 0;

    keepArgument(launch.program.c_str());
    for (const std::string& a : launch.args) keepArgument(a.c_str());
    int r = startEngine(audio, socket, defaults);
    if (r != 0) {
        ePrintf(Init, "error number %d. Please reinstall Korvo.\n", r);
        finish(-1);
        return -1;
    }
    // The program's directory is the working one, as in a plain run.
    std::string dir = launch.program.substr(0, launch.program.rfind('/'));
    if (chdir(dir.empty() ? "/" : dir.c_str()) != 0) {
        // Its own paths decide what it finds.
    }
    shutdownHook = onShutdown;
    if (!launch.noDebug) {
        screendebugHook = onDebugger;
        statementWatcher = onStatement;
        stopAtEntry = launch.stopOnEntry;
    } else {
        nodebug = 1;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        running = true;
        // What came after configurationDone is answered as in a run.
        std::deque<json> early;
        early.swap(queue);
        for (const json& request : early) handleRunning(request);
    }
    statementAttention = 1;
    int result = interpret(cmdArgc, cmdArgv);
    terminate();
    finish(result);
    return result;
}
