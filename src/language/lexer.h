// Lexer and keyword table.
#pragma once

void initKeywords();
int yylex();
void yyerror(const char* s);
extern int errFlag;
