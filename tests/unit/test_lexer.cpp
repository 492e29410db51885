// The lexer: every token kind, names classified through the symbol table,
// comments, escapes, the token text for messages and its three reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grammar.tab.h"
#include "language/lexer.h"
#include "language/nodes.h"
#include "language/reader.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

namespace fs = std::filesystem;

namespace {

// Scans the table up to the row whose name is null and returns the first match. Two spellings that
// share a code therefore print alike: elsif comes out as elseif.
std::string keywordName(int code) {
    for (const Keyword* k = keyword; k->name; k++)
        if (k->value == code) return k->name;
    return "?";
}

// Turns the operation carried by an OP_ASSIGN token back into its written form. An operation with
// no case prints as op and its number, so a mismatch shows the value in the test output.
std::string opcodeText(int op) {
    switch (op) {
    case OpAdd: return "+=";
    case OpSub: return "-=";
    case OpMul: return "*=";
    case OpDiv: return "/=";
    case OpMod: return "%=";
    case OpConcat: return "&=";
    case OpIDiv: return "\\=";
    default: return "op" + std::to_string(op);
    }
}

// One token as text: its kind and the value it carries.
std::string describe(int code) {
    // The union yylval holds only the latest token, so this must run once per token, before the
    // next yylex. New names, members and strings arrive as heap text that is freed here after
    // copying. Names reached through a symbol belong to the symbol table and are left alone.
    switch (code) {
    case NEW_NAME: {
        std::string s = "new:" + std::string(yylval.strValue);
        free(yylval.strValue);
        return s;
    }
    case MEMBER: {
        std::string s = "." + std::string(yylval.strValue);
        free(yylval.strValue);
        return s;
    }
    case STRING: {
        std::string s = "str:" + std::string(yylval.strValue);
        free(yylval.strValue);
        return s;
    }
    case NUMBER: return "num:" + numberToText(yylval.fValue);
    case HEX_NUMBER: return "hex:" + std::to_string(yylval.iValue);
    case VAR_NAME: return "var:" + std::string(yylval.symbol->name);
    case ARRAY_NAME: return "array:" + std::string(yylval.symbol->name);
    case CONST_NAME: return "const:" + std::string(yylval.symbol->name);
    case BUILTIN_NAME: return "builtin:" + std::string(yylval.symbol->name);
    case FUNCTION_NAME: return "function:" + std::string(yylval.symbol->name);
    case SUB_NAME: return "sub:" + std::string(yylval.symbol->name);
    case FORWARD_SUB_NAME: return "fsub:" + std::string(yylval.symbol->name);
    case FORWARD_FUNCTION_NAME: return "ffunction:" + std::string(yylval.symbol->name);
    case CLASS_NAME: return "class:" + std::string(yylval.symbol->name);
    case OP_ASSIGN: return opcodeText(yylval.iValue);
    // END_ALONE is 293, inside the keyword range that runs from 274 to 341, so it needs its own
    // case ahead of the range test in the default branch.
    case END_ALONE: return "END_ALONE";
    case TOK_NE: return "<>";
    case TOK_LE: return "<=";
    case TOK_GE: return ">=";
    case TOK_LT: return "<";
    case TOK_GT: return ">";
    case TOK_EQ: return "=";
    case '\n': return "EOL";
    case YYUNDEF: return "UNDEF";
    default:
        if (code >= K_AND && code <= K_XOR) return keywordName(code);
        // A byte above 127 prints as its number, 0xE9 as byte:233, which keeps the expected
        // strings plain ASCII.
        if (code > 127 && code < 256) return "byte:" + std::to_string(code);
        // A one-character token has the character itself as its code, so a carriage return appears
        // raw in the output.
        return std::string(1, (char)code);
    }
}

// Each test runs in a temporary directory of its own, since lex() writes its source to a relative
// file name. The symbol table is global and is not emptied between tests, so names added by one
// test are still there in the next.
class LexerTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path oldCwd;

    // Reuses a symbol left by an earlier test instead of adding a second one. The kind counts only
    // when the symbol is new.
    static Symbol* symbolOf(const char* name, int kind) {
        Symbol* s = findSymbol(name, nullptr);
        return s ? s : addSymbol(name, nullptr, kind);
    }

    // The names of the files read so far, freed.
    static void forgetIncludes() {
        for (int i = 0; i < includeCount; i++) {
            free(includeList[i]);
            includeList[i] = nullptr;
        }
        includeCount = 0;
    }

    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/korvo-lexer-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        oldCwd = fs::current_path();
        fs::current_path(dir);
        forgetIncludes();
        currentScope = nullptr;
        // The keyword print serves as the probe: if it is found, the whole table was registered by
        // an earlier test in this process.
        if (!findSymbol("print", nullptr)) initKeywords();
        symbolOf("lexvar", SYM_VARIABLE);
        symbolOf("lexarr", SYM_ARRAY);
        symbolOf("lexconst", SYM_CONSTANT);
        symbolOf("lexbuiltin", SYM_BUILTIN);
        symbolOf("lexfunc", SYM_FUNCTION);
        symbolOf("lexsub", SYM_SUB);
        symbolOf("lexfsub", SYM_FORWARD_SUB);
        symbolOf("lexffunc", SYM_FORWARD_FUNCTION);
        symbolOf("lexclass", SYM_CLASS);
    }

    void TearDown() override {
        // Reads off whatever input is left, because a lex that stops early, as on a bad symbol
        // type, would otherwise hand its remainder to the next test.
        while (getChar() != -1) {
        }
        currentScope = nullptr;
        // Leave the directory before it is removed, so that the process never stands in a deleted
        // one.
        fs::current_path(oldCwd);
        fs::remove_all(dir);
    }

    // All tokens of a source text up to the end of input, and the token
    // text after each.
    std::string lex(const std::string& source, std::vector<std::string>* texts = nullptr) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the lexer opens it. Binary mode keeps carriage returns and other bytes
        // as given.
        std::ofstream("lex.korvo", std::ios::binary) << source;
        forgetIncludes();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(pushIncludeFile("lex.korvo", 0), 1);
        std::string out;
        // The bound turns a lexer that never returns 0 into a test failure instead of an endless
        // loop.
        for (int guard = 0; guard < 100000; guard++) {
            int code = yylex();
            // Recorded before the check for the end, so texts holds one entry more than there are
            // tokens, the last being the text for the end of input.
            if (texts) texts->push_back(currtok);
            if (code == 0) return out;
            if (!out.empty()) out += " ";
            out += describe(code);
        }
        ADD_FAILURE() << "the lexer does not reach the end of input";
        return out;
    }
};

TEST_F(LexerTest, TokensOfEveryKind) {
    struct Case {
        const char* source;
        const char* tokens;
    } cases[] = {
        {"PRINT print Print\n", "print print print EOL"},
        {"A$ = a$\n", "new:a$ = new:a$ EOL"},
        {"x$y _a $b\n", "new:x$y new:_a new:$b EOL"},
        {"a.b\n", "new:a .b EOL"},
        {"a . b\n", "new:a . new:b EOL"},
        {"a.b.c\n", "new:a .b .c EOL"},
        {".5 0.5 1. 1.2.3\n", "num:0.5 num:0.5 num:1 num:1.2 num:0.3 EOL"},
        {".5.3\n", "num:0.5 num:0.3 EOL"},
        {"1e5\n", "num:1 new:e5 EOL"},
        {"-3\n", "- num:3 EOL"},
        {"0xFF 0X1f 0x80000000 0xFFFFFFFF 0x\n", "hex:255 hex:31 hex:-2147483648 hex:-1 hex:0 EOL"},
        {"007\n", "num:7 EOL"},
        {"x=1' note\ny\n", "new:x = num:1 EOL new:y EOL"},
        {"x=1// note\ny\n", "new:x = num:1 EOL new:y EOL"},
        {"x=1-- note\ny\n", "new:x = num:1 EOL new:y EOL"},
        {"5--3\n", "num:5 EOL"},
        {"x-=1\n", "new:x -= num:1 EOL"},
        {"x--1\n", "new:x EOL"},
        {"a+=1 a*=1 a/=1 a%=1 a&=1 a\\=1\n",
         "new:a += num:1 new:a *= num:1 new:a /= num:1 new:a %= num:1 new:a &= num:1 new:a \\= num:1 EOL"},
        {"a <> b != c\n", "new:a <> new:b <> new:c EOL"},
        {"a == b\n", "new:a = = new:b EOL"},
        {"<= >= << >> < > = !\n", "<= >= shl shr < > = ! EOL"},
        {"+ - * / % & ^ ~ | \\ ( ) [ ] , : ; ? #\n", "+ - * / % & ^ ~ | \\ ( ) [ ] , : ; ? # EOL"},
        {"end\n", "END_ALONE EOL"},
        {"end  \t: x\n", "END_ALONE : new:x EOL"},
        {"end if\n", "end if EOL"},
        {"end ' note\n", "end EOL"},
        {"elseif elsif\n", "elseif elseif EOL"},
        {"\t  x \t\n", "new:x EOL"},
        {"x\ry\n", "new:x \r new:y EOL"},
        {"x \xe9 y\n", "new:x byte:233 new:y EOL"},
        {"lexvar lexarr lexconst lexbuiltin lexfunc lexsub lexfsub lexffunc lexclass\n",
         "var:lexvar array:lexarr const:lexconst builtin:lexbuiltin function:lexfunc sub:lexsub "
         "fsub:lexfsub ffunction:lexffunc class:lexclass EOL"},
        {"LexVar.Member\n", "var:lexvar .member EOL"},
        {"\"a\\tb\\n\\\"\\'\\\\\\r\"\n", "str:a\tb\n\"'\\\r EOL"},
        {"\"\"\n", "str: EOL"},
        {"x", "new:x"},
    };
    for (const Case& c : cases) EXPECT_EQ(lex(c.source), c.tokens) << c.source;
}

TEST_F(LexerTest, ANulByteIsAStrayCharacterNotTheEnd) {
    // The length 6 is spelled out because a string built from a plain literal would stop at the
    // zero byte. The stray byte must not come back as code 0, which lex() takes for the end of
    // input.
    EXPECT_EQ(lex(std::string("x \0 y\n", 6)), "new:x UNDEF new:y EOL");
}

TEST_F(LexerTest, TheTokenTextNamesWhatWasWritten) {
    std::vector<std::string> texts;
    // The message text keeps the case as written, although the token itself carries the name in
    // lower case. Strings appear without their quotes and a member without its dot.
    lex("MyVar <= 1.50 0x1F \"s t\" .Memb != lexVAR ' c\n", &texts);
    std::vector<std::string> expected = {"MyVar", "<=", "1.50", "0",           "s t",
                                         "Memb",  "!=", "lexVAR", "end-of-line", "end-of-file"};
    EXPECT_EQ(texts, expected);
}

TEST_F(LexerTest, ANameIsClassifiedWhenItIsRead) {
    // Reading an unknown name does not register it. It stays new until addSymbol runs, so no
    // earlier test may have added lexlater.
    EXPECT_EQ(lex("lexlater\n"), "new:lexlater EOL");
    addSymbol("lexlater", nullptr, SYM_VARIABLE);
    EXPECT_EQ(lex("lexlater\n"), "var:lexlater EOL");

    // A routine's own names are seen only while it is the current scope.
    Symbol* routine = symbolOf("lexroutine", SYM_SUB);
    // With a routine as the current scope, its own names and the global ones are both found, so
    // lexvar is still a variable here.
    currentScope = routine;
    addSymbol("lexlocal", routine, SYM_VARIABLE);
    EXPECT_EQ(lex("lexlocal lexvar\n"), "var:lexlocal var:lexvar EOL");
    // The local symbol still exists, but without its scope the lookup misses it and the name reads
    // as new.
    currentScope = nullptr;
    EXPECT_EQ(lex("lexlocal\n"), "new:lexlocal EOL");
}

TEST_F(LexerTest, LongNamesAndStringsAreKeptWholeAndTheTokenTextIsBounded) {
    std::string name(1000, 'n');
    std::vector<std::string> texts;
    EXPECT_EQ(lex(name + "\n", &texts), "new:" + name + " EOL");
    // The token text is cut at CURRTOK_SIZE - 1 characters, leaving room for the closing zero,
    // while the token keeps all 1000.
    EXPECT_EQ(texts[0], std::string(CURRTOK_SIZE - 1, 'n'));

    // A string may run over many lines; each line end is reported.
    std::string piece(1000, 's');
    std::string source = "\"" + piece + "\n" + piece + "\n" + piece + "\"\n";
    testing::internal::CaptureStderr();
    texts.clear();
    EXPECT_EQ(lex(source, &texts), "str:" + piece + "\n" + piece + "\n" + piece + " EOL");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(texts[0].size(), (size_t)CURRTOK_SIZE - 1);
    size_t reports = 0;
    // The search resumes one past each hit; without the step it would find the same report for
    // ever.
    for (size_t at = 0; (at = err.find("End of line reached before closing quote", at)) != std::string::npos; at++)
        reports++;
    // Three pieces have two line ends between them inside the quotes. The third line end follows
    // the closing quote and is an ordinary EOL.
    EXPECT_EQ(reports, 2u);
}

// A report does not stop the string: an unknown escape leaves a blank in its place, so a\qb
// becomes "a b". When the input ends inside the quotes, the string is still returned, with no EOL
// token after it.
TEST_F(LexerTest, Reports) {
    struct Case {
        std::string source;
        const char* tokens;
        const char* message;
    } cases[] = {
        {"\"a\\qb\"\n", "str:a b EOL", "Syntax error: Unknown escape code: \\q"},
        {"\"abc\nx\"\n", "str:abc\nx EOL", "Syntax error: End of line reached before closing quote"},
        // Still open at the end of the input: it ends there.
        {"\"abc", "str:abc\n", "Syntax error: End of line reached before closing quote"},
        {"\"abc\\", "str:abc ", "Syntax error: End of line reached before closing quote"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(lex(c.source), c.tokens) << c.source;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.source << "\n" << err;
        EXPECT_NE(err.find("File \"lex.korvo\" , line 1"), std::string::npos) << err;
    }

    // A symbol of a kind the lexer has no token for ends the token stream: after the report yylex
    // returns 0, and y is never read.
    addSymbol("lexodd", nullptr, SYM_UNDEFINED);
    testing::internal::CaptureStderr();
    EXPECT_EQ(lex("x lexodd y\n"), "new:x");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Syntax error: Bad data type: lexodd"), std::string::npos) << err;
}

TEST_F(LexerTest, KeywordsAreRegisteredInTableOrderWithTheirCodes) {
    int rows = 0;
    // The klass field of a keyword symbol holds its token code, which is how a name found in the
    // table becomes the right token.
    for (const Keyword* k = keyword; k->name; k++, rows++) {
        Symbol* s = findSymbol(k->name, nullptr);
        ASSERT_NE(s, nullptr) << k->name;
        EXPECT_EQ(s->symboltype, SYM_KEYWORD) << k->name;
        EXPECT_EQ(s->klass, k->value) << k->name;
    }
    // Sixty named rows and the closing row with the null name make 61.
    EXPECT_EQ(rows + 1, 61);
    // Written as plain numbers, so that adding or moving a token in the grammar, which shifts the
    // codes after it, shows up here.
    struct Code {
        const char* name;
        int value;
    } codes[] = {{"and", 274}, {"common", 281}, {"elsif", 291}, {"end", 292},    {"file", 311},
                 {"or", 318},  {"print", 323},  {"shl", 330},   {"while", 339}, {"xor", 341},
                 {"zipinclude", 306}};
    for (const Code& c : codes) EXPECT_EQ(findSymbol(c.name, nullptr)->klass, c.value) << c.name;
    EXPECT_EQ(END_ALONE, 293);
    EXPECT_EQ(OP_ASSIGN, 345);
    EXPECT_EQ(TOK_EQ, 349);
    EXPECT_EQ(NEW_NAME, 273);
    EXPECT_EQ(HEX_NUMBER, 258);
}

}  // namespace
