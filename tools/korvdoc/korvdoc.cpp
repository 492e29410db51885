// korvdoc: the language reference and the editor files, printed from the
// runtime's own tables.
//
//   korvdoc --write SOURCE_DIR   regenerate the files below inside SOURCE_DIR
//   korvdoc --check SOURCE_DIR   exit 1 when any of them is out of date
//
// Files: docs/reference.md (from docs/src/reference.md.in, the builtin
// descriptions in docs/src/builtins.txt and the tables), the TextMate grammar
// editors/korvo.tmLanguage.json and the Vim syntax editors/korvo.vim.
//
// The names, argument counts, aliases and constant values come from the
// tables the runtime registers at start-up: the keyword table, the builtin
// table and the symbols initConsts creates. The descriptions are prose; every
// builtin must have exactly one, its signature must agree with the table, and
// every keyword must be explained in the template, or the run fails.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/reference.h"
#include "builtins/registry.h"
#include "language/constants.h"
#include "language/lexer.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

namespace {

int problems = 0;

void problem(const std::string& what) {
    fprintf(stderr, "korvdoc: %s\n", what.c_str());
    problems++;
}

// --- the tables ---------------------------------------------------------

using Group = BuiltinGroup;

using Constant = ConstantValue;

std::vector<std::string> keywords;
std::vector<Group> groups;
const ProblemSink report = [](const std::string& what) { problem(what); };
std::map<std::string, size_t> groupOf; // any builtin name -> its group
std::vector<Constant> constants;

void readTables() {
    sharedStack = newStack(128);
    argCountStack = newStack(32);
    blockStack = newStack(32);
    lineStack = newStack(32);
    nodebug = 1;
    initKeywords();
    initBuiltins();
    initConsts();

    for (const Keyword* k = keyword; k->name; k++) keywords.push_back(k->name);

    groups = builtinGroups(groupOf, report);

    constants = registeredConstants();
}

// --- builtin descriptions -----------------------------------------------

using Entry = Described;
using Family = DescribedFamily;

std::string trim(const std::string& s) { return trimText(s); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem("cannot read " + path);
        return "";
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Family> readDescriptions(const std::string& path) {
    return ::readDescriptions(readFile(path), path, report);
}

// Required and optional parameters of a signature such as
// "mid(text, start [, count])" or "data([value, ...])".
struct Arity {
    int required = 0;
    int optional = 0;
    bool repeats = false;
};

Arity arityOf(const std::string& signature) {
    Arity a;
    size_t open = signature.find('(');
    if (open == std::string::npos) return a;
    int depth = 0;
    std::string word;
    auto flush = [&](int atDepth) {
        std::string w = trim(word);
        word.clear();
        if (w.empty()) return;
        if (w == "...") a.repeats = true;
        else if (atDepth > 0) a.optional++;
        else a.required++;
    };
    for (size_t i = open + 1; i < signature.size() && signature[i] != ')'; i++) {
        char c = signature[i];
        if (c == '[') {
            flush(depth);
            depth++;
        } else if (c == ']') {
            flush(depth);
            depth--;
        } else if (c == ',') {
            flush(depth);
        } else {
            word += c;
        }
    }
    flush(depth);
    return a;
}

std::string anchor(const std::string& name) {
    std::string a = "builtin-";
    for (char c : name) a += c == '$' ? std::string("-str") : std::string(1, c);
    return a;
}

std::string builtinsText(const std::vector<Family>& families) {
    std::set<size_t> described;
    std::ostringstream out;
    for (const Family& f : families) {
        out << "### " << f.title << "\n\n";
        std::string intro = trim(f.intro);
        if (!intro.empty()) out << intro << "\n\n";
        for (const Entry& e : f.entries) {
            auto found = groupOf.find(e.name);
            if (found == groupOf.end()) {
                problem(e.where + ": " + e.name + " is not a builtin");
                continue;
            }
            const Group& g = groups[found->second];
            if (g.names[0] != e.name) problem(e.where + ": describe " + g.names[0] + " (" + e.name + " is its alias)");
            if (!described.insert(found->second).second) problem(e.where + ": " + e.name + " is described twice");
            Arity a = arityOf(e.signature);
            bool fits = a.repeats ? (a.required == g.args && a.required + a.optional <= g.args + g.optargs)
                                  : (a.required == g.args && a.optional == g.optargs);
            if (!fits)
                problem(e.where + ": the signature of " + e.name + " does not match the table (" +
                        std::to_string(g.args) + " required, " + std::to_string(g.optargs) + " optional)");
            if (e.result.empty()) problem(e.where + ": " + e.name + " has no Result: line");
            if (e.errors.empty()) problem(e.where + ": " + e.name + " has no Errors: line");

            for (const std::string& n : g.names) out << "<a id=\"" << anchor(n) << "\"></a>";
            out << "\n#### ";
            for (size_t i = 0; i < g.names.size(); i++) out << (i ? ", " : "") << "`" << g.names[i] << "`";
            out << "\n\n" << entryText(e, g) << "\n";
        }
    }
    for (size_t i = 0; i < groups.size(); i++)
        if (!described.count(i)) problem("builtin " + groups[i].names[0] + " has no description");
    return out.str();
}

std::string builtinIndex() {
    std::vector<std::string> names;
    for (const auto& [name, group] : groupOf) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::ostringstream out;
    char letter = 0;
    for (const std::string& n : names) {
        if (n[0] != letter) {
            if (letter) out << "\n\n";
            letter = n[0];
            out << "**" << (char)toupper(letter) << "** ";
        } else {
            out << " · ";
        }
        out << "[`" << n << "`](#" << anchor(n) << ")";
    }
    out << "\n";
    return out.str();
}

std::string keywordTable() {
    std::ostringstream out;
    out << "| | | | | |\n|---|---|---|---|---|\n";
    for (size_t i = 0; i < keywords.size(); i += 5) {
        out << "|";
        for (size_t j = i; j < i + 5; j++) out << " " << (j < keywords.size() ? "`" + keywords[j] + "`" : "") << " |";
        out << "\n";
    }
    return out.str();
}

// "rest" stands for the constants that no other placeholder names.
std::string constantTable(const std::string& prefix, const std::vector<std::string>& prefixes,
                          std::set<std::string>& emitted, bool inHex) {
    std::ostringstream out;
    out << "| Name | Value |\n|---|---|\n";
    int rows = 0;
    for (const Constant& c : constants) {
        if (emitted.count(c.name)) continue;
        bool matches = false;
        for (const std::string& other : prefixes) matches = matches || c.name.rfind(other, 0) == 0;
        if (prefix == "rest" ? matches : c.name.rfind(prefix, 0) != 0) continue;
        emitted.insert(c.name);
        rows++;
        out << "| `" << c.name << "` | " << constantText(c, inHex) << " |\n";
    }
    if (rows == 0) problem("no constant starts with " + prefix);
    return out.str();
}

std::string reference(const std::string& src) {
    std::string tmpl = readFile(src + "/docs/src/reference.md.in");
    std::vector<Family> families = readDescriptions(src + "/docs/src/builtins.txt");
    std::set<std::string> emitted;
    std::vector<std::string> prefixes;
    for (const ConstantSection& s : constantSections(tmpl))
        if (s.prefix != "rest") prefixes.push_back(s.prefix);
    ConstantSection section;
    std::ostringstream out;
    std::istringstream in(tmpl);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t == "{{keywords}}") out << keywordTable();
        else if (t == "{{builtins}}") out << builtinsText(families);
        else if (t == "{{builtin-index}}") out << builtinIndex();
        else if (constantPlaceholder(t, section)) out << constantTable(section.prefix, prefixes, emitted, section.inHex);
        else {
            size_t p;
            std::string l = line;
            auto replace = [&](const std::string& key, const std::string& value) {
                while ((p = l.find(key)) != std::string::npos) l.replace(p, key.size(), value);
            };
            replace("{{count builtins}}", std::to_string(groupOf.size()));
            replace("{{count routines}}", std::to_string(groups.size()));
            replace("{{count keywords}}", std::to_string(keywords.size()));
            replace("{{count constants}}", std::to_string(constants.size()));
            if (l.find("{{") != std::string::npos) problem("unknown placeholder in the template: " + t);
            out << l << "\n";
        }
    }
    for (const Constant& c : constants)
        if (!emitted.count(c.name)) problem("constant " + c.name + " is not in the reference");
    // Every keyword is explained in the prose: it appears there in capitals.
    for (const std::string& k : keywords) {
        std::string upper = k;
        for (char& c : upper) c = (char)toupper((unsigned char)c);
        bool found = false;
        for (size_t p = tmpl.find(upper); p != std::string::npos && !found; p = tmpl.find(upper, p + 1)) {
            bool before = p == 0 || !isalnum((unsigned char)tmpl[p - 1]);
            bool after = p + upper.size() >= tmpl.size() || !isalnum((unsigned char)tmpl[p + upper.size()]);
            found = before && after;
        }
        if (!found) problem("keyword " + k + " is not explained in the reference (write it as " + upper + ")");
    }
    return out.str();
}

// --- editor files -----------------------------------------------------------

std::vector<std::string> builtinNames() {
    std::vector<std::string> names;
    for (const BuiltinEntry* row = builtin; row->name; row++) names.push_back(row->name);
    return names;
}

std::vector<std::string> constantNames() {
    std::vector<std::string> names;
    for (const Constant& c : constants) names.push_back(c.name);
    return names;
}

// One regular-expression alternation; longer names first, so that a name is
// never cut short by a shorter one that begins it (mid$ before mid).
std::string alternation(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += "|";
        for (char c : n) out += c == '$' ? std::string("\\\\$") : std::string(1, c);
    }
    return out;
}

std::string wordRule(const std::string& scope, const std::vector<std::string>& names) {
    return "      \"name\": \"" + scope + "\",\n      \"match\": \"(?i)(?<![A-Za-z0-9_$])(" + alternation(names) +
           ")(?![A-Za-z0-9_$])\"\n";
}

std::string textmate() {
    std::ostringstream o;
    o << "{\n"
         "  \"$comment\": \"Generated by korvdoc from the runtime's keyword, builtin and constant tables. Do not edit.\",\n"
         "  \"name\": \"Korvo\",\n"
         "  \"scopeName\": \"source.korvo\",\n"
         "  \"fileTypes\": [\"korvo\"],\n"
         "  \"patterns\": [\n"
         "    { \"include\": \"#comment\" },\n"
         "    { \"include\": \"#string\" },\n"
         "    { \"include\": \"#number\" },\n"
         "    { \"include\": \"#keyword\" },\n"
         "    { \"include\": \"#builtin\" },\n"
         "    { \"include\": \"#constant\" },\n"
         "    { \"include\": \"#routine\" },\n"
         "    { \"include\": \"#operator\" }\n"
         "  ],\n"
         "  \"repository\": {\n"
         "    \"comment\": {\n"
         "      \"patterns\": [\n"
         "        { \"name\": \"comment.line.apostrophe.korvo\", \"match\": \"'.*$\" },\n"
         "        { \"name\": \"comment.line.double-slash.korvo\", \"match\": \"//.*$\" },\n"
         "        { \"name\": \"comment.line.double-dash.korvo\", \"match\": \"--.*$\" },\n"
         "        { \"name\": \"comment.line.interpreter.korvo\", \"match\": \"\\\\A#!.*$\" }\n"
         "      ]\n"
         "    },\n"
         "    \"string\": {\n"
         "      \"name\": \"string.quoted.double.korvo\",\n"
         "      \"begin\": \"\\\"\",\n"
         "      \"end\": \"\\\"|$\",\n"
         "      \"patterns\": [\n"
         "        { \"name\": \"constant.character.escape.korvo\", \"match\": \"\\\\\\\\[\\\"'\\\\\\\\nrt]\" },\n"
         "        { \"name\": \"invalid.illegal.escape.korvo\", \"match\": \"\\\\\\\\.\" }\n"
         "      ]\n"
         "    },\n"
         "    \"number\": {\n"
         "      \"patterns\": [\n"
         "        { \"name\": \"constant.numeric.hex.korvo\", \"match\": \"\\\\b0[xX][0-9A-Fa-f]+\" },\n"
         "        { \"name\": \"constant.numeric.decimal.korvo\", \"match\": \"(?<![A-Za-z0-9_$])(?:[0-9]+(?:\\\\.[0-9]*)?|\\\\.[0-9]+)\" }\n"
         "      ]\n"
         "    },\n"
         "    \"keyword\": {\n"
      << wordRule("keyword.control.korvo", keywords)
      << "    },\n"
         "    \"builtin\": {\n"
      << wordRule("support.function.builtin.korvo", builtinNames())
      << "    },\n"
         "    \"constant\": {\n"
      << wordRule("support.constant.korvo", constantNames())
      << "    },\n"
         "    \"routine\": {\n"
         "      \"match\": \"(?i)(?<![A-Za-z0-9_$])(sub|function)\\\\s+([A-Za-z_$][A-Za-z0-9_$]*)\",\n"
         "      \"captures\": {\n"
         "        \"1\": { \"name\": \"keyword.control.korvo\" },\n"
         "        \"2\": { \"name\": \"entity.name.function.korvo\" }\n"
         "      }\n"
         "    },\n"
         "    \"operator\": {\n"
         "      \"name\": \"keyword.operator.korvo\",\n"
         "      \"match\": \"<>|!=|<=|>=|<<|>>|[-+*/\\\\\\\\%&]=|[-+*/\\\\\\\\%&^|~!=<>?]\"\n"
         "    }\n"
         "  }\n"
         "}\n";
    return o.str();
}

void vimKeywords(std::ostringstream& o, const std::string& group, const std::vector<std::string>& names) {
    std::string line;
    for (const std::string& n : names) {
        if (line.size() + n.size() > 100) {
            o << "syn keyword " << group << line << "\n";
            line.clear();
        }
        line += " " + n;
    }
    if (!line.empty()) o << "syn keyword " << group << line << "\n";
}

std::string vim() {
    std::ostringstream o;
    o << "\" Vim syntax file\n"
         "\" Language: Korvo\n"
         "\" Generated by korvdoc from the runtime's keyword, builtin and constant tables. Do not edit.\n"
         "\" Install: copy to ~/.vim/syntax/korvo.vim and add to your vimrc\n"
         "\"   autocmd BufRead,BufNewFile *.korvo setfiletype korvo\n"
         "\n"
         "if exists(\"b:current_syntax\")\n"
         "  finish\n"
         "endif\n"
         "\n"
         "syn case ignore\n"
         "\" Names may hold \"$\" anywhere.\n"
         "syn iskeyword @,48-57,_,$\n"
         "\n";
    vimKeywords(o, "korvoKeyword", keywords);
    o << "\n";
    vimKeywords(o, "korvoBuiltin", builtinNames());
    o << "\n";
    vimKeywords(o, "korvoConstant", constantNames());
    o << "\n"
         "syn match korvoNumber \"\\<0[xX]\\x\\+\"\n"
         "syn match korvoNumber \"\\<\\d\\+\\(\\.\\d*\\)\\=\"\n"
         "syn match korvoNumber \"\\.\\d\\+\"\n"
         "syn match korvoEscape contained \"\\\\[\\\"'\\\\nrt]\"\n"
         "syn region korvoString start=+\"+ skip=+\\\\\\\\\\|\\\\\"+ end=+\"+ end=+$+ contains=korvoEscape\n"
         "\" Operators first: where a comment starts at the same place, the later rule wins.\n"
         "syn match korvoOperator \"<>\\|!=\\|<=\\|>=\\|<<\\|>>\\|[-+*/\\\\%&]=\\|[-+*/\\\\%&^|~!=<>?]\"\n"
         "syn match korvoComment \"'.*$\"\n"
         "syn match korvoComment \"//.*$\"\n"
         "syn match korvoComment \"--.*$\"\n"
         "syn match korvoComment \"\\%1l^#.*$\"\n"
         "\n"
         "hi def link korvoKeyword Statement\n"
         "hi def link korvoBuiltin Function\n"
         "hi def link korvoConstant Constant\n"
         "hi def link korvoNumber Number\n"
         "hi def link korvoString String\n"
         "hi def link korvoEscape SpecialChar\n"
         "hi def link korvoComment Comment\n"
         "hi def link korvoOperator Operator\n"
         "\n"
         "let b:current_syntax = \"korvo\"\n";
    return o.str();
}

// --- writing and checking -------------------------------------------------------

struct Output {
    std::string path;
    std::string text;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "--write") && strcmp(argv[1], "--check"))) {
        fprintf(stderr, "usage: korvdoc --write|--check SOURCE_DIR\n");
        return 2;
    }
    bool write = strcmp(argv[1], "--write") == 0;
    std::string src = argv[2];
    readTables();
    std::vector<Output> outputs = {
        {"docs/reference.md", reference(src)},
        {"editors/korvo.tmLanguage.json", textmate()},
        {"editors/korvo.vim", vim()},
    };
    if (problems) {
        fprintf(stderr, "korvdoc: %d problem%s; nothing written\n", problems, problems == 1 ? "" : "s");
        return 1;
    }
    int stale = 0;
    for (const Output& o : outputs) {
        std::string path = src + "/" + o.path;
        std::ifstream in(path, std::ios::binary);
        std::string old = in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "";
        if (old == o.text) continue;
        if (write) {
            std::ofstream out(path, std::ios::binary);
            out << o.text;
            if (!out) {
                fprintf(stderr, "korvdoc: cannot write %s\n", path.c_str());
                return 1;
            }
            printf("korvdoc: wrote %s\n", o.path.c_str());
        } else {
            fprintf(stderr, "korvdoc: %s is out of date; run: cmake --build BUILD_DIR --target docs\n",
                    o.path.c_str());
            stale++;
        }
    }
    return stale ? 1 : 0;
}
