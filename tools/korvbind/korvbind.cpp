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
#include <sys/stat.h>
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
            "Writes OUTPUT: a copy of the Korvo runtime that runs PROGRAM.korvo by itself.\n"
            "  --runtime PATH  the runtime to copy (default: korvrt beside %s, then on PATH)\n"
            "Included files are put into the program text.\n",
            program_name.c_str(), program_name.c_str());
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

} // namespace

int main(int argc, char** argv) {
    if (argc > 0 && argv[0][0]) {
        const char* slash = strrchr(argv[0], '/');
        program_name = slash ? slash + 1 : argv[0];
    }
    std::string runtime;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "-r" || a == "--runtime") {
            if (i + 1 >= argc) fail(a + " needs the path of the runtime");
            runtime = argv[++i];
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
