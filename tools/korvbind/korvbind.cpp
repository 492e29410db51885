// korvbind: make one executable out of the runtime and a program.
//
//   korvbind [--runtime PATH] PROGRAM.korvo OUTPUT
//
// OUTPUT is a copy of the runtime followed by the program text and an 18-byte
// tag. The tag is the last line of the text the runtime reads, so it is a
// comment: an apostrophe, "#", the byte offset of the program inside OUTPUT
// right-aligned in 15 characters, and a line end. The runtime reads the last
// 18 bytes, finds the offset from the third character on and parses the
// program from there.
//
// Included files cannot be found once the program travels alone, so their
// text is put in place of the include line: `include "file"` and
// `zipinclude "archive", "member"` standing first on a line are replaced by
// the rest of that line (if any) and then the included text, exactly the
// order in which the runtime reads them. An include that follows other
// statements on its line is refused with a message.
//
//   korvbind --web [--runtime KORVRT.JS] PROGRAM.korvo DIR
//
// DIR becomes a web page that runs the program: index.html, the WebAssembly
// runtime (korvrt.js, korvrt.wasm) and game.data with game.data.js, the
// package of the program (includes put in as above) and of every file that a
// string of its text names beside it (pictures, sounds, fonts, archives),
// made by emscripten's file packager.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "unzip/unzip.h"

namespace {

constexpr const char* RUNTIME_NAME = "korvrt";
constexpr int MAX_DEPTH = 16; // the runtime's own include nesting limit
constexpr int TAG_LENGTH = 18;

std::string program_name = "korvbind";

[[noreturn]] void fail(const std::string& message) {
    fprintf(stderr, "%s: %s\n", program_name.c_str(), message.c_str());
    exit(1);
}

void usage(FILE* to) {
    fprintf(to,
            "usage: %s [--runtime PATH] PROGRAM.korvo OUTPUT\n"
            "       %s --web [--runtime KORVRT.JS] PROGRAM.korvo DIR\n"
            "Writes OUTPUT: a copy of the Korvo runtime that runs PROGRAM.korvo by itself.\n"
            "  --runtime PATH  the runtime to copy (default: korvrt beside %s, then on PATH)\n"
            "  --web           write DIR instead: a web page that runs the program, with\n"
            "                  the files its strings name beside it (default runtime:\n"
            "                  korvrt.js beside %s, then in ../build-web)\n"
            "Included files are put into the program text.\n",
            program_name.c_str(), program_name.c_str(), program_name.c_str(), program_name.c_str());
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const std::string& path) { return is_file(path) && access(path.c_str(), X_OK) == 0; }

// Where an include names a file: as the runtime would see it from the
// program's directory, then beside the including file, then as written.
std::string locate(const std::string& name, const std::string& mainDir, const std::string& includerDir) {
    if (!name.empty() && name[0] == '/') return name;
    for (const std::string& dir : {mainDir, includerDir}) {
        std::string candidate = dir + "/" + name;
        if (is_file(candidate)) return candidate;
    }
    return name;
}

// --- reading the first statement of a line -------------------------------

struct Scanner {
    const std::string& s;
    size_t i;

    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    }
    bool at_end_of_statement() {
        blanks();
        if (i >= s.size() || s[i] == '\n' || s[i] == '\r' || s[i] == ':' || s[i] == '\'') return true;
        return s.compare(i, 2, "//") == 0 || s.compare(i, 2, "--") == 0;
    }
    std::string word() {
        std::string w;
        while (i < s.size() && (isalnum((unsigned char)s[i]) || s[i] == '$' || s[i] == '_'))
            w += (char)tolower((unsigned char)s[i++]);
        return w;
    }
    // A string literal with the lexer's escapes; nullopt when there is none.
    std::optional<std::string> literal() {
        blanks();
        if (i >= s.size() || s[i] != '"') return std::nullopt;
        i++;
        std::string out;
        while (i < s.size() && s[i] != '"' && s[i] != '\n') {
            char c = s[i++];
            if (c == '\\' && i < s.size()) {
                char e = s[i++];
                switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case '"': case '\'': case '\\': out += e; break;
                default: out += ' '; break;
                }
            } else {
                out += c;
            }
        }
        if (i >= s.size() || s[i] != '"') return std::nullopt;
        i++;
        return out;
    }
};

// Does the line hold an include statement anywhere but first? Strings and
// comments are skipped; statements are separated by ":".
bool include_later_on_line(const std::string& line) {
    Scanner sc{line, 0};
    bool statementStart = true;
    bool first = true;
    while (sc.i < line.size()) {
        char c = line[sc.i];
        if (c == '\'' || line.compare(sc.i, 2, "//") == 0 || line.compare(sc.i, 2, "--") == 0) return false;
        if (c == '"') {
            sc.i++;
            while (sc.i < line.size() && line[sc.i] != '"') sc.i += line[sc.i] == '\\' ? 2 : 1;
            sc.i++;
            statementStart = false;
        } else if (c == ':') {
            sc.i++;
            statementStart = true;
            first = false;
        } else if (isalpha((unsigned char)c) || c == '_' || c == '$') {
            std::string w = sc.word();
            if (statementStart && !first && (w == "include" || w == "zipinclude")) return true;
            statementStart = false;
        } else {
            if (c != ' ' && c != '\t') statementStart = false;
            sc.i++;
        }
    }
    return false;
}

// --- inlining ---------------------------------------------------------------

struct Binder {
    std::string mainDir;
    std::set<std::string> open; // files being inlined, to refuse a cycle

    std::string inline_text(const std::string& text, const std::string& name, const std::string& dir, int depth,
                            bool dropInterpreterLine) {
        if (depth > MAX_DEPTH)
            fail(name + ": includes nest deeper than " + std::to_string(MAX_DEPTH) + " files");
        std::string out;
        size_t pos = 0;
        int lineNumber = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            size_t next = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(pos, next - pos);
            pos = next;
            lineNumber++;
            if (lineNumber == 1 && dropInterpreterLine && !line.empty() && line[0] == '#') continue;
            std::string where = name + ":" + std::to_string(lineNumber);

            Scanner sc{line, 0};
            sc.blanks();
            std::string w = sc.word();
            if (w == "include" || w == "zipinclude") {
                std::optional<std::string> first = sc.literal();
                std::optional<std::string> member;
                if (first && w == "zipinclude") {
                    sc.blanks();
                    if (sc.i < line.size() && line[sc.i] == ',') {
                        sc.i++;
                        member = sc.literal();
                    }
                    if (!member) first.reset();
                }
                if (!first || !sc.at_end_of_statement())
                    fail(where + ": cannot read this " + w + " statement");
                // What follows a ":" on the include line is read before the
                // included text; a comment is dropped.
                std::string rest;
                if (sc.i < line.size() && line[sc.i] == ':') {
                    rest = line.substr(sc.i + 1);
                    if (rest.empty() || rest.back() != '\n') rest += '\n';
                    if (include_later_on_line(std::string("x:") + rest))
                        fail(where + ": only one include per line can be bound");
                    out += inline_text(rest, name, dir, depth, false);
                }
                if (w == "include")
                    out += include_file(*first, where, dir, depth);
                else
                    out += include_member(*first, *member, where, dir, depth);
                continue;
            }
            if (include_later_on_line(line))
                fail(where + ": an include that follows other statements on its line cannot be bound;"
                             " put it first on its line");
            out += line;
        }
        if (!out.empty() && out.back() != '\n') out += '\n';
        return out;
    }

    std::string include_file(const std::string& file, const std::string& where, const std::string& dir,
                             int depth) {
        std::string path = locate(file, mainDir, dir);
        std::optional<std::string> text = read_file(path);
        if (!text) fail(where + ": cannot read included file '" + file + "': " + strerror(errno ? errno : ENOENT));
        char* real = realpath(path.c_str(), nullptr);
        std::string key = real ? real : path;
        free(real);
        if (open.count(key)) fail(where + ": '" + file + "' includes itself");
        open.insert(key);
        std::string out = inline_text(*text, file, directory_of(path), depth + 1, true);
        open.erase(key);
        return out;
    }

    std::string include_member(const std::string& zip, const std::string& member, const std::string& where,
                               const std::string& dir, int depth) {
        std::string path = locate(zip, mainDir, dir);
        if (!is_file(path)) fail(where + ": cannot read archive '" + zip + "'");
        char* buf = nullptr;
        long length = 0;
        // The zip reader reports its reasons on standard output; keep them
        // together with ours on standard error.
        fflush(stdout);
        int saved = dup(1);
        dup2(2, 1);
        int r = load_zipped_file(path.c_str(), member.c_str(), &buf, &length);
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        if (r != 0) fail(where + ": cannot read '" + member + "' from archive '" + zip + "'");
        std::string text(buf, (size_t)length);
        free(buf);
        std::string key = path + "//" + member;
        if (open.count(key)) fail(where + ": '" + member + "' includes itself");
        open.insert(key);
        std::string out = inline_text(text, zip + "/" + member, dir, depth + 1, true);
        open.erase(key);
        return out;
    }
};

std::string self_directory(const char* argv0) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        return directory_of(buf);
    }
    return directory_of(argv0);
}

std::string find_runtime(const char* argv0) {
    std::string beside = self_directory(argv0) + "/" + RUNTIME_NAME;
    if (is_executable_file(beside)) return beside;
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + RUNTIME_NAME;
        if (is_executable_file(candidate)) return candidate;
    }
    fail(std::string("cannot find the runtime ") + RUNTIME_NAME + " beside " + program_name +
         " or on PATH; name it with --runtime PATH");
}

// --- the web page -------------------------------------------------------------

constexpr const char* PAGE_DIR = "/game"; // where the page's program and files live

// Every string literal of the text (outside comments) that names a regular
// file beside the program or below it, by the name it is written with.
std::set<std::string> named_files(const std::string& text, const std::string& mainDir) {
    std::set<std::string> names;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        Scanner sc{line, 0};
        while (sc.i < line.size()) {
            char c = line[sc.i];
            if (c == '\'' || line.compare(sc.i, 2, "//") == 0) break;
            if (c != '"') {
                sc.i++;
                continue;
            }
            std::optional<std::string> s = sc.literal();
            if (!s) break;
            if (!s->empty() && (*s)[0] != '/' && s->find("..") == std::string::npos && is_file(mainDir + "/" + *s))
                names.insert(*s);
        }
    }
    return names;
}

std::string quote_html(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// A JavaScript string literal.
std::string quote_js(const std::string& s) {
    std::string out = "'";
    for (unsigned char c : s) {
        if (c == '\'' || c == '\\') out += '\\', out += (char)c;
        else if (c < 32 || c == '<') {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else out += (char)c;
    }
    return out + "'";
}

// The page: the canvas, and under it what the program prints and reports.
std::string page(const std::string& title, const std::string& programFile) {
    return R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>)PAGE" + quote_html(title) + R"PAGE(</title>
<style>
body { background: #202020; color: #e0e0e0; font-family: sans-serif; margin: 0; }
canvas { display: block; margin: 1em auto 0.5em; background: #000; outline: none; }
#output { width: 640px; margin: 0 auto 1em; max-height: 16em; overflow: auto; white-space: pre-wrap;
          font-family: monospace; font-size: 13px; background: #111; padding: 0.5em; }
#output .report { color: #ff9a7a; }
</style>
</head>
<body>
<canvas id="canvas" width="640" height="480" tabindex="0" oncontextmenu="event.preventDefault()"></canvas>
<pre id="output"></pre>
<script>
var output = document.getElementById('output');
function show(text, report) {
  var line = document.createElement('span');
  if (report) line.className = 'report';
  line.textContent = text + '\n';
  output.appendChild(line);
  output.scrollTop = output.scrollHeight;
}
var Module = {
  // Reports go to the page, not into the step debugger.
  arguments: ['--nodebug', )PAGE" + quote_js(std::string(PAGE_DIR) + "/" + programFile) + R"PAGE(],
  thisProgram: 'korvrt',
  canvas: document.getElementById('canvas'),
  // SDL draws through its dummy driver; the runtime shows that display here.
  preRun: [function() { Module.ENV.SDL_VIDEODRIVER = 'dummy'; }],
  print: function(text) { show(text, false); },
  printErr: function(text) { show(text, true); },
  onExit: function(status) { show('(the program ended with status ' + status + ')', status != 0); },
  onAbort: function(what) { show('(the runtime stopped: ' + what + ')', true); }
};
window.addEventListener('load', function() { Module.canvas.focus(); });
</script>
<script src="game.data.js"></script>
<script src="korvrt.js"></script>
</body>
</html>
)PAGE";
}

bool copy_file(const std::string& from, const std::string& to) {
    std::optional<std::string> bytes = read_file(from);
    if (!bytes) return false;
    FILE* out = fopen(to.c_str(), "wb");
    if (!out) return false;
    bool ok = fwrite(bytes->data(), 1, bytes->size(), out) == bytes->size();
    return fclose(out) == 0 && ok;
}

bool write_file(const std::string& path, const std::string& text) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
    return fclose(out) == 0 && ok;
}

std::string find_web_runtime(const char* argv0) {
    std::string self = self_directory(argv0);
    for (const std::string& candidate : {self + "/korvrt.js", self + "/../build-web/korvrt.js"})
        if (is_file(candidate)) return candidate;
    fail("cannot find the web runtime korvrt.js beside " + program_name +
         " or in ../build-web (make web builds it); name it with --runtime PATH");
}

// Runs argv and waits; true when it exits with 0. What it says goes to the
// file log, which is shown when it fails and removed when it does not (the
// packager's advice to the one who builds the runtime is not for our users).
bool run(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        FILE* out = fopen(log.c_str(), "wb");
        if (out) {
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        std::optional<std::string> said = read_file(log);
        if (said) fputs(said->c_str(), stderr);
    }
    unlink(log.c_str());
    return ok;
}

void bind_web(const std::string& programPath, const std::string& dir, const std::string& text,
              const std::string& runtimeJs) {
    std::string runtimeWasm = runtimeJs.substr(0, runtimeJs.size() - 3) + ".wasm";
    if (runtimeJs.size() < 3 || runtimeJs.compare(runtimeJs.size() - 3, 3, ".js") != 0 || !is_file(runtimeWasm))
        fail("'" + runtimeJs + "' is not the web runtime: korvrt.js with korvrt.wasm beside it");
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) fail("cannot make '" + dir + "': " + strerror(errno));
    std::string mainDir = directory_of(programPath);
    std::string base = programPath.substr(programPath.rfind('/') == std::string::npos ? 0 : programPath.rfind('/') + 1);

    // The program as it is bound (includes in place) goes into the package too.
    std::string staged = dir + "/" + base;
    if (!write_file(staged, text)) fail("cannot write '" + staged + "': " + strerror(errno));
    const char* emscripten = getenv("EMSCRIPTEN");
    std::string packager = std::string(emscripten && *emscripten ? emscripten : "/usr/share/emscripten") +
                           "/tools/file_packager.py";
    if (!is_file(packager))
        fail("cannot find emscripten's file packager at " + packager + " (set EMSCRIPTEN to its directory)");
    std::vector<std::string> args = {"python3", packager, dir + "/game.data",
                                     "--js-output=" + dir + "/game.data.js", "--preload",
                                     staged + "@" + PAGE_DIR + "/" + base};
    for (const std::string& name : named_files(text, mainDir))
        args.push_back(mainDir + "/" + name + "@" + PAGE_DIR + "/" + name);
    // The runtime's default TrueType font, where it looks for it.
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (is_file(font)) args.push_back(std::string(font) + "@" + font);
    bool packed = run(args, dir + "/packager.log");
    unlink(staged.c_str());
    if (!packed) fail("emscripten's file packager failed");

    if (!copy_file(runtimeJs, dir + "/korvrt.js") || !copy_file(runtimeWasm, dir + "/korvrt.wasm"))
        fail("cannot copy the web runtime into '" + dir + "': " + strerror(errno));
    std::string title = base.size() > 6 && base.compare(base.size() - 6, 6, ".korvo") == 0
                            ? base.substr(0, base.size() - 6) : base;
    if (!write_file(dir + "/index.html", page(title, base)))
        fail("cannot write '" + dir + "/index.html': " + strerror(errno));
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 0 && argv[0][0]) {
        const char* slash = strrchr(argv[0], '/');
        program_name = slash ? slash + 1 : argv[0];
    }
    std::string runtime;
    bool web = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "-r" || a == "--runtime") {
            if (i + 1 >= argc) fail(a + " needs the path of the runtime");
            runtime = argv[++i];
        } else if (a == "--web") {
            web = true;
        } else if (a.rfind("--runtime=", 0) == 0) {
            runtime = a.substr(10);
        } else if (a.size() > 1 && a[0] == '-') {
            usage(stderr);
            fail("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        usage(stderr);
        return 2;
    }
    const std::string& programPath = positional[0];
    const std::string& outputPath = positional[1];

    errno = 0;
    std::optional<std::string> program = read_file(programPath);
    if (!program)
        fail("cannot read program '" + programPath + "': " + strerror(errno ? errno : EISDIR));

    if (web) {
        Binder binder;
        binder.mainDir = directory_of(programPath);
        std::string text = binder.inline_text(*program, programPath, binder.mainDir, 0, false);
        bind_web(programPath, outputPath, text, runtime.empty() ? find_web_runtime(argv[0]) : runtime);
        return 0;
    }

    if (runtime.empty()) runtime = find_runtime(argv[0]);
    errno = 0;
    std::optional<std::string> runtimeBytes = read_file(runtime);
    if (!runtimeBytes) fail("cannot read the runtime '" + runtime + "': " + strerror(errno ? errno : EISDIR));
    if (runtimeBytes->size() >= (size_t)TAG_LENGTH) {
        const std::string tail = runtimeBytes->substr(runtimeBytes->size() - TAG_LENGTH);
        if (tail[0] == '\'' && tail.back() == '\n')
            fail("'" + runtime + "' already carries a program; give the plain runtime with --runtime");
    }
    struct stat runtimeStat;
    if (stat(runtime.c_str(), &runtimeStat) != 0) fail("cannot read the runtime '" + runtime + "'");
    struct stat outputStat;
    if (stat(outputPath.c_str(), &outputStat) == 0 && outputStat.st_ino == runtimeStat.st_ino &&
        outputStat.st_dev == runtimeStat.st_dev)
        fail("the output would overwrite the runtime itself");

    Binder binder;
    binder.mainDir = directory_of(programPath);
    std::string text = binder.inline_text(*program, programPath, binder.mainDir, 0, false);

    long offset = (long)runtimeBytes->size();
    char tag[TAG_LENGTH + 1];
    snprintf(tag, sizeof tag, "'#%15ld\n", offset);

    std::string temp = outputPath + ".korvbind-tmp";
    FILE* out = fopen(temp.c_str(), "wb");
    if (!out) fail("cannot write '" + outputPath + "': " + strerror(errno));
    bool ok = fwrite(runtimeBytes->data(), 1, runtimeBytes->size(), out) == runtimeBytes->size() &&
              fwrite(text.data(), 1, text.size(), out) == text.size() &&
              fwrite(tag, 1, TAG_LENGTH, out) == (size_t)TAG_LENGTH;
    ok = fchmod(fileno(out), runtimeStat.st_mode & 07777) == 0 && ok;
    ok = fclose(out) == 0 && ok;
    if (!ok || rename(temp.c_str(), outputPath.c_str()) != 0) {
        int e = errno;
        unlink(temp.c_str());
        fail("cannot write '" + outputPath + "': " + strerror(e));
    }
    return 0;
}
