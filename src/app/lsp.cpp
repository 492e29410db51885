// The language server: JSON-RPC 2.0 messages with Content-Length framing on
// standard input and output. Every analysis of a document is a parse-only
// check (app/check.h) made in a child process: the front end keeps its
// tables in globals for one parse, and a child cannot hang or crash the
// server. Hover, signature help and completion come from the tables the
// reference is printed from.
#include "app/lsp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/check.h"
#include "app/lspframe.h"
#include "app/reference.h"
#include "app/startup.h"
#include "language/lexer.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"

using json = nlohmann::json;

namespace {

// JSON-RPC and protocol error codes.
constexpr int ParseError = -32700;
constexpr int InvalidRequest = -32600;
constexpr int MethodNotFound = -32601;
constexpr int InvalidParams = -32602;
constexpr int InternalError = -32603;
constexpr int ServerNotInitialized = -32002;

// A check that takes longer than this is stopped; its document keeps the
// last analysis.
constexpr int CHECK_TIMEOUT_MS = 10000;

// ---- the tables ----------------------------------------------------------

struct Builtin {
    // Points into groups, as entry points into families, so neither vector may change once
    // readTables has filled the map.
    const BuiltinGroup* group;
    const Described* entry;  // null when the descriptions lack it
};

std::vector<BuiltinGroup> groups;
std::vector<DescribedFamily> families;
std::map<std::string, Builtin> builtins;  // every spelling
std::map<std::string, std::string> constants;  // name -> its value as the reference shows it
std::vector<std::string> keywords;
std::vector<std::string> classes;  // registered by the runtime, not the program

// Runs once before the first message. The interpreter must be prepared first, since the constants
// and class symbols read below are registered by then, and since the checks forked later inherit
// that prepared state.
void readTables() {
    prepareInterpreter();
    std::map<std::string, size_t> groupOf;
    auto ignore = [](const std::string&) {};
    groups = builtinGroups(groupOf, ignore);
    families = readDescriptions(builtinDescriptionsText, "builtins.txt", ignore);
    std::map<std::string, const Described*> described;
    for (const DescribedFamily& f : families)
        for (const Described& e : f.entries) described[e.name] = &e;
    for (const auto& [name, index] : groupOf) {
        // A description is looked up by the first name of the group, so all spellings in a group
        // share one entry. A group without a description stays in the map with a null entry, which
        // hover and signature help pass over.
        auto d = described.find(groups[index].names[0]);
        builtins[name] = Builtin{&groups[index], d == described.end() ? nullptr : d->second};
    }
    std::vector<ConstantSection> sections = constantSections(referenceTemplateText);
    for (const ConstantValue& c : registeredConstants()) {
        const ConstantSection* section = sectionOf(c.name, sections);
        // The section of the reference that lists a constant decides whether its value is written
        // in hexadecimal; a constant in no section gets the ordinary form.
        constants[c.name] = constantText(c, section && section->inHex);
    }
    for (const Keyword* k = keyword; k->name; k++) keywords.push_back(k->name);
    // No program has been parsed at this point, so the classes on the symbol chain are those of
    // the runtime.
    for (Symbol* s = lastSymbol; s; s = s->prior)
        if (s->symboltype == SYM_CLASS) classes.push_back(s->name);
}

// ---- documents and their analyses ----------------------------------------

struct Document {
    std::string uri;
    std::string path;  // the file the URI names; the URI itself when it is no file
    std::string text;
    // Result of the last check that succeeded. After a failed or stopped check it describes an
    // older text, so its lines and columns may not fit the present one; users of it must clamp
    // positions.
    CheckResult analysis;
    // Remembered so that a later publish, or closing the document, can send an empty list to a
    // file whose reports have gone.
    std::set<std::string> published;  // URIs given diagnostics for this document
};

std::map<std::string, Document> documents;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = (char)tolower((unsigned char)c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string pathOfUri(const std::string& uri) {
    if (uri.rfind("file://", 0) != 0) return uri;
    std::string encoded = uri.substr(7), path;
    for (size_t i = 0; i < encoded.size(); i++) {
        if (encoded[i] == '%' && i + 2 < encoded.size() && hexDigit(encoded[i + 1]) >= 0 &&
            hexDigit(encoded[i + 2]) >= 0) {
            path += (char)(hexDigit(encoded[i + 1]) * 16 + hexDigit(encoded[i + 2]));
            i += 2;
        } else {
            path += encoded[i];
        }
    }
    return path;
}

// The way back from pathOfUri. Bytes outside the unreserved set are escaped one at a time, so a
// space (0x20) becomes %20 and a two-byte UTF-8 letter becomes two escapes. What does not start
// with '/' is taken to be a URI already.
std::string uriOfPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (isalnum(c) || strchr("/-._~", c)) {
            uri += (char)c;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// The form in which a child sends its result through the pipe. Keys must agree with fromJson,
// which reads each of them with at() and throws when one is absent.
json toJson(const CheckResult& r) {
    json diagnostics = json::array(), symbols = json::array();
    for (const CheckDiagnostic& d : r.diagnostics)
        diagnostics.push_back({{"file", d.file}, {"line", d.line}, {"column", d.column}, {"message", d.message}});
    for (const CheckSymbol& s : r.symbols)
        symbols.push_back({{"name", s.name}, {"kind", s.kind}, {"scope", s.scope}, {"file", s.file},
                           {"line", s.line}, {"column", s.column}, {"endLine", s.endLine},
                           {"params", s.params}, {"forward", s.forward}});
    json lines = json::object();
    for (const auto& [file, numbers] : r.statementLines) lines[file] = numbers;
    return {{"diagnostics", diagnostics}, {"symbols", symbols}, {"statementLines", lines}};
}

// The parent's half of toJson. A missing key or a value of the wrong type throws a
// json::exception, which checkInChild turns into "no result".
CheckResult fromJson(const json& j) {
    CheckResult r;
    for (const json& d : j.at("diagnostics"))
        r.diagnostics.push_back(CheckDiagnostic{d.at("file"), d.at("line"), d.at("column"), d.at("message")});
    for (const json& s : j.at("symbols")) {
        CheckSymbol c;
        c.name = s.at("name");
        c.kind = s.at("kind");
        c.scope = s.at("scope");
        c.file = s.at("file");
        c.line = s.at("line");
        c.column = s.at("column");
        c.endLine = s.at("endLine");
        c.params = s.at("params").get<std::vector<std::string>>();
        c.forward = s.at("forward");
        r.symbols.push_back(c);
    }
    for (const auto& [file, numbers] : j.at("statementLines").items())
        r.statementLines[file] = numbers.get<std::set<int>>();
    return r;
}

}  // namespace

// Forks, lets the child check the program and write the result as JSON into a pipe, then reads it
// to the end and reaps the child. Gives nullopt when the pipe or fork fails, when the child times
// out, crashes or exits with another status than 0, or when the JSON cannot be read. With a null
// text none is handed to checkProgram beside the path; prepare is for callers that have not
// prepared the interpreter themselves.
std::optional<CheckResult> checkInChild(const std::string& path, const std::string* text, bool prepare) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    // Bytes still buffered at the fork would exist in both processes and could be sent twice.
    fflush(programOut);
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(fds[0]);
        // Standard output carries the protocol: nothing of the child's may reach it.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        if (prepare) prepareInterpreter();
        // Source text may hold bytes that are not valid UTF-8; replacing them keeps dump from
        // throwing, which would lose the whole result.
        std::string out = toJson(checkProgram(path, text)).dump(-1, ' ', false,
                                                                          json::error_handler_t::replace);
        const char* p = out.data();
        size_t left = out.size();
        // A pipe may take less than is offered, so the rest is offered again until nothing is left
        // or the write fails.
        while (left > 0) {
            ssize_t n = write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= (size_t)n;
        }
        // Leaves without running exit handlers or flushing stdio buffers, both of which are copies
        // of the parent's.
        _exit(0);
    }
    // As long as the parent held this end open, the read below would not see the end of the data
    // when the child exits.
    close(fds[1]);
    std::string data;
    char buffer[65536];
    bool timedOut = false;
    for (;;) {
        struct pollfd pfd = {fds[0], POLLIN, 0};
        // The child writes nothing until its check is finished, so the first wait covers the whole
        // check. The limit starts anew for each further wait for data.
        int ready = poll(&pfd, 1, CHECK_TIMEOUT_MS);
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, (size_t)n);
    }
    // Closed before the wait, so that a child still writing gets a failed write instead of
    // blocking on a full pipe while the parent waits for it.
    close(fds[0]);
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    // Waiting also after a kill removes the dead child from the process table; a wait broken by a
    // signal is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    try {
        return fromJson(json::parse(data));
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

namespace {

// Checks the text as the client last sent it, not the file on disk. No preparation is needed in
// the child because readTables has done it in the parent.
std::optional<CheckResult> analyse(const Document& doc) { return checkInChild(doc.path, &doc.text, false); }

// ---- positions -----------------------------------------------------------

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// UTF-16 units before byte `bytes` of a UTF-8 line, as positions count them.
int utf16Units(const std::string& line, size_t bytes) {
    int units = 0;
    for (size_t i = 0; i < bytes && i < line.size(); i++) {
        unsigned char c = (unsigned char)line[i];
        // Continuation bytes add nothing; the lead byte counts for its character. A lead of 0xF0
        // or more starts a four-byte character, which UTF-16 writes as two units. For a line of a
        // two-byte letter, a four-byte one and x, the count before byte 6 is 1 + 2 = 3.
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The reverse of utf16Units: 3 units into a line that starts with a two-byte and a four-byte
// character give byte 6. A position inside a pair of units lands after the character, and one past
// the end gives the length of the line.
size_t byteOfUnits(const std::string& line, int units) {
    size_t i = 0;
    int seen = 0;
    while (i < line.size() && seen < units) {
        unsigned char c = (unsigned char)line[i];
        seen += c >= 0xF0 ? 2 : 1;
        i++;
        while (i < line.size() && ((unsigned char)line[i] & 0xC0) == 0x80) i++;
    }
    return i;
}

bool isNameChar(char c) { return isalnum((unsigned char)c) || c == '_' || c == '$'; }

std::string lower(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// The text of a file a report or a symbol names: the document's own text,
// else the file as it is on disk.
std::string textOf(const Document& doc, const std::string& file) {
    if (file == doc.path) return doc.text;
    // Another open document comes before the disk, as its text may hold changes not yet saved. A
    // file that cannot be opened gives an empty text, and rangeAt copes with that.
    for (const auto& [uri, other] : documents)
        if (other.path == file) return other.text;
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A range over the name or token starting at a 1-based line and byte column.
json rangeAt(const std::vector<std::string>& lines, int line, int column) {
    int l = std::max(line - 1, 0);
    const std::string text = l < (int)lines.size() ? lines[l] : "";
    size_t start = std::min((size_t)std::max(column - 1, 0), text.size());
    size_t end = start;
    while (end < text.size() && isNameChar(text[end])) end++;
    // On something other than a name, such as an operator, the range covers one byte so that there
    // is still something to mark; at the end of the line it stays empty.
    if (end == start && end < text.size()) end++;
    return {{"start", {{"line", l}, {"character", utf16Units(text, start)}}},
            {"end", {{"line", l}, {"character", utf16Units(text, end)}}}};
}

struct Cursor {
    int line = 0;                 // 0-based
    std::string text;             // the line
    size_t byte = 0;              // cursor's byte in the line
};

Cursor cursorAt(const Document& doc, const json& position) {
    Cursor c;
    c.line = position.at("line").get<int>();
    std::vector<std::string> lines = splitLines(doc.text);
    // A line outside the text leaves the cursor at byte 0 of an empty line, so the word there is
    // empty and the callers answer null.
    if (c.line >= 0 && c.line < (int)lines.size()) c.text = lines[c.line];
    c.byte = byteOfUnits(c.text, position.at("character").get<int>());
    return c;
}

// Grows in both directions from the cursor, so a cursor just after the last letter still finds the
// name. The result is in lower case to match the keys of the tables and the names of the symbols.
std::string wordAt(const Cursor& c) {
    size_t a = c.byte, b = c.byte;
    while (a > 0 && isNameChar(c.text[a - 1])) a--;
    while (b < c.text.size() && isNameChar(c.text[b])) b++;
    return lower(c.text.substr(a, b - a));
}

// ---- the program's own names ----------------------------------------------

bool isRoutine(const CheckSymbol& s) {
    return s.kind == SYM_SUB || s.kind == SYM_FUNCTION || s.kind == SYM_FORWARD_SUB || s.kind == SYM_FORWARD_FUNCTION;
}

// The routine of the document whose lines hold the cursor's line, if any.
const CheckSymbol* routineAround(const Document& doc, int line0) {
    for (const CheckSymbol& s : doc.analysis.symbols)
        if (isRoutine(s) && !s.forward && s.file == doc.path && s.line - 1 <= line0 &&
            (s.endLine == 0 || line0 <= s.endLine - 1))
            return &s;
    return nullptr;
}

// The declaration a name at the cursor refers to: the routine's own local
// first, then a global, then a routine.
const CheckSymbol* declarationOf(const Document& doc, const std::string& name, int line0) {
    const CheckSymbol* around = routineAround(doc, line0);
    const CheckSymbol* global = nullptr;
    for (const CheckSymbol& s : doc.analysis.symbols) {
        if (s.name != name || s.line == 0) continue;
        if (around && s.scope == around->name) return &s;
        if (!s.scope.empty()) continue;
        if (isRoutine(s) && s.forward && global) continue;
        // The first global match stands until a routine that is not a forward declaration turns up
        // and replaces it, so that a jump leads to the routine itself and not to its forward line.
        if (!global || (isRoutine(s) && !s.forward)) global = &s;
    }
    return global;
}

// For a sub draw with two parameters this is "sub draw(x, y)". Signature help relies on the form:
// one word, a space, then the name.
std::string routineSignature(const CheckSymbol& s) {
    std::string text = std::string(s.kind == SYM_SUB || s.kind == SYM_FORWARD_SUB ? "sub " : "function ") + s.name + "(";
    for (size_t i = 0; i < s.params.size(); i++) text += (i ? ", " : "") + s.params[i];
    return text + ")";
}

// ---- the protocol --------------------------------------------------------

FrameReader reader(STDIN_FILENO);
// Set by the initialize request; until then handle refuses other requests and drops notifications,
// except for exit.
bool initialized = false;
bool shutdownRequested = false;

void send(const json& message) {
    // Invalid UTF-8 is replaced rather than allowed to throw. Content-Length must be the size of
    // this finished string in bytes, not in characters, or the client would lose its place in the
    // stream.
    std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    fprintf(programOut, "Content-Length: %zu\r\n\r\n", body.size());
    fwrite(body.data(), 1, body.size(), programOut);
    // The client waits for the message, so it must not linger in the buffer.
    fflush(programOut);
}

void respond(const json& id, const json& result) { send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}); }

void respondError(const json& id, int code, const std::string& message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void notify(const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// Sorts the reports of the last analysis by file and sends one complete list per file, because a
// new list replaces the client's old one.
void publish(Document& doc) {
    std::map<std::string, json> byUri;
    // The document gets a list even when it has no reports, which clears what the client showed
    // for it before.
    byUri[doc.uri] = json::array();
    std::map<std::string, std::vector<std::string>> linesOf;
    for (const CheckDiagnostic& d : doc.analysis.diagnostics) {
        // The document keeps the URI in the client's own spelling; encoding its path again could
        // give a different string, which the client would treat as another file.
        std::string uri = d.file == doc.path ? doc.uri : uriOfPath(d.file);
        // Each file is read and split once, however many reports it has.
        if (!linesOf.count(d.file)) linesOf[d.file] = splitLines(textOf(doc, d.file));
        // A report with no line is shown as an empty range at the very start of the file.
        json range = d.line > 0 ? rangeAt(linesOf[d.file], d.line, d.column)
                                : json{{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}};
        if (!byUri.count(uri)) byUri[uri] = json::array();
        byUri[uri].push_back({{"range", range}, {"severity", 1}, {"source", "korvrt"}, {"message", d.message}});
    }
    // Files that had reports before and have none now are cleared.
    for (const std::string& uri : doc.published)
        if (!byUri.count(uri)) byUri[uri] = json::array();
    doc.published.clear();
    for (const auto& [uri, list] : byUri) {
        notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", list}});
        if (!list.empty()) doc.published.insert(uri);
    }
}

// Runs the check and waits for it, so the messages that follow see the new analysis. Without a
// result neither the analysis nor the reports at the client change.
void refresh(Document& doc) {
    std::optional<CheckResult> r = analyse(doc);
    if (!r) return;
    doc.analysis = *r;
    publish(doc);
}

// The exception for a document that is not open is caught in handle and becomes an InvalidParams
// answer. The reference stays good until the document is erased, as a std::map does not move its
// elements.
Document& documentOf(const json& params) {
    std::string uri = params.at("textDocument").at("uri");
    auto found = documents.find(uri);
    if (found == documents.end()) throw std::out_of_range("document not open: " + uri);
    return found->second;
}

json markdown(const std::string& text) { return {{"kind", "markdown"}, {"value", text}}; }

// Looks in the built-ins, then the constants, then the program's own routines. Variables, arrays
// and unknown words give null, which the protocol takes as nothing to show.
json hover(const json& params) {
    Document& doc = documentOf(params);
    Cursor c = cursorAt(doc, params.at("position"));
    std::string word = wordAt(c);
    if (word.empty()) return nullptr;
    auto b = builtins.find(word);
    if (b != builtins.end() && b->second.entry) return {{"contents", markdown(entryText(*b->second.entry, *b->second.group))}};
    auto k = constants.find(word);
    if (k != constants.end()) return {{"contents", markdown("`" + word + "` = " + k->second)}};
    const CheckSymbol* s = declarationOf(doc, word, c.line);
    if (s && isRoutine(*s)) {
        std::string text = "`";
        text += routineSignature(*s);
        text += "`";
        return {{"contents", markdown(text)}};
    }
    return nullptr;
}

// Parameters of a signature such as "mid(text, start [, count])": each
// name's place in the label.
json parameterLabels(const std::string& signature) {
    // For the example above the places are 4 to 8, 10 to 15 and 19 to 24, in UTF-16 units with the
    // end not included. Brackets and commas are passed over, and since '.' counts as part of a
    // name, "..." becomes one parameter.
    json labels = json::array();
    size_t open = signature.find('(');
    if (open == std::string::npos) return labels;
    size_t i = open + 1;
    while (i < signature.size() && signature[i] != ')') {
        if (isNameChar(signature[i]) || signature[i] == '.') {
            size_t start = i;
            while (i < signature.size() && (isNameChar(signature[i]) || signature[i] == '.')) i++;
            labels.push_back({{"label", {utf16Units(signature, start), utf16Units(signature, i)}}});
        } else {
            i++;
        }
    }
    return labels;
}

json signatureHelp(const json& params) {
    Document& doc = documentOf(params);
    Cursor c = cursorAt(doc, params.at("position"));
    // The innermost open bracket before the cursor, and the commas after it.
    int depth = 0, commas = 0;
    size_t i = std::min(c.byte, c.text.size());
    bool inString = false;
    // An odd number of quotes before the cursor means it stands inside a string, where commas and
    // brackets are plain text.
    for (size_t j = 0; j < i; j++)
        if (c.text[j] == '"') inString = !inString;
    if (inString) return nullptr;
    // Scans backwards over the cursor's line alone. For mid(a$, left(b$, 2), with the cursor at
    // the end, the last comma counts 1, the ')' raises depth so that the comma inside left( is
    // ignored, its '(' lowers depth again, the comma after a$ makes 2, and the '(' of mid ends the
    // scan.
    while (i > 0) {
        char ch = c.text[--i];
        if (ch == '"') {
            // Steps back to the opening quote, so that nothing inside the string is counted.
            while (i > 0 && c.text[--i] != '"') {
            }
        } else if (ch == ')' || ch == ']') {
            depth++;
        } else if (ch == '[' && depth > 0) {
            depth--;
        } else if (ch == '(') {
            if (depth == 0) break;
            depth--;
        } else if (ch == ',' && depth == 0) {
            commas++;
        }
        // The start of the line was reached without an open '(', so the cursor is not inside a
        // call.
        if (i == 0) return nullptr;
    }
    // The scan stopped at the '(' itself; blanks may stand between the name and the bracket.
    size_t end = i;
    while (end > 0 && c.text[end - 1] == ' ') end--;
    size_t start = end;
    while (start > 0 && isNameChar(c.text[start - 1])) start--;
    std::string name = lower(c.text.substr(start, end - start));
    if (name.empty()) return nullptr;
    json signature;
    auto b = builtins.find(name);
    if (b != builtins.end() && b->second.entry) {
        std::string label = b->second.entry->signature;
        signature = {{"label", label}, {"documentation", markdown(entryText(*b->second.entry, *b->second.group))},
                     {"parameters", parameterLabels(label)}};
    } else {
        const CheckSymbol* s = declarationOf(doc, name, c.line);
        if (!s || !isRoutine(*s)) return nullptr;
        std::string label = routineSignature(*s);
        signature = {{"label", label}, {"parameters", parameterLabels(label.substr(label.find(' ') + 1))}};
        // The labels were measured without the "sub "/"function " prefix.
        size_t shift = utf16Units(label, label.find(' ') + 1);
        for (json& p : signature["parameters"]) {
            p["label"][0] = p["label"][0].get<size_t>() + shift;
            p["label"][1] = p["label"][1].get<size_t>() + shift;
        }
    }
    // The number of commas is the index of the parameter counted from 0, so none means the first
    // one.
    return {{"signatures", json::array({signature})}, {"activeSignature", 0}, {"activeParameter", commas}};
}

// Completion item kinds of the protocol.
enum { KindFunction = 3, KindVariable = 6, KindClass = 7, KindKeyword = 14, KindConstant = 21 };

// Offers every name usable at the cursor's line without looking at what is already typed;
// isIncomplete false tells the client that it can narrow the list itself as typing goes on.
json completion(const json& params) {
    Document& doc = documentOf(params);
    Cursor c = cursorAt(doc, params.at("position"));
    json items = json::array();
    std::set<std::string> seen;
    auto add = [&](const std::string& label, int kind, const std::string& detail) {
        // The first entry with a label wins. The order of the calls below is therefore the order
        // of precedence: locals, the program's globals, built-ins, constants, runtime classes,
        // keywords.
        if (!seen.insert(label).second) return;
        json item = {{"label", label}, {"kind", kind}};
        if (!detail.empty()) item["detail"] = detail;
        items.push_back(item);
    };
    const CheckSymbol* around = routineAround(doc, c.line);
    if (around) {
        for (const CheckSymbol& s : doc.analysis.symbols)
            if (s.scope == around->name)
                add(s.name, s.kind == SYM_CONSTANT ? KindConstant : KindVariable,
                    std::string(s.kind == SYM_ARRAY ? "local array" : s.kind == SYM_CONSTANT ? "local constant" : "local") +
                        " of " + around->name);
    }
    for (const CheckSymbol& s : doc.analysis.symbols) {
        if (!s.scope.empty()) continue;
        switch (s.kind) {
        case SYM_VARIABLE: add(s.name, KindVariable, "variable"); break;
        case SYM_ARRAY: add(s.name, KindVariable, "array"); break;
        case SYM_CONSTANT: add(s.name, KindConstant, "constant"); break;
        case SYM_CLASS: add(s.name, KindClass, "class"); break;
        default:
            // A forward declaration and its routine share a name, so the second of them is dropped
            // by add.
            if (isRoutine(s)) add(s.name, KindFunction, routineSignature(s));
            break;
        }
    }
    // A built-in without a description has no signature to show, so its own name takes that place.
    for (const auto& [name, b] : builtins) add(name, KindFunction, b.entry ? b.entry->signature : name);
    for (const auto& [name, value] : constants) add(name, KindConstant, value);
    for (const std::string& name : classes) add(name, KindClass, "class");
    for (const std::string& k : keywords) add(k, KindKeyword, "keyword");
    return {{"isIncomplete", false}, {"items", items}};
}

// Places the range on the symbol's name, in the document or in another file of the program; the
// text is fetched anew because columns must be converted to UTF-16 units.
json locationOf(const Document& doc, const CheckSymbol& s) {
    std::string uri = s.file == doc.path ? doc.uri : uriOfPath(s.file);
    return {{"uri", uri}, {"range", rangeAt(splitLines(textOf(doc, s.file)), s.line, s.column)}};
}

json definition(const json& params) {
    Document& doc = documentOf(params);
    Cursor c = cursorAt(doc, params.at("position"));
    std::string word = wordAt(c);
    const CheckSymbol* s = word.empty() ? nullptr : declarationOf(doc, word, c.line);
    if (!s) return nullptr;
    return locationOf(doc, *s);
}

// Symbol kinds of the protocol.
enum { SymbolClass = 5, SymbolFunction = 12, SymbolVariable = 13, SymbolConstant = 14, SymbolArray = 18 };

json documentSymbols(const json& params) {
    Document& doc = documentOf(params);
    std::vector<std::string> lines = splitLines(doc.text);
    // Builds one entry. The selection range covers the name; the full range, which the protocol
    // requires to contain it, runs from the start of the first line to the end of the last. With
    // no usable endLine both are the same.
    auto symbolOf = [&](const CheckSymbol& s, int kind, const std::string& detail) {
        json range = rangeAt(lines, s.line, s.column);
        json full = range;
        if (s.endLine >= s.line) {
            int last = s.endLine - 1;
            full["start"]["character"] = 0;
            // The analysis may be older than the text, so the last line can lie beyond it; the
            // character is then 0.
            full["end"] = {{"line", last}, {"character", last < (int)lines.size() ? utf16Units(lines[last], lines[last].size()) : 0}};
        }
        return json{{"name", s.name}, {"kind", kind}, {"detail", detail}, {"range", full}, {"selectionRange", range},
                    {"children", json::array()}};
    };
    json list = json::array();
    // Index of each routine's entry in the list. An index stays right when the list grows, where a
    // pointer to an entry might not.
    std::map<std::string, size_t> routineAt;
    for (const CheckSymbol& s : doc.analysis.symbols) {
        if (s.file != doc.path || !s.scope.empty() || s.line == 0) continue;
        if (isRoutine(s)) {
            if (s.forward) continue;
            routineAt[s.name] = list.size();
            list.push_back(symbolOf(s, SymbolFunction, routineSignature(s)));
        } else if (s.kind == SYM_CLASS) {
            list.push_back(symbolOf(s, SymbolClass, "class"));
        } else if (s.kind == SYM_CONSTANT) {
            list.push_back(symbolOf(s, SymbolConstant, "constant"));
        } else if (s.kind == SYM_ARRAY) {
            list.push_back(symbolOf(s, SymbolArray, "array"));
        } else if (s.kind == SYM_VARIABLE) {
            list.push_back(symbolOf(s, SymbolVariable, "variable"));
        }
    }
    // Locals need a second pass, since their routine's entry must exist before they can be put
    // under it. A local of a routine that was not listed is left out.
    for (const CheckSymbol& s : doc.analysis.symbols) {
        auto r = routineAt.find(s.scope);
        if (s.scope.empty() || r == routineAt.end() || s.file != doc.path || s.line == 0) continue;
        int kind = s.kind == SYM_ARRAY ? SymbolArray : s.kind == SYM_CONSTANT ? SymbolConstant : SymbolVariable;
        list[r->second]["children"].push_back(symbolOf(s, kind, "local"));
    }
    return list;
}

json capabilities() {
    return {{"capabilities",
             {{"textDocumentSync", {{"openClose", true}, {"change", 1}}},
              {"hoverProvider", true},
              {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
              {"completionProvider", json::object()},
              {"definitionProvider", true},
              {"documentSymbolProvider", true}}},
            {"serverInfo", {{"name", "korvrt"}}}};
}

// One message; false when the client asked the server to exit.
bool handle(const json& message, int& status) {
    if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
        // A response of the client's, or no message at all.
        if (message.is_object() && !message.contains("method") && (message.contains("result") || message.contains("error")))
            return true;
        // An error must carry the id of the message it answers, or null when there was none to
        // read.
        respondError(message.is_object() && message.contains("id") ? message["id"] : json(nullptr), InvalidRequest,
                     "not a JSON-RPC request");
        return true;
    }
    std::string method = message["method"];
    // A message with an id is a request and must get one answer; without one it is a notification
    // and must get none, not even on an error.
    bool request = message.contains("id");
    json id = request ? message["id"] : json(nullptr);
    json params = message.contains("params") ? message["params"] : json::object();
    // Tested before the state checks, so that a client can end the server at any time. The status
    // is 0 only if shutdown was asked for first.
    if (method == "exit") {
        status = shutdownRequested ? 0 : 1;
        return false;
    }
    if (!initialized && method != "initialize") {
        if (request) respondError(id, ServerNotInitialized, "initialize first");
        return true;
    }
    // After shutdown further requests are refused, while notifications still go through.
    if (shutdownRequested && request) {
        respondError(id, InvalidRequest, "the server is shutting down");
        return true;
    }
    try {
        if (method == "initialize") {
            initialized = true;
            respond(id, capabilities());
        } else if (method == "shutdown") {
            shutdownRequested = true;
            respond(id, nullptr);
        } else if (method == "textDocument/didOpen") {
            const json& item = params.at("textDocument");
            std::string uri = item.at("uri"), text = item.at("text");
            // Makes a new entry or takes over the one with the same URI; in the latter case the
            // remembered published files stay, so that publish can clear them.
            Document& doc = documents[uri];
            doc.uri = uri;
            doc.path = pathOfUri(uri);
            doc.text = text;
            refresh(doc);
        } else if (method == "textDocument/didChange") {
            Document& doc = documentOf(params);
            // Full synchronisation: the last change holds the whole text.
            const json& changes = params.at("contentChanges");
            if (!changes.empty()) doc.text = changes.back().at("text");
            refresh(doc);
        } else if (method == "textDocument/didClose") {
            Document& doc = documentOf(params);
            for (const std::string& uri : doc.published)
                notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
            // The document's own list is emptied too if it was not among those just cleared.
            if (!doc.published.count(doc.uri))
                notify("textDocument/publishDiagnostics", {{"uri", doc.uri}, {"diagnostics", json::array()}});
            // Last, because doc refers to the entry that is erased here.
            documents.erase(doc.uri);
        } else if (method == "textDocument/hover") {
            respond(id, hover(params));
        } else if (method == "textDocument/signatureHelp") {
            respond(id, signatureHelp(params));
        } else if (method == "textDocument/completion") {
            respond(id, completion(params));
        } else if (method == "textDocument/definition") {
            respond(id, definition(params));
        } else if (method == "textDocument/documentSymbol") {
            respond(id, documentSymbols(params));
        } else if (request) {
            respondError(id, MethodNotFound, "unknown method " + method);
        }
        // Other notifications ($/cancelRequest, initialized, ...) need nothing.
    } catch (const json::exception& e) {
        // json::exception derives from std::exception, so it must be caught before the general
        // case. Each result is complete before respond is called, so a failure while building it
        // leaves nothing half sent. Errors in notifications are dropped.
        if (request) respondError(id, InvalidParams, e.what());
    } catch (const std::out_of_range& e) {
        if (request) respondError(id, InvalidParams, e.what());
    } catch (const std::exception& e) {
        if (request) respondError(id, InternalError, e.what());
    }
    return true;
}

}  // namespace

// Reads one message at a time and finishes it before the next. A broken header or body is answered
// with a null id, as its own id is unknown, and the loop goes on; it ends at the end of the input
// or at exit.
int lspMain() {
    // A client that goes away while a message is written ends the server
    // through the failed write, not a signal.
    signal(SIGPIPE, SIG_IGN);
    readTables();
    // Changed by handle when an exit message arrives.
    int status = 1;  // the input ended without shutdown and exit
    std::string body;
    for (;;) {
        FrameReader::Result r = reader.next(body);
        if (r == FrameReader::End) break;
        if (r == FrameReader::Bad) {
            respondError(nullptr, ParseError, "bad message header");
            continue;
        }
        json message;
        try {
            message = json::parse(body);
        } catch (const json::exception&) {
            respondError(nullptr, ParseError, "malformed JSON");
            continue;
        }
        if (!handle(message, status)) break;
    }
    return status;
}
