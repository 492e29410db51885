// Lexer and keyword table.
#pragma once

void initKeywords();
int yylex();
void yyerror(const char* s);
extern int errFlag;

// Text of the current token as written, for messages (bounded).
constexpr int CURRTOK_SIZE = 256;
extern char currtok[CURRTOK_SIZE];
// Length of the token text being built; the reader resets it on a file change.
extern int wordPos;
// Where the last token starts: its line id and its 1-based byte column.
extern int tokenLineId;
extern int tokenColumn;

struct Keyword {
    const char* name;
    int value;
};
extern const Keyword keyword[];
