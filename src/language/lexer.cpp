// The lexer: one token per call, names classified by the symbol table.
#include "language/lexer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grammar.tab.h"
#include "language/reader.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"

// Turns source characters into parser tokens, one per yylex call, pulling them from the reader
// with getChar and handing back one character of lookahead with ungetChar. A token's text gathers
// in a growing buffer that the next call empties, so names and strings go to the parser as copies
// in yylval. A separate bounded copy in currtok serves messages, and the start position is
// recorded before the token is read. Words are lower-cased and looked up in the symbol table, so
// the keywords must be registered and a name's declaration entered before its text is lexed.
char currtok[CURRTOK_SIZE];
int errFlag = 0;
int wordPos = 0;
int tokenLineId = -1;
int tokenColumn = 1;

// The token text grows as needed: a string literal may run over many lines.
static char* word = nullptr;
static size_t wordSize = 0;

static void addToWord(int c) {
    // Room is needed for the character and the 0 after it: with 1024 bytes and wordPos 1023 the
    // test is 1025 > 1024, and the buffer doubles to 2048.
    if ((size_t)wordPos + 2 > wordSize) {
        size_t size = wordSize ? wordSize * 2 : 1024;
        word = (char*)eRealloc(word, size);
        wordSize = size;
    }
    word[wordPos++] = (char)c;
    word[wordPos] = 0;
}

static void clearWord() {
    wordPos = 0;
    // Storing a 0 also makes the first allocation, so word is a valid empty text even for a token
    // that adds nothing, such as the literal "".
    addToWord(0);
    wordPos = 0;
}

// currtok is cut to its size; it only ever names the token in a message.
static void setCurrtok(const char* text) { snprintf(currtok, sizeof currtok, "%s", text); }

static void setCurrtokChars(int a, int b) {
    currtok[0] = (char)a;
    currtok[1] = (char)b;
    currtok[2] = 0;
}

static bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool isDigit(int c) { return c >= '0' && c <= '9'; }

static int isNonBreakingChar(int c) { return isLetter(c) || isDigit(c) || c == '$' || c == '_'; }

// The first character that is not a digit has already been read when this returns; the caller must
// use it or put it back.
static int lexDigits() {
    int c;
    while (isDigit(c = getChar())) addToWord(c);
    return c;
}

static int lexHexDigits() {
    int c;
    while (isDigit(c = getChar()) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) addToWord(c);
    return c;
}

static int lexBackquotedChar(int c) {
    switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '\\': return '\\';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default:
        ePrintf(Syntax, "Unknown escape code: \\%c", c);
        return ' ';
    }
}

static void lexString() {
    for (;;) {
        int c = getChar();
        if (c == '"') return;
        if (c == -1) {
            // Nothing more will come: the string ends here.
            ePrintf(Syntax, "End of line reached before closing quote");
            return;
        }
        if (c == '\n') {
            ePrintf(Syntax, "End of line reached before closing quote");
            // An unclosed line is reported, but the newline joins the text and reading goes on to
            // a later quote or the end of input.
            addToWord(c);
            continue;
        }
        if (c == '\\') {
            int e = getChar();
            if (e == -1) {
                ePrintf(Syntax, "End of line reached before closing quote");
                return;
            }
            addToWord(lexBackquotedChar(e));
            continue;
        }
        addToWord(c);
    }
}

static void lexIdentifier(int first) {
    int c = first;
    do {
        addToWord(c);
        c = getChar();
    } while (isNonBreakingChar(c));
    ungetChar();
    // Taken before the lower-casing below, so a message shows the name as written while lookups
    // ignore case.
    setCurrtok(word);
    for (int i = 0; i < wordPos; i++)
        if (word[i] >= 'A' && word[i] <= 'Z') word[i] = (char)(word[i] - 'A' + 'a');
}

static int nextTokenIsSep() {
    const char* p = restOfLine();
    while (*p == ' ' || *p == '\t') p++;
    return *p == '\n' || *p == ':' || *p == 0;
}

static int identifyWord() {
    Symbol* s = nullptr;
    // The current scope is searched first, so a local name hides a global one of the same
    // spelling.
    if (currentScope) s = findSymbol(word, currentScope);
    if (!s) s = findSymbol(word, nullptr);
    if (!s) {
        yylval.strValue = eCopyString(word);
        return NEW_NAME;
    }
    if (s->symboltype == SYM_KEYWORD) {
        // An end followed on its line by nothing but blanks, or by a colon, gets its own token; in
        // "end if" it stays K_END. The look ahead moves only a local pointer, so the next token is
        // still read in full.
        if (s->klass == K_END && nextTokenIsSep()) return END_ALONE;
        return s->klass;
    }
    yylval.symbol = s;
    switch (s->symboltype) {
    case SYM_VARIABLE: return VAR_NAME;
    case SYM_ARRAY: return ARRAY_NAME;
    case SYM_CONSTANT: return CONST_NAME;
    case SYM_BUILTIN: return BUILTIN_NAME;
    case SYM_FUNCTION: return FUNCTION_NAME;
    case SYM_SUB: return SUB_NAME;
    case SYM_FORWARD_SUB: return FORWARD_SUB_NAME;
    case SYM_FORWARD_FUNCTION: return FORWARD_FUNCTION_NAME;
    case SYM_CLASS: return CLASS_NAME;
    default:
        ePrintf(Syntax, "Bad data type: %s", word);
        return 0;
    }
}

// Needs the token's first character in currtok already. On a mismatch the character is put back,
// so a caller may test for another letter next, as yylex does for / and -.
static int follows(int letter, int ifTrue, int ifFalse) {
    int first = (unsigned char)currtok[0];
    int c = getChar();
    if (c == letter) {
        setCurrtokChars(first, letter);
        return ifTrue;
    }
    ungetChar();
    return ifFalse;
}

static int endOfLine() {
    dropLine();
    setCurrtok("end-of-line");
    return '\n';
}

static int lexNumber(int first) {
    if (first == '0') {
        int c = getChar();
        if (c == 'x' || c == 'X') {
            addToWord('0');
            addToWord(c);
            c = lexHexDigits();
            ungetChar();
            // A 32-bit pattern read as a signed int; more digits keep the low
            // 32 bits, and "0x" alone is 0.
            unsigned value = 0;
            for (int i = 2; i < wordPos; i++) {
                int d = word[i];
                int v = isDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
                // For 0x1F the value goes 1, then 1 * 16 + 15 = 31. The arithmetic is unsigned
                // because it may wrap: 0xFFFFFFFF becomes -1 in the signed result.
                value = value * 16u + (unsigned)v;
            }
            yylval.iValue = (int)value;
            return HEX_NUMBER;
        }
        // Not a hex number: the character after the 0 goes back, to be read again as a digit, a
        // point or the next token.
        ungetChar();
    }
    bool point = first == '.';
    addToWord(first);
    int c = lexDigits();
    // One point at most belongs to a number: 1.5.2 gives 1.5 and then .2, as the second point
    // starts a new token.
    if (c == '.' && !point) {
        addToWord(c);
        c = lexDigits();
    }
    ungetChar();
    yylval.fValue = strtold(word, nullptr);
    setCurrtok(word);
    return NUMBER;
}

int yylex() {
    clearWord();
    int c;
    do c = getChar();
    while (c == ' ' || c == '\t');
    setCurrtokChars(c, 0);
    // The position is taken after the blanks are skipped and before more is read, so a string over
    // several lines is placed at its opening quote.
    yylloc.first_line = yylloc.last_line = parseLineId;
    tokenLineId = parseLineId;
    tokenColumn = lineBufferPos >= 0 ? lineBufferPos + 1 : 1;

    switch (c) {
    case -1:
        setCurrtok("end-of-file");
        return 0;
    case '\n':
    case '\'':
        return endOfLine();
    case '/':
    case '-':
        // "//" and "--" start a comment, so 5--3 is 5 and a note.
        if (follows(c, 1, 0)) return endOfLine();
        if (follows('=', 1, 0) == 0) return c;
        yylval.iValue = c == '/' ? OpDiv : OpSub;
        return OP_ASSIGN;
    case '+':
    case '*':
    case '%':
    case '&':
    case '\\': {
        // The operator and its assigning form share this path: + alone returns its own character,
        // while += returns OP_ASSIGN with OpAdd in yylval to say which operation.
        if (follows('=', OP_ASSIGN, c) != OP_ASSIGN) return c;
        yylval.iValue = c == '+' ? OpAdd : c == '*' ? OpMul : c == '%' ? OpMod : c == '&' ? OpConcat : OpIDiv;
        return OP_ASSIGN;
    }
    case '!':
        return follows('=', TOK_NE, '!');
    case '<': {
        int n = getChar();
        if (n == '=' || n == '>' || n == '<') {
            setCurrtokChars('<', n);
            // The signs << and >> give the same tokens as the words shl and shr.
            return n == '=' ? TOK_LE : n == '>' ? TOK_NE : K_SHL;
        }
        ungetChar();
        return TOK_LT;
    }
    case '>': {
        int n = getChar();
        if (n == '=' || n == '>') {
            setCurrtokChars('>', n);
            return n == '=' ? TOK_GE : K_SHR;
        }
        ungetChar();
        return TOK_GT;
    }
    case '=':
        return TOK_EQ;
    case '"':
        lexString();
        yylval.strValue = eCopyString(word);
        setCurrtok(word);
        return STRING;
    case '.': {
        // One character decides: .5 is a number, .name a member, and otherwise the point stands
        // alone.
        int n = getChar();
        ungetChar();
        if (isDigit(n)) return lexNumber('.');
        if (isLetter(n)) {
            // A member's name skips the symbol table, so a keyword such as next can follow a
            // point. The text is lower-cased and leaves out the point.
            lexIdentifier(getChar());
            yylval.strValue = eCopyString(word);
            return MEMBER;
        }
        return '.';
    }
    case 0:
        // A NUL byte would read as the end of input; it is a stray character.
        return YYUNDEF;
    default:
        if (isDigit(c)) return lexNumber(c);
        if (isLetter(c) || c == '$' || c == '_') {
            lexIdentifier(c);
            return identifyWord();
        }
        // Bytes above 127 come back as themselves, which no rule accepts.
        return c;
    }
}
