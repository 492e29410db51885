// Reading the builtin descriptions; korvdoc checks them against the tables.
#include "app/reference.h"

#include <cstdio>
#include <sstream>

#include "builtins/registry.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

// Keeps everything from the first to the last character that is not a space, tab, CR or LF, so
// inner spacing stays as written.
std::string trimText(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    // An all-blank text must leave here: substr called with npos as its start would throw.
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Walks the table up to the row with a null name and maps each routine to an index into groups. An
// index stays right while the vector grows, which a pointer would not. groupOf is added to, not
// cleared first.
std::vector<BuiltinGroup> builtinGroups(std::map<std::string, size_t>& groupOf, const ProblemSink& problem) {
    std::vector<BuiltinGroup> groups;
    std::map<BuiltinRoutine, size_t> byRoutine;
    for (const BuiltinEntry* row = builtin; row->name; row++) {
        auto found = byRoutine.find(row->routine);
        if (found == byRoutine.end()) {
            byRoutine[row->routine] = groups.size();
            // The first row of a routine sets the group's counts. A later row that differs is
            // reported but still joins the group.
            groups.push_back(BuiltinGroup{{row->name}, row->args, row->optargs});
        } else {
            BuiltinGroup& g = groups[found->second];
            if (g.args != row->args || g.optargs != row->optargs)
                problem(std::string(row->name) + " shares its routine with " + g.names[0] +
                        " but not its argument counts");
            g.names.push_back(row->name);
        }
        groupOf[row->name] = byRoutine[row->routine];
    }
    return groups;
}

// Reads line by line, with entry as the current target: null sends plain lines to the family's
// intro, non-null to the entry's body. Problems are reported and reading goes on.
std::vector<DescribedFamily> readDescriptions(const std::string& text, const std::string& path,
                                              const ProblemSink& problem) {
    std::vector<DescribedFamily> families;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    Described* entry = nullptr;
    while (std::getline(in, line)) {
        number++;
        std::string where = path + ":" + std::to_string(number);
        if (line.rfind("# ", 0) == 0) {
            families.push_back(DescribedFamily{trimText(line.substr(2)), "", {}});
            // Without this reset the new family's intro would go to the previous entry, through a
            // pointer that growing families may have left dangling.
            entry = nullptr;
        } else if (line.rfind("@ ", 0) == 0) {
            if (families.empty()) {
                problem(where + ": entry before the first family heading");
                families.push_back(DescribedFamily{"Builtins", "", {}});
            }
            families.back().entries.push_back(Described{});
            // Taken afresh after each push_back, since growth can move the earlier entries.
            entry = &families.back().entries.back();
            entry->signature = trimText(line.substr(2));
            // "mid(s, n)" gives "mid"; with no parenthesis find returns npos and the whole
            // signature is the name.
            entry->name = entry->signature.substr(0, entry->signature.find('('));
            entry->name = trimText(entry->name);
            entry->where = where;
        } else if (entry && line.rfind("Result:", 0) == 0) {
            // Only the rest of this one line is kept: a following line goes to the body, and a
            // second "Result:" replaces the first.
            entry->result = trimText(line.substr(7));
        } else if (entry && line.rfind("Errors:", 0) == 0) {
            entry->errors = trimText(line.substr(7));
        } else if (entry) {
            entry->body += line + "\n";
        } else if (!families.empty()) {
            families.back().intro += line + "\n";
        } else if (!trimText(line).empty()) {
            problem(where + ": text before the first family heading");
        }
    }
    return families;
}

std::string countText(const BuiltinGroup& g) {
    int max = g.args + g.optargs;
    if (g.optargs == 0) {
        if (max == 0) return "no arguments";
        return std::to_string(max) + (max == 1 ? " argument" : " arguments");
    }
    return std::to_string(g.args) + " to " + std::to_string(max) + " arguments";
}

std::string entryText(const Described& e, const BuiltinGroup& g) {
    std::ostringstream out;
    out << "`" << e.signature << "` — " << countText(g) << "\n\n";
    out << "- **Result:** " << e.result << "\n";
    out << "- **Errors:** " << e.errors << "\n";
    std::string body = trimText(e.body);
    if (!body.empty()) out << "\n" << body << "\n";
    return out.str();
}

// Follows the prior links back from lastSymbol, so the list fills newest first and is reversed on
// return.
std::vector<ConstantValue> registeredConstants() {
    std::vector<ConstantValue> newestFirst;
    for (Symbol* s = lastSymbol; s; s = s->prior) {
        // Symbols with a scope are passed over, which leaves the global constants.
        if (s->symboltype != SYM_CONSTANT || s->scope) continue;
        const Variant& cell = stack[s->stackPos];
        ConstantValue c;
        c.name = s->name;
        if (cell.datatype == DATA_STRING) {
            c.isString = true;
            c.text = cell.value.string ? cell.value.string : "";
        } else {
            c.value = (long)cell.value.number;
        }
        newestFirst.push_back(c);
    }
    return std::vector<ConstantValue>(newestFirst.rbegin(), newestFirst.rend());
}

// The opening is 12 characters and the closing braces 2, hence the 14. "{{constants hex KEY_}}"
// has 22, so 8 are cut out: "hex KEY_", giving inHex and the prefix "KEY_". On false, section is
// left untouched.
bool constantPlaceholder(const std::string& line, ConstantSection& section) {
    if (line.rfind("{{constants ", 0) != 0 || line.size() <= 14 || line.substr(line.size() - 2) != "}}") return false;
    std::string arg = trimText(line.substr(12, line.size() - 14));
    section.inHex = arg.rfind("hex ", 0) == 0;
    section.prefix = section.inHex ? trimText(arg.substr(4)) : arg;
    return true;
}

std::vector<ConstantSection> constantSections(const std::string& templateText) {
    std::vector<ConstantSection> sections;
    std::istringstream in(templateText);
    std::string line;
    ConstantSection section;
    while (std::getline(in, line))
        if (constantPlaceholder(trimText(line), section)) sections.push_back(section);
    return sections;
}

// The first pass settles whether a real prefix matches, so "rest" may stand before the others in
// the template without taking their constants. The result points into sections, which must outlive
// it; it is null when nothing matches.
const ConstantSection* sectionOf(const std::string& name, const std::vector<ConstantSection>& sections) {
    bool named = false;
    for (const ConstantSection& s : sections) named = named || (s.prefix != "rest" && name.rfind(s.prefix, 0) == 0);
    for (const ConstantSection& s : sections)
        if (s.prefix == "rest" ? !named : name.rfind(s.prefix, 0) == 0) return &s;
    return nullptr;
}

std::string constantText(const ConstantValue& c, bool inHex) {
    if (c.isString) return "\"" + c.text + "\" (text)";
    if (!inHex) return std::to_string(c.value);
    char hex[32];
    // Pads to at least four digits: 27 becomes 0x001B. Even 16 digits fit the buffer.
    snprintf(hex, sizeof hex, "0x%04lX", c.value);
    return std::to_string(c.value) + " (" + hex + ")";
}
