// The builtin descriptions of the language reference (docs/src/builtins.txt)
// and the tables beside them: what korvdoc prints into docs/reference.md and
// what the language server shows on hover, from one piece of code.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

// Rows of the builtin table bound to one routine: spellings of one builtin.
struct BuiltinGroup {
    std::vector<std::string> names;  // table order; the first one is described
    int args = 0;
    int optargs = 0;
};

// One "@ signature" entry of the descriptions.
struct Described {
    std::string signature;
    std::string name;
    std::string result;
    std::string errors;
    std::string body;
    std::string where;  // file:line, for problems
};

struct DescribedFamily {
    std::string title;
    std::string intro;
    std::vector<Described> entries;
};

using ProblemSink = std::function<void(const std::string&)>;

std::string trimText(const std::string& s);
// The groups of the builtin table, and every name's group.
std::vector<BuiltinGroup> builtinGroups(std::map<std::string, size_t>& groupOf, const ProblemSink& problem);
std::vector<DescribedFamily> readDescriptions(const std::string& text, const std::string& path,
                                              const ProblemSink& problem);
// "no arguments", "1 argument", "2 to 4 arguments".
std::string countText(const BuiltinGroup& g);
// The entry as the reference prints it below its heading: the signature and
// count, Result, Errors and the prose.
std::string entryText(const Described& e, const BuiltinGroup& g);

// A predefined constant as the symbol table holds it.
struct ConstantValue {
    std::string name;
    bool isString = false;
    std::string text;
    long value = 0;
};
// The global constants in registration order.
std::vector<ConstantValue> registeredConstants();

// A {{constants [hex ]PREFIX}} placeholder of the reference template; the
// prefix "rest" stands for the constants no other placeholder names.
struct ConstantSection {
    std::string prefix;
    bool inHex = false;
};
// Whether a trimmed template line is such a placeholder.
bool constantPlaceholder(const std::string& line, ConstantSection& section);
std::vector<ConstantSection> constantSections(const std::string& templateText);
// The section whose table lists the constant: the first, in template order,
// whose prefix it has ("rest": none of the other prefixes).
const ConstantSection* sectionOf(const std::string& name, const std::vector<ConstantSection>& sections);
// The value column of the constant's row: 27, 16384 (0x4000), "x" (text).
std::string constantText(const ConstantValue& c, bool inHex);

// docs/src/builtins.txt and docs/src/reference.md.in, built into the runtime.
extern const char* const builtinDescriptionsText;
extern const char* const referenceTemplateText;
