// The keyword names and their token codes, in registration order. The lexer's
// table is made from this list, and the builtin table is checked against it
// at compile time: ROW(name, code) is applied to each row, and a ROW that uses
// only the name needs no token codes in scope.
#pragma once

#define KORVO_KEYWORDS(ROW) \
    ROW("and", K_AND) ROW("append", K_APPEND) ROW("as", K_AS) \
    ROW("call", K_CALL) ROW("case", K_CASE) ROW("close", K_CLOSE) \
    ROW("const", K_CONST) ROW("continue", K_CONTINUE) ROW("common", K_COMMON) \
    ROW("declare", K_DECLARE) ROW("delete", K_DELETE) ROW("dim", K_DIM) \
    ROW("do", K_DO) ROW("each", K_EACH) ROW("else", K_ELSE) \
    ROW("elseif", K_ELSEIF) ROW("elsif", K_ELSEIF) ROW("end", K_END) \
    ROW("erase", K_ERASE) ROW("error", K_ERROR) ROW("exit", K_EXIT) \
    ROW("explicit", K_EXPLICIT) ROW("for", K_FOR) ROW("function", K_FUNCTION) \
    ROW("if", K_IF) ROW("in", K_IN) ROW("include", K_INCLUDE) \
    ROW("input", K_INPUT) ROW("inv", K_INV) ROW("is", K_IS) \
    ROW("let", K_LET) ROW("file", K_FILE) ROW("loop", K_LOOP) \
    ROW("mod", K_MOD) ROW("new", K_NEW) ROW("next", K_NEXT) \
    ROW("noconsole", K_NOCONSOLE) ROW("not", K_NOT) ROW("open", K_OPEN) \
    ROW("option", K_OPTION) ROW("or", K_OR) ROW("output", K_OUTPUT) \
    ROW("print", K_PRINT) ROW("qbasic", K_QBASIC) ROW("redim", K_REDIM) \
    ROW("return", K_RETURN) ROW("select", K_SELECT) ROW("shared", K_SHARED) \
    ROW("shl", K_SHL) ROW("shr", K_SHR) ROW("static", K_STATIC) \
    ROW("step", K_STEP) ROW("sub", K_SUB) ROW("then", K_THEN) \
    ROW("to", K_TO) ROW("until", K_UNTIL) ROW("wend", K_WEND) \
    ROW("while", K_WHILE) ROW("xor", K_XOR) ROW("zipinclude", K_ZIPINCLUDE)
