// Reading the builtin descriptions; korvdoc checks them against the tables.
#include "app/reference.h"

#include <sstream>

#include "builtins/registry.h"

std::string trimText(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::vector<BuiltinGroup> builtinGroups(std::map<std::string, size_t>& groupOf, const ProblemSink& problem) {
    std::vector<BuiltinGroup> groups;
    std::map<BuiltinRoutine, size_t> byRoutine;
    for (const BuiltinEntry* row = builtin; row->name; row++) {
        auto found = byRoutine.find(row->routine);
        if (found == byRoutine.end()) {
            byRoutine[row->routine] = groups.size();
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
            entry = nullptr;
        } else if (line.rfind("@ ", 0) == 0) {
            if (families.empty()) {
                problem(where + ": entry before the first family heading");
                families.push_back(DescribedFamily{"Builtins", "", {}});
            }
            families.back().entries.push_back(Described{});
            entry = &families.back().entries.back();
            entry->signature = trimText(line.substr(2));
            entry->name = entry->signature.substr(0, entry->signature.find('('));
            entry->name = trimText(entry->name);
            entry->where = where;
        } else if (entry && line.rfind("Result:", 0) == 0) {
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
