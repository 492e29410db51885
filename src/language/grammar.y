/* The Korvo grammar: builds parse trees, keeps the block stack, declares
   names while it parses and runs each top-level statement once it is
   complete.

   Timing: bison performs a state's only reduction without reading a
   look-ahead token. That is what runs a top-level statement before the next
   line is read, switches files right after an include's line end, and makes
   a routine the current scope before the lexer classifies the next name. */

%code requires {
#include "language/nodes.h"
#include "runtime/symbol.h"
}

%code provides {
// Largest parser stack; a deeper program is refused with a report.
constexpr int PARSER_STACK_MAX = 10000;
void checkBlockEnd(int got);
char* blockName(int klass);
extern int qBasicFlag;
extern int consoleFlag;
// Parse only: the trees are built, checked and freed, none is run (the
// checker and the language server). Set before the parse starts.
extern int parseOnly;
// Told when a routine's body has been parsed, at its terminator's line:
// tools that outline a program learn where each routine ends.
extern void (*routineEndHook)(Symbol* routine);
// Parse only: told of each top-level tree before it is freed.
extern void (*parsedTreeHook)(Node* code);
}

%{
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "language/arrays.h"
#include "language/calls.h"
#include "language/eval.h"
#include "language/lexer.h"
#include "language/reader.h"
#include "runtime/diagnostics.h"
#include "runtime/value.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH PARSER_STACK_MAX

int yylex();

int qBasicFlag = 0;
int consoleFlag = 1;
int parseOnly = 0;
void (*routineEndHook)(Symbol* routine) = nullptr;
void (*parsedTreeHook)(Node* code) = nullptr;

// Set when the parser meets a token no rule accepts. The error alternatives
// report once for it; while recovery then discards tokens and takes the
// error token again, they stay silent, so no input yields a report per token.
static int errorUnreported = 0;
// Empty statements made while recovery discards tokens; they repeat no report.
static int silentStatements = 0;
// The input ended inside a construct. Recovery completes it, but it is not
// run: a loop cut off there has lost whatever would have ended it.
static int cutOffAtEnd = 0;

static void parseError(const char* expected);
static bool takeErrorReport();
static bool isSilentStatement(Node* statement);
static void recoveryError(const char* expected);
static void recoveryText(const char* text);
static void unclosedBracket(const char* expected);
static Node* missingOperand();
static void topLevel(Node* code);
static void followUpError();
static Node* expressionStatement(Node* e);
static Node* parenthesised(Node* e);
static Node* routineCall(int op, Symbol* s, Node* args);
static Node* bareCall(int op, Symbol* s);
static Node* forwardCall(char* name, int symType, int op, Node* args);
static Node* newVarTarget(const char* name);
static Node* arrayTarget(Symbol* array, Node* indexes);
static Node* compoundAssign(Node* target, int opcode, Node* value);
static Node* arrayGet(Symbol* array, Node* indexes);
static Node* indexCount();
static Node* inputInto(Node* target, Node* fileNumber);
static Symbol* beginRoutine(const char* name, int symType);
static Symbol* redefineRoutine(Symbol* s);
static void setBody(Symbol* rt, Node* block);
static Symbol* adoptForward(Symbol* s, int symType);
static Symbol* declareRoutine(const char* name, int symType);
static void matchArgCount(Symbol* s);
static void matchParameter(Symbol* s, bool array);
static void beginCommon();
static Symbol* beginShared();
static void shareSymbol(Symbol* s, bool array);
%}

/* Locations hold line ids (the lexer sets first_line and last_line to the
   id of the line a token starts on): a block is complete only at its
   terminator, but its own line, for reports and the debugger, is the line
   its first token was read on. */
%locations

%union {
    int iValue;
    Number fValue;
    char* strValue;
    Node* node;
    Symbol* symbol;
    Node* target;  /* a node also held elsewhere on the stack: never destroyed alone */
}

/* Token codes are part of the language: keywords carry them in the symbol table. */
%token <iValue> HEX_NUMBER 258
%token UNUSED_259 259
%token <fValue> NUMBER 260
%token <strValue> STRING 261
%token <symbol> FUNCTION_NAME 262 SUB_NAME 263 FORWARD_SUB_NAME 264 FORWARD_FUNCTION_NAME 265
%token <symbol> BUILTIN_NAME 266 CONST_NAME 267 VAR_NAME 268 ARRAY_NAME 269
%token UNUSED_270 270
%token <symbol> CLASS_NAME 271
%token <strValue> MEMBER 272 NEW_NAME 273
%token K_AND 274 "and" K_APPEND 275 "append" K_AS 276 "as" K_CALL 277 "call" K_CASE 278 "case"
%token UNUSED_279 279
%token K_CLOSE 280 "close" K_COMMON 281 "common" K_CONST 282 "const" K_CONTINUE 283 "continue"
%token K_DECLARE 284 "declare"
%token UNUSED_285 285
%token K_DELETE 286 "delete" K_DIM 287 "dim" K_DO 288 "do" K_EACH 289 "each" K_ELSE 290 "else"
%token K_ELSEIF 291 "elseif" K_END 292 "end" END_ALONE 293 K_ERASE 294 "erase" K_ERROR 295 "error"
%token K_EXIT 296 "exit" K_EXPLICIT 297 "explicit" K_FOR 298 "for" K_FUNCTION 299 "function"
%token UNUSED_300 300 UNUSED_301 301 UNUSED_302 302
%token K_IF 303 "if" K_IN 304 "in" K_INCLUDE 305 "include" K_ZIPINCLUDE 306 "zipinclude"
%token K_INPUT 307 "input" K_INV 308 "inv" K_IS 309 "is" K_LET 310 "let" K_FILE 311 "file"
%token K_LOOP 312 "loop" K_MOD 313 "mod" K_NEW 314 "new" K_NEXT 315 "next"
%token K_NOCONSOLE 316 "noconsole" K_NOT 317 "not" K_OR 318 "or" K_OPEN 319 "open"
%token K_OPTION 320 "option" K_OUTPUT 321 "output"
%token UNUSED_322 322
%token K_PRINT 323 "print" K_QBASIC 324 "qbasic" K_REDIM 325 "redim" K_RETURN 326 "return"
%token K_SELECT 327 "select"
%token UNUSED_328 328
%token K_SHARED 329 "shared" K_SHL 330 "shl" K_SHR 331 "shr" K_STATIC 332 "static"
%token K_STEP 333 "step" K_SUB 334 "sub" K_THEN 335 "then" K_TO 336 "to" K_UNTIL 337 "until"
%token K_WEND 338 "wend" K_WHILE 339 "while"
%token UNUSED_340 340
%token K_XOR 341 "xor" TOK_GE 342 ">=" TOK_LE 343 "<=" TOK_NE 344 "<>"
%token <iValue> OP_ASSIGN 345
%token UNUSED_346 346
%token TOK_GT 347 ">" TOK_LT 348 "<" TOK_EQ 349 "="

/* Loosest first. STMT_END ends a statement that has no separator of its own
   before any operator could continue its expression. */
%precedence STMT_END
%precedence UMINUS
%left "and" "or" "xor"
%precedence "in"
%left "=" "<>" "<" ">" "<=" ">="
%left "mod" "inv" '+' '&' '-' '|'
%precedence "not" '!'
%left '*' '/' '\\' '%' "shl" "shr"
%left '^'
%precedence MEMBER

%type <node> program progLine block statement elsePart caseList caseTests moreCaseTests forRange
%type <node> expr nexpr sexpr operand callOperand errorOperand nameError
%type <node> argList argItems indexList indexTail lvalue printList fileNumber
%type <node> dimList dimItem boundsList bounds constList constItem
%type <iValue> openMode cmpOp addOp mulOp logicOp
%type <symbol> knownName

%destructor { freeNode($$); } <node>
%destructor { free($$); } <strValue>

/* Conflicts: all 231 are shift/reduce, and the shift is the intended parse.
   - An empty block, which may end before "else", "elseif" or "case", against
     an empty statement ("\n", ":", error) at the start of every block: 15
     states x 3 = 45.
   - A FOR EACH body is its statement's last symbol, so after each statement
     of a block, and at the start of the two FOR EACH bodies, the empty block
     is against every token that starts a statement: the block goes on until
     its terminator: 3 states x 53 = 159.
   - Statement start, a name and "=": an assignment, a function result or the
     duplicate-constant report, not a comparison (VAR_NAME, NEW_NAME,
     ARRAY_NAME[...], FUNCTION_NAME, CONST_NAME): 5.
   - Statement start, FUNCTION_NAME or BUILTIN_NAME and a separator: a call,
     not the name as an expression: 2 x 3 = 6.
   - "(" after a name or member in an expression: a call, not the name before
     the "(" of "~ expr ( )" (FUNCTION_NAME, BUILTIN_NAME, NEW_NAME,
     CLASS_NAME, "new" CLASS_NAME, CLASS_NAME MEMBER, expr MEMBER): 7.
   - The error token after FUNCTION_NAME or BUILTIN_NAME in an expression:
     the "'('" report, not the name alone: 2.
   - CLASS_NAME and a member: the class-level method, not the class alone: 1;
     "new" and a class name: the object creation, not "new" alone: 1.
   - "return" and an array name (or "name[]") and a line end: the report that
     arrays cannot be returned: 2.
   - "(" after the name of a declared routine: its parameter list, not a body
     starting with "(": 2.
   - A line end after "," in a parameter list: the list goes on: 1. */
%expect 231

%%

program
    : %empty                { $$ = nullptr; }
    | program progLine      { (void)$1; topLevel($2); $$ = nullptr; }
    /* A terminator with nothing open is reported by checkBlockEnd. */
    | program blockEnd      { (void)$1; topLevel(nullptr); $$ = nullptr; }
    ;

progLine
    /* A block statement carries its header's line already. */
    : statement             { if ($1 && $1->trace == -1) $1->trace = parseLineId; $$ = $1; }
    ;

block
    : progLine block
        {
            if (errFlag && !isSilentStatement($1)) followUpError();
            $$ = $1 ? opNode(OpComma, $1, $2) : $2;
        }
    | %empty                { $$ = nullptr; }
    | blockEnd              { $$ = nullptr; }
    ;

blockEnd
    : "end" "if"            { checkBlockEnd(K_IF); }
    | "end" "for"           { checkBlockEnd(K_FOR); }
    | "next"                { checkBlockEnd(K_FOR); }
    | "end" "function"      { clearStack(sharedStack); checkBlockEnd(K_FUNCTION); }
    | "end" "sub"           { clearStack(sharedStack); checkBlockEnd(K_SUB); }
    | "end" "while"         { checkBlockEnd(K_WHILE); }
    | "wend"                { checkBlockEnd(K_WHILE); }
    | "loop"                { checkBlockEnd(K_DO); }
    | "end" "select"        { checkBlockEnd(K_SELECT); }
    ;

sep
    : '\n'
    | ':'
    | error
        {
            bool atEnd = strcmp(currtok, "end-of-file") == 0;
            if (atEnd && !isEmptyStack(blockStack)) cutOffAtEnd = 1;
            if (takeErrorReport()) {
                if (atEnd) checkBlockEnd(-1);
                parseError("end-of-line");
            } else {
                silentStatements++;
            }
        }
    ;

optNewline
    : %empty
    | '\n'
    ;

optBrackets
    : %empty
    | '[' ']'
    ;

statement
    : sep                   { $$ = nullptr; }

    /* ---- blocks ---- */
    | "if" { pushStack(blockStack, K_IF); } expr "then" sep block elsePart sep
        {
            popStack(blockStack);
            $$ = opNode(OpIf, opNode(OpIfTrue, $expr, $block), $elsePart);
            $$->trace = @1.first_line;
        }
    | "select" "case" { pushStack(blockStack, K_SELECT); } expr sep caseList sep
        {
            popStack(blockStack);
            $$ = opNode(OpCaseSelect, $expr, $caseList);
            $$->trace = @1.first_line;
        }
    | "select" error        { recoveryError("Case"); $$ = nullptr; }
    | "for" VAR_NAME { pushStack(blockStack, K_FOR); } forRange sep
        {
            popStack(blockStack);
            $$ = $forRange;
            if ($$) {
                $$->value.symbol = $VAR_NAME;
                $$->trace = @1.first_line;
            }
        }
    | "for" NEW_NAME <symbol>{
            pushStack(blockStack, K_FOR);
            $$ = returnVar($NEW_NAME, SYM_VARIABLE, 0);
        }[var] forRange sep
        {
            popStack(blockStack);
            Symbol* v = findSymbol($NEW_NAME, currentScope);
            $$ = $forRange;
            if ($$) {
                $$->value.symbol = v ? v : $var;
                $$->trace = @1.first_line;
            }
            free($NEW_NAME);
        }
    | "for" "each" VAR_NAME "in" ARRAY_NAME optBrackets { pushStack(blockStack, K_FOR); } sep block
        {
            popStack(blockStack);
            Node* h = symbolNode(OpNoOp, $ARRAY_NAME, nullptr, nullptr);
            $$ = symbolNode(OpForEach, $VAR_NAME, h, $block);
            $$->trace = @1.first_line;
        }
    | "for" "each" NEW_NAME "in" ARRAY_NAME { pushStack(blockStack, K_FOR); } sep block
        {
            popStack(blockStack);
            Node* h = symbolNode(OpNoOp, $ARRAY_NAME, nullptr, nullptr);
            /* The loop variable is created only now, after the body. */
            Symbol* v = returnVar($NEW_NAME, SYM_VARIABLE, 0);
            free($NEW_NAME);
            $$ = symbolNode(OpForEach, v, h, $block);
            $$->trace = @1.first_line;
        }
    | "for" "each" VAR_NAME "in" error  { recoveryError("an Array"); $$ = nullptr; }
    | "for" "each" NEW_NAME "in" error  { free($3); recoveryError("an Array"); $$ = nullptr; }
    | "for" "each" VAR_NAME error       { recoveryError("In"); $$ = nullptr; }
    | "for" "each" NEW_NAME error       { free($3); recoveryError("In"); $$ = nullptr; }
    | "for" "each" error                { recoveryError("a variable"); $$ = nullptr; }
    | "for" error                       { recoveryError("Each or a variable"); $$ = nullptr; }
    | "while" { pushStack(blockStack, K_WHILE); } expr sep block sep
        {
            popStack(blockStack);
            $$ = opNode(OpWhile, $expr, $block);
            $$->trace = @1.first_line;
        }
    | "do" { pushStack(blockStack, K_DO); } sep block sep
        {
            popStack(blockStack);
            $$ = opNode(OpDo, nullptr, $block);
            $$->trace = @1.first_line;
        }

    /* ---- leaving loops and routines ---- */
    | "exit" "do"
        {
            if (!inStack(blockStack, K_DO)) ePrintf(Syntax, "Exit outside Do loop");
            $$ = opNode(OpExitDo, nullptr, nullptr);
        }
    | "exit" "for"
        {
            if (!inStack(blockStack, K_FOR)) ePrintf(Syntax, "Exit outside For loop");
            $$ = opNode(OpExitFor, nullptr, nullptr);
        }
    | "exit" "while"
        {
            if (!inStack(blockStack, K_WHILE)) ePrintf(Syntax, "Exit outside While loop");
            $$ = opNode(OpExitWhile, nullptr, nullptr);
        }
    | "exit" "function"
        {
            if (!inStack(blockStack, K_FUNCTION)) ePrintf(Syntax, "Exit Function outside Function");
            $$ = opNode(OpExitRoutine, nullptr, nullptr);
        }
    | "exit" "sub"
        {
            if (!inStack(blockStack, K_SUB)) ePrintf(Syntax, "Exit Sub outside Sub");
            $$ = opNode(OpExitRoutine, nullptr, nullptr);
        }
    | "exit" error          { recoveryError("Do, For, Sub, Function or While"); $$ = nullptr; }
    | "continue" sep
        {
            if (!inStack(blockStack, K_FOR) && !inStack(blockStack, K_WHILE))
                ePrintf(Syntax, "Continue outside For or While");
            $$ = opNode(OpContinue, nullptr, nullptr);
        }
    | "return" nexpr sep
        {
            if (!inStack(blockStack, K_FUNCTION)) ePrintf(Syntax, "Return outside Function");
            $$ = opNode(OpReturnValue, $nexpr, nullptr);
        }
    | "return" sep
        {
            if (!inStack(blockStack, K_SUB) && !inStack(blockStack, K_FUNCTION))
                ePrintf(Syntax, "Return outside Sub or Function");
            $$ = opNode(OpExitRoutine, nullptr, nullptr);
        }
    | "return" ARRAY_NAME '\n'          { ePrintf(Syntax, "array values cannot be returned"); $$ = nullptr; }
    | "return" ARRAY_NAME '[' ']' '\n'  { ePrintf(Syntax, "array values cannot be returned"); $$ = nullptr; }
    | END_ALONE sep         { $$ = opNode(OpEnd, nullptr, nullptr); }

    /* ---- routine definitions ---- */
    | "function" NEW_NAME <symbol>{
            $$ = beginRoutine($NEW_NAME, SYM_FUNCTION);
            pushStack(blockStack, K_FUNCTION);
        }[rt] paramDecl sep block sep
        {
            popStack(blockStack);
            setBody($rt, $block);
            free($NEW_NAME);
            currentScope = nullptr;
            $$ = nullptr;
        }
    | "sub" NEW_NAME <symbol>{
            $$ = beginRoutine($NEW_NAME, SYM_SUB);
            pushStack(blockStack, K_SUB);
        }[rt] paramDecl sep block sep
        {
            popStack(blockStack);
            setBody($rt, $block);
            free($NEW_NAME);
            currentScope = nullptr;
            $$ = nullptr;
        }
    | "function" FUNCTION_NAME <symbol>{ $$ = redefineRoutine($FUNCTION_NAME); }[rt] paramMatch
        {
            matchArgCount($rt);
            pushStack(blockStack, K_FUNCTION);
        } block sep
        {
            popStack(blockStack);
            $rt->forward = 0;
            setBody($rt, $block);
            currentScope = nullptr;
            $$ = nullptr;
        }
    | "sub" SUB_NAME <symbol>{ $$ = redefineRoutine($SUB_NAME); }[rt] paramMatch
        {
            matchArgCount($rt);
            pushStack(blockStack, K_SUB);
        } block sep
        {
            popStack(blockStack);
            $rt->forward = 0;
            setBody($rt, $block);
            currentScope = nullptr;
            $$ = nullptr;
        }
    | "function" FORWARD_FUNCTION_NAME <symbol>{
            $$ = adoptForward($FORWARD_FUNCTION_NAME, SYM_FUNCTION);
        }[rt] paramDecl sep block sep
        {
            /* The first call is checked against the definition. */
            checkArgCount($rt, popStack(argCountStack));
            popStack(blockStack);
            $rt->forward = 0;
            setBody($rt, $block);
            currentScope = nullptr;
            $$ = nullptr;
        }
    | "sub" FORWARD_SUB_NAME <symbol>{
            $$ = adoptForward($FORWARD_SUB_NAME, SYM_SUB);
        }[rt] paramDecl sep block sep
        {
            checkArgCount($rt, popStack(argCountStack));
            popStack(blockStack);
            $rt->forward = 0;
            setBody($rt, $block);
            currentScope = nullptr;
            $$ = nullptr;
        }
    | "function" error      { recoveryError("Function name"); $$ = nullptr; }
    | "sub" error           { recoveryError("Sub name"); $$ = nullptr; }

    /* ---- declarations ---- */
    | "declare" "function" NEW_NAME <symbol>{ $$ = declareRoutine($NEW_NAME, SYM_FUNCTION); }[rt] paramDecl sep
        {
            $rt->code = nullptr;
            $rt->forward = 1;
            free($NEW_NAME);
            currentScope = nullptr;
            $$ = nullptr;
        }
    | "declare" "sub" NEW_NAME <symbol>{ $$ = declareRoutine($NEW_NAME, SYM_SUB); }[rt] paramDecl sep
        {
            $rt->code = nullptr;
            $rt->forward = 1;
            free($NEW_NAME);
            currentScope = nullptr;
            $$ = nullptr;
        }
    | "declare" error       { recoveryError("sub or function"); $$ = nullptr; }
    | "dim" dimList sep     { $$ = $dimList; }
    | "dim" "common" { beginCommon(); } dimList sep
        {
            commonFlag = 0;
            $$ = $dimList;
        }
    | "common" { beginCommon(); } dimList sep
        {
            commonFlag = 0;
            $$ = $dimList;
        }
    | "dim" "shared" <symbol>{ $$ = beginShared(); }[saved] sharedList sep
        {
            currentScope = $saved;
            $$ = nullptr;
        }
    | "shared" <symbol>{ $$ = beginShared(); }[saved] sharedList sep
        {
            currentScope = $saved;
            $$ = nullptr;
        }
    | "const" constList sep { $$ = $constList; }
    | "option" "explicit"   { explicitFlag = 1; $$ = nullptr; }
    | "option" "qbasic"     { qBasicFlag = 1; $$ = nullptr; }
    | "option" "noconsole"  { consoleFlag = 0; $$ = nullptr; }
    | "include" STRING sep
        {
            pushIncludeFile($STRING, 0);
            free($STRING);
            $$ = nullptr;
        }
    | "zipinclude" STRING[zip] ',' STRING[member] sep
        {
            pushZipIncludeFile($zip, $member, 0);
            free($zip);
            free($member);
            $$ = nullptr;
        }

    /* ---- assignments: the target is made as soon as "=" has been read ---- */
    | VAR_NAME "=" <target>{ $$ = symbolNode(OpAssign, $VAR_NAME, nullptr, nullptr); }[t] expr sep
        {
            $t->right = $expr;
            $$ = $t;
        }
    | VAR_NAME OP_ASSIGN <target>{ $$ = symbolNode(OpAssign, $VAR_NAME, nullptr, nullptr); }[t] expr sep
        { $$ = compoundAssign($t, $OP_ASSIGN, $expr); }
    | NEW_NAME "=" <target>{ $$ = newVarTarget($NEW_NAME); }[t] expr sep
        {
            free($NEW_NAME);
            $t->right = $expr;
            $$ = $t;
        }
    | NEW_NAME OP_ASSIGN <target>{ $$ = newVarTarget($NEW_NAME); }[t] expr sep
        {
            free($NEW_NAME);
            $$ = compoundAssign($t, $OP_ASSIGN, $expr);
        }
    | ARRAY_NAME '[' indexList "=" <target>{ $$ = arrayTarget($ARRAY_NAME, $indexList); }[t] expr sep
        {
            $t->right = $expr;
            $$ = $t;
        }
    | ARRAY_NAME '[' indexList OP_ASSIGN <target>{ $$ = arrayTarget($ARRAY_NAME, $indexList); }[t] expr sep
        {
            $$ = compoundAssign($t, $OP_ASSIGN, $expr);
        }
    | FUNCTION_NAME "=" expr %prec STMT_END
        {
            if ($FUNCTION_NAME != currentScope || !inStack(blockStack, K_FUNCTION))
                ePrintf(Syntax, "assignment outside Function");
            $$ = opNode(OpReturnSetValue, $expr, nullptr);
        }
    | CONST_NAME "="
        {
            ePrintf(Syntax, "duplicate definition of %s", $CONST_NAME->name);
            $$ = nullptr;
        }

    /* ---- calls as statements ---- */
    | FUNCTION_NAME '(' pushArgs argList sep            { $$ = routineCall(OpFunctionCall, $1, $argList); }
    | SUB_NAME '(' pushArgs argList sep                 { $$ = routineCall(OpFunctionCall, $1, $argList); }
    | FORWARD_FUNCTION_NAME '(' pushArgs argList sep    { $$ = routineCall(OpFunctionCall, $1, $argList); }
    | FORWARD_SUB_NAME '(' pushArgs argList sep         { $$ = routineCall(OpFunctionCall, $1, $argList); }
    | FUNCTION_NAME sep                                 { $$ = bareCall(OpFunctionCall, $1); }
    | SUB_NAME sep                                      { $$ = bareCall(OpFunctionCall, $1); }
    | FORWARD_FUNCTION_NAME sep                         { $$ = bareCall(OpFunctionCall, $1); }
    | FORWARD_SUB_NAME sep                              { $$ = bareCall(OpFunctionCall, $1); }
    | BUILTIN_NAME '(' pushArgs argList sep             { $$ = routineCall(OpBuiltinCall, $1, $argList); }
    | BUILTIN_NAME sep                                  { $$ = bareCall(OpBuiltinCall, $1); }
    | NEW_NAME '(' pushArgs argList sep
        { $$ = forwardCall($NEW_NAME, SYM_FORWARD_SUB, OpFunctionCall, $argList); }
    | sexpr sep             { $$ = expressionStatement($sexpr); }

    /* ---- output, files, arrays and objects ---- */
    | "print" printList sep                     { $$ = opNode(OpPrint, nullptr, $printList); }
    | '?' printList sep                         { $$ = opNode(OpPrint, nullptr, $printList); }
    | "print" '#' expr ',' printList sep        { $$ = opNode(OpPrint, $expr, $printList); }
    | "file" "output" fileNumber ',' printList sep  { $$ = opNode(OpPrint, $fileNumber, $printList); }
    | "print" '#' expr error                    { freeNode($expr); recoveryError(", "); $$ = nullptr; }
    | "open" expr "for" openMode "as" fileNumber sep
        { $$ = intNode(OpOpen, $openMode, $expr, $fileNumber); }
    | "open" expr "for" openMode "as" error     { freeNode($expr); recoveryError("#"); $$ = nullptr; }
    | "open" expr error                         { freeNode($expr); recoveryError("For"); $$ = nullptr; }
    | "close" fileNumber sep                    { $$ = opNode(OpClose, $fileNumber, nullptr); }
    | "close" sep                               { $$ = opNode(OpClose, nullptr, nullptr); }
    | "input" fileNumber ',' lvalue sep         { $$ = inputInto($lvalue, $fileNumber); }
    | "file" "input" fileNumber ',' lvalue sep  { $$ = inputInto($lvalue, $fileNumber); }
    | "file" "input" fileNumber error           { freeNode($fileNumber); recoveryError(", "); $$ = nullptr; }
    | "erase" ARRAY_NAME optBrackets sep        { $$ = symbolNode(OpErase, $ARRAY_NAME, nullptr, nullptr); }
    | "erase" ARRAY_NAME '[' indexList sep
        {
            checkArgCount($ARRAY_NAME, popStack(argCountStack));
            $$ = symbolNode(OpErase, $ARRAY_NAME, $indexList, nullptr);
        }
    | "delete" expr sep                         { $$ = opNode(OpDelete, $expr, nullptr); }
    | '~' expr '(' ')' sep                      { $$ = opNode(OpDestroy, $expr, nullptr); }
    | '~' expr error                            { freeNode($expr); recoveryError("("); $$ = nullptr; }
    | '~' expr '(' error                        { freeNode($expr); recoveryError(")"); $$ = nullptr; }
    ;

elsePart
    /* Its own line makes an ElseIf a statement of the chain: its test runs,
       is reported and is stepped at that line. */
    : "elseif" expr "then" sep block elsePart
        {
            $$ = opNode(OpIf, opNode(OpIfTrue, $expr, $block), $6);
            $$->trace = @1.first_line;
        }
    | "else" sep block      { $$ = $block; }
    | %empty                { $$ = nullptr; }
    ;

caseList
    : "case" caseTests sep block caseList
        { $$ = opNode(OpComma, opNode(OpComma, $caseTests, $block), $5); }
    | "case" "else" sep block
        { $$ = opNode(OpComma, opNode(OpComma, opNode(OpCaseElse, nullptr, nullptr), $block), nullptr); }
    | %empty                { $$ = nullptr; }
    ;

caseTests
    : expr[low] "to" expr[high] moreCaseTests
        { $$ = opNode(OpCaseRange, opNode(OpComma, $low, $high), $moreCaseTests); }
    | expr moreCaseTests    { $$ = intNode(OpCaseCmp, EQ, $expr, $moreCaseTests); }
    | "is" cmpOp expr moreCaseTests
        { $$ = intNode(OpCaseCmp, $cmpOp, $expr, $moreCaseTests); }
    ;

moreCaseTests
    : ',' caseTests         { $$ = $caseTests; }
    | %empty                { $$ = nullptr; }
    ;

forRange
    : "=" expr[from] "to" expr[to] "step" expr[step] sep block
        { $$ = opNode(OpForStep, opNode(OpComma, $from, opNode(OpComma, $to, $step)), $block); }
    | "=" expr[from] "to" expr[to] sep block
        { $$ = opNode(OpFor, opNode(OpComma, $from, $to), $block); }
    | "=" expr error        { freeNode($expr); recoveryError("To"); $$ = nullptr; }
    | error                 { recoveryError("'='"); $$ = nullptr; }
    ;

/* ---- parameters ---- */

paramDecl
    : %empty
    | '(' ')'
    | '(' params
    ;

params
    : NEW_NAME '[' ']' { createParm($NEW_NAME, SYM_ARRAY); } paramsTail    { free($NEW_NAME); }
    | knownName '[' ']' { createParm($knownName->name, SYM_ARRAY); } paramsTail
    | NEW_NAME { createParm($NEW_NAME, SYM_VARIABLE); } paramsTail          { free($NEW_NAME); }
    | knownName { createParm($knownName->name, SYM_VARIABLE); } paramsTail
    | '.' '.' '.' ')'       { if (currentScope) currentScope->optargs = 8; }
    | %empty                { parseError("a parameter name"); }
    ;

knownName
    : VAR_NAME              { $$ = $1; }
    | ARRAY_NAME            { $$ = $1; }
    ;

paramsTail
    : ',' optNewline params
    | ')'
    | error                 { recoveryError("')'"); }
    ;

paramMatch
    : %empty
    | '(' paramMatchItems
    ;

paramMatchItems
    : ')'
    | VAR_NAME ')'          { matchParameter($VAR_NAME, false); }
    | VAR_NAME ',' optNewline { matchParameter($VAR_NAME, false); } paramMatchItems
    | ARRAY_NAME '[' ']' ')'    { matchParameter($ARRAY_NAME, true); }
    | ARRAY_NAME '[' ']' ',' optNewline { matchParameter($ARRAY_NAME, true); } paramMatchItems
    | '.' '.' '.' ')'
        {
            if (!currentScope || currentScope->optargs != 8) ePrintf(Syntax, "... does not match declaration");
        }
    | VAR_NAME error        { recoveryText("parm list does not match declaration"); }
    | ARRAY_NAME '[' ']' error  { recoveryText("parm list does not match declaration"); }
    | error                 { recoveryText("parm list does not match declaration"); }
    | ARRAY_NAME '[' error  { recoveryError("']'"); }
    | ARRAY_NAME error      { recoveryError("'['"); }
    ;

/* ---- dim, shared, const ---- */

dimList
    : dimItem ',' optNewline dimList
        { $$ = !$1 ? $4 : !$4 ? $1 : opNode(OpComma, $1, $4); }
    | dimItem               { $$ = $1; }
    ;

dimItem
    : NEW_NAME '[' ']'
        {
            Symbol* s = createArraySymbol($NEW_NAME, 0);
            free($NEW_NAME);
            $$ = symbolNode(OpInitArray, s, nullptr, nullptr);
        }
    | NEW_NAME '[' boundsList
        {
            Symbol* s = createArraySymbol($NEW_NAME, popStack(argCountStack));
            free($NEW_NAME);
            $$ = symbolNode(OpInitArray, s, $boundsList, nullptr);
        }
    | knownName '[' ']'
        { $$ = symbolNode(OpInitArray, createArraySymbol($knownName->name, 0), nullptr, nullptr); }
    | knownName '[' boundsList
        {
            Symbol* s = createArraySymbol($knownName->name, popStack(argCountStack));
            $$ = symbolNode(OpInitArray, s, $boundsList, nullptr);
        }
    | NEW_NAME "=" expr
        {
            Symbol* v = returnVar($NEW_NAME, SYM_VARIABLE, 1);
            free($NEW_NAME);
            $$ = symbolNode(OpAssign, v, nullptr, $expr);
        }
    | NEW_NAME
        {
            returnVar($NEW_NAME, SYM_VARIABLE, 1);
            free($NEW_NAME);
            $$ = nullptr;
        }
    | knownName "=" expr
        { $$ = symbolNode(OpAssign, returnVar($knownName->name, SYM_VARIABLE, 1), nullptr, $expr); }
    | knownName
        {
            returnVar($knownName->name, SYM_VARIABLE, 1);
            $$ = nullptr;
        }
    | error                 { recoveryError("a name"); $$ = nullptr; }
    ;

/* Bounds of the last dimension come first, each as (upper, lower). */
boundsList
    : pushArgs bounds       { $$ = opNode(OpComma, $bounds, indexCount()); }
    ;

bounds
    : expr ']'
        {
            incrStack(argCountStack, 1);
            $$ = opNode(OpComma, $expr, intNode(OpInt, 0, nullptr, nullptr));
        }
    | expr error
        {
            incrStack(argCountStack, 1);
            unclosedBracket("']'");
            $$ = opNode(OpComma, $expr, intNode(OpInt, 0, nullptr, nullptr));
        }
    | expr[low] "to" expr[high] ']'
        {
            incrStack(argCountStack, 1);
            $$ = opNode(OpComma, $high, $low);
        }
    | expr[low] "to" expr[high] ',' optNewline bounds
        {
            incrStack(argCountStack, 1);
            $$ = opNode(OpComma, $6, opNode(OpComma, $high, $low));
        }
    | expr ',' optNewline bounds
        {
            incrStack(argCountStack, 1);
            $$ = opNode(OpComma, $4, opNode(OpComma, $expr, intNode(OpInt, 0, nullptr, nullptr)));
        }
    ;

sharedList
    : sharedItem ',' optNewline sharedList
    | sharedItem
    ;

sharedItem
    : VAR_NAME              { shareSymbol($VAR_NAME, false); }
    | ARRAY_NAME '[' ']'    { shareSymbol($ARRAY_NAME, true); }
    | ARRAY_NAME '[' error  { recoveryError("']'"); }
    | ARRAY_NAME error      { recoveryError("'['"); }
    | error                 { recoveryError("a variable name"); }
    ;

constList
    : constItem ',' optNewline constList
        { $$ = $4 ? opNode(OpComma, $1, $4) : $1; }
    | constItem             { $$ = $1; }
    ;

constItem
    : NEW_NAME "=" expr
        {
            Symbol* s = createConst($NEW_NAME);
            free($NEW_NAME);
            $$ = symbolNode(OpConstSet, s, $expr, nullptr);
        }
    | NEW_NAME error        { free($NEW_NAME); recoveryError("'='"); $$ = nullptr; }
    | error                 { recoveryText("duplicate definition"); $$ = nullptr; }
    ;

/* ---- print and files ---- */

printList
    : ';' printList         { $$ = $2; }
    | ',' printList         { $$ = intNode(OpPrintValue, PRINT_TAB, nullptr, $2); }
    | nexpr ',' printList   { $$ = intNode(OpPrintValue, PRINT_TAB, $1, $3); }
    | nexpr ';' printList   { $$ = intNode(OpPrintValue, PRINT, $1, $3); }
    | nexpr                 { $$ = intNode(OpPrintValue, PRINT_NEWLINE, $1, nullptr); }
    | %empty                { $$ = nullptr; }
    ;

fileNumber
    : '#' expr              { $$ = $expr; }
    | nexpr                 { $$ = $nexpr; }
    ;

openMode
    : "input"               { $$ = 0; }
    | "output"              { $$ = 1; }
    | "append"              { $$ = 2; }
    | error                 { recoveryError("a file mode: Input, Output or Append"); $$ = 0; }
    ;

lvalue
    : NEW_NAME
        {
            $$ = newVarTarget($NEW_NAME);
            free($NEW_NAME);
        }
    | VAR_NAME              { $$ = symbolNode(OpAssign, $VAR_NAME, nullptr, nullptr); }
    | ARRAY_NAME '[' indexList  { $$ = arrayTarget($ARRAY_NAME, $indexList); }
    | ARRAY_NAME error      { recoveryError("'['"); $$ = nullptr; }
    ;

/* ---- expressions ----
   expr may start with an error token; nexpr stands where a separator could
   take the error instead, and sexpr begins a statement, where a name followed
   by "(" is always the statement form of the call. */

expr
    : operand
    | callOperand
    | errorOperand
    | expr '^' optNewline expr %prec '^'            { $$ = opNode(OpPower, $1, $4); }
    | expr mulOp optNewline expr %prec '*'          { $$ = opNode($2, $1, $4); }
    | expr addOp optNewline expr %prec '+'          { $$ = opNode($2, $1, $4); }
    | expr cmpOp optNewline expr %prec "="          { $$ = intNode(OpCmp, $2, $1, $4); }
    | expr logicOp optNewline expr %prec "and"      { $$ = opNode($2, $1, $4); }
    | expr "in" optNewline ARRAY_NAME optBrackets %prec "in"
        { $$ = symbolNode(OpIn, $ARRAY_NAME, $1, nullptr); }
    | expr MEMBER '(' pushArgs argList
        {
            popStack(argCountStack);
            $$ = stringNode(OpMethod, $MEMBER, $1, $argList);
        }
    | expr MEMBER           { $$ = stringNode(OpMethod, $MEMBER, $1, nullptr); }
    ;

nexpr
    : operand
    | callOperand
    | nameError
    | nexpr '^' optNewline expr %prec '^'           { $$ = opNode(OpPower, $1, $4); }
    | nexpr mulOp optNewline expr %prec '*'         { $$ = opNode($2, $1, $4); }
    | nexpr addOp optNewline expr %prec '+'         { $$ = opNode($2, $1, $4); }
    | nexpr cmpOp optNewline expr %prec "="         { $$ = intNode(OpCmp, $2, $1, $4); }
    | nexpr logicOp optNewline expr %prec "and"     { $$ = opNode($2, $1, $4); }
    | nexpr "in" optNewline ARRAY_NAME optBrackets %prec "in"
        { $$ = symbolNode(OpIn, $ARRAY_NAME, $1, nullptr); }
    | nexpr MEMBER '(' pushArgs argList
        {
            popStack(argCountStack);
            $$ = stringNode(OpMethod, $MEMBER, $1, $argList);
        }
    | nexpr MEMBER          { $$ = stringNode(OpMethod, $MEMBER, $1, nullptr); }
    ;

sexpr
    : operand
    | sexpr '^' optNewline expr %prec '^'           { $$ = opNode(OpPower, $1, $4); }
    | sexpr mulOp optNewline expr %prec '*'         { $$ = opNode($2, $1, $4); }
    | sexpr addOp optNewline expr %prec '+'         { $$ = opNode($2, $1, $4); }
    | sexpr cmpOp optNewline expr %prec "="         { $$ = intNode(OpCmp, $2, $1, $4); }
    | sexpr logicOp optNewline expr %prec "and"     { $$ = opNode($2, $1, $4); }
    | sexpr "in" optNewline ARRAY_NAME optBrackets %prec "in"
        { $$ = symbolNode(OpIn, $ARRAY_NAME, $1, nullptr); }
    | sexpr MEMBER '(' pushArgs argList
        {
            popStack(argCountStack);
            $$ = stringNode(OpMethod, $MEMBER, $1, $argList);
        }
    | sexpr MEMBER          { $$ = stringNode(OpMethod, $MEMBER, $1, nullptr); }
    ;

mulOp
    : '*'                   { $$ = OpMul; }
    | '/'                   { $$ = OpDiv; }
    | '\\'                  { $$ = OpIDiv; }
    | '%'                   { $$ = OpMod; }
    | "shl"                 { $$ = OpShl; }
    | "shr"                 { $$ = OpShr; }
    ;

addOp
    : "mod"                 { $$ = OpMod; }
    | "inv"                 { $$ = OpInv; }
    | '+'                   { $$ = OpAdd; }
    | '&'                   { $$ = OpConcat; }
    | '-'                   { $$ = OpSub; }
    | '|'                   { $$ = OpOrBits; }
    ;

cmpOp
    : "="                   { $$ = EQ; }
    | "<>"                  { $$ = NE; }
    | "<"                   { $$ = LT; }
    | ">"                   { $$ = GT; }
    | "<="                  { $$ = LE; }
    | ">="                  { $$ = GE; }
    ;

logicOp
    : "and"                 { $$ = OpAnd; }
    | "or"                  { $$ = OpOr; }
    | "xor"                 { $$ = OpXor; }
    ;

operand
    : HEX_NUMBER            { $$ = intNode(OpInt, $1, nullptr, nullptr); }
    | NUMBER                { $$ = floatNode(OpFloat, $1, nullptr, nullptr); }
    | STRING                { $$ = stringNode(OpString, $1, nullptr, nullptr); }
    | VAR_NAME              { $$ = symbolNode(OpVar, $1, nullptr, nullptr); }
    | NEW_NAME
        {
            Symbol* v = returnVar($1, SYM_VARIABLE, 0);
            free($1);
            $$ = symbolNode(OpVar, v, nullptr, nullptr);
        }
    | CONST_NAME            { $$ = symbolNode(OpConstGet, $1, nullptr, nullptr); }
    | ARRAY_NAME '[' indexList  { $$ = arrayGet($ARRAY_NAME, $indexList); }
    | ARRAY_NAME '[' ']'    { $$ = symbolNode(OpArrayPtr, $ARRAY_NAME, nullptr, nullptr); }
    | ARRAY_NAME            { parseError("'['"); $$ = missingOperand(); }
    | '(' expr ')'          { $$ = parenthesised($expr); }
    /* An unclosed bracket ends at the error, and the rest of its line is
       dropped: otherwise recovery would take the error token at the bracket
       again and again, discarding every token up to a closing one, however
       many lines away (includes and routine definitions with them). */
    | '(' expr error        { unclosedBracket("')'"); $$ = $expr; }
    | BUILTIN_NAME
        {
            checkArgCount($1, 0);
            $$ = symbolNode(OpBuiltin, $1, nullptr, nullptr);
        }
    | FUNCTION_NAME
        {
            checkArgCount($1, 0);
            $$ = symbolNode(OpFunction, $1, nullptr, nullptr);
        }
    | "new" CLASS_NAME '(' pushArgs argList
        {
            popStack(argCountStack);
            $$ = symbolNode(OpNew, $CLASS_NAME, $argList, nullptr);
        }
    | "new" CLASS_NAME      { $$ = symbolNode(OpNew, $CLASS_NAME, nullptr, nullptr); }
    | "new"                 { parseError("a Class"); $$ = missingOperand(); }
    | CLASS_NAME '(' pushArgs argList
        {
            popStack(argCountStack);
            $$ = symbolNode(OpNewTmp, $CLASS_NAME, $argList, nullptr);
        }
    | CLASS_NAME            { parseError("("); $$ = missingOperand(); }
    | CLASS_NAME MEMBER '(' pushArgs argList
        {
            popStack(argCountStack);
            Node* h = symbolNode(OpComma, $CLASS_NAME, nullptr, nullptr);
            $$ = stringNode(OpClassMethod, $MEMBER, h, $argList);
        }
    | CLASS_NAME MEMBER
        {
            Node* h = symbolNode(OpComma, $CLASS_NAME, nullptr, nullptr);
            $$ = stringNode(OpClassMethod, $MEMBER, h, nullptr);
        }
    | '-' expr %prec UMINUS { $$ = opNode(OpNegate, $2, nullptr); }
    | "not" expr            { $$ = opNode(OpNot, $2, nullptr); }
    | '!' expr              { $$ = opNode(OpNot, $2, nullptr); }
    ;

callOperand
    : BUILTIN_NAME '(' pushArgs argList             { $$ = routineCall(OpBuiltin, $1, $argList); }
    | FUNCTION_NAME '(' pushArgs argList            { $$ = routineCall(OpFunction, $1, $argList); }
    | FORWARD_FUNCTION_NAME '(' pushArgs argList    { $$ = routineCall(OpFunction, $1, $argList); }
    | NEW_NAME '(' pushArgs argList
        { $$ = forwardCall($NEW_NAME, SYM_FORWARD_FUNCTION, OpFunction, $argList); }
    ;

/* A missing operand (here and in the operands that report a parse error)
   stands for 0: what takes its value then pops its own, not a cell of the
   frame below it. */
errorOperand
    : error                 { recoveryError("an expression"); $$ = missingOperand(); }
    | nameError
    ;

nameError
    : BUILTIN_NAME error            { recoveryError("'('"); $$ = missingOperand(); }
    | FUNCTION_NAME error           { recoveryError("'('"); $$ = missingOperand(); }
    | FORWARD_FUNCTION_NAME error   { recoveryError("'('"); $$ = missingOperand(); }
    ;

/* ---- argument and index lists ---- */

pushArgs
    : %empty                { pushStack(argCountStack, 0); }
    ;

argList
    : ')'                   { $$ = nullptr; }
    | argItems ')'          { $$ = $argItems; }
    | argItems error        { recoveryError("')'"); $$ = $argItems; }
    ;

argItems
    : expr ',' optNewline argItems
        {
            incrStack(argCountStack, 1);
            $$ = opNode(OpComma, $expr, $4);
        }
    | expr
        {
            incrStack(argCountStack, 1);
            $$ = $expr;
        }
    ;

/* The rest of the list first, this index second: evaluated, the last index
   comes first and the count last. */
indexList
    : pushArgs indexTail    { $$ = opNode(OpComma, $indexTail, indexCount()); }
    ;

indexTail
    : expr ']'
        {
            incrStack(argCountStack, 1);
            $$ = opNode(OpComma, $expr, nullptr);
        }
    | expr error
        {
            incrStack(argCountStack, 1);
            unclosedBracket("']'");
            $$ = opNode(OpComma, $expr, nullptr);
        }
    | expr ',' optNewline indexTail
        {
            incrStack(argCountStack, 1);
            $$ = opNode(OpComma, $4, $expr);
        }
    ;

%%

static void parseError(const char* expected) {
    ePrintf(Syntax, "Parse error: expected %s, but got %s", expected, currtok);
}


static bool isSilentStatement(Node* statement) {
    if (statement || silentStatements == 0) return false;
    silentStatements--;
    return true;
}

static bool takeErrorReport() {
    bool fresh = errorUnreported != 0;
    errorUnreported = 0;
    return fresh;
}

static Node* missingOperand() { return intNode(OpInt, 0, nullptr, nullptr); }

static void recoveryError(const char* expected) {
    if (takeErrorReport()) parseError(expected);
}

// The statement ends at the error; parsing resumes with the next line.
static void unclosedBracket(const char* expected) {
    recoveryError(expected);
    dropLine();
}

static void recoveryText(const char* text) {
    if (takeErrorReport()) ePrintf(Syntax, "%s", text);
}

// errFlag stays set for the run, so a run repeats "syntax error" after every
// statement that follows the first error. A parse-only check lists each error
// once: it gives this report only for an error no other report described.
static void followUpError() {
    if (!parseOnly || takeErrorReport()) ePrintf(Syntax, "syntax error");
}

void yyerror(const char* s) {
    errFlag = 1;
    errorUnreported = 1;
    // Running out of parser stack would otherwise end the parse in silence.
    if (strcmp(s, "memory exhausted") == 0)
        ePrintf(Syntax, "program nested too deeply: parser stack limit of %d entries exceeded", PARSER_STACK_MAX);
}

static void topLevel(Node* code) {
    bool silent = isSilentStatement(code);
    // Any left over belong to blocks that recovery discarded.
    silentStatements = 0;
    if (silent) return;
    if (!isEmptyStack(blockStack)) checkBlockEnd(-1);
    if (errFlag) followUpError();
    if (cutOffAtEnd) {
        cutOffAtEnd = 0;
        freeNode(code);
        return;
    }
    if (!code) return;
    if (parseOnly) {
        if (parsedTreeHook) parsedTreeHook(code);
        freeNode(code);
        return;
    }
    if (!qBasicFlag) {
        eval(code);
        freeNode(code);
        return;
    }
    deferredCode = deferredCode ? opNode(OpComma, deferredCode, code) : code;
}

// A variable or element in parentheses is a value, not the variable: as an
// argument it is passed by value. The wrapper copies what the inner node
// pushes when that is a reference.
static Node* parenthesised(Node* e) {
    if (e && (e->op == OpVar || e->op == OpArrayGet)) return opNode(OpArgList, e, nullptr);
    return e;
}

static Node* expressionStatement(Node* e) {
    if (!e) return nullptr;
    if (e->op == OpClassMethod) e->op = OpClassMethodCall;
    else if (e->op == OpMethod) e->op = OpMethodCall;
    else {
        ePrintf(Syntax, "result of expression not assigned");
        // Still run for its effects, but as the test of an empty If, which
        // consumes the value: left on the stack it would pile up in a loop.
        return opNode(OpIf, opNode(OpIfTrue, e, nullptr), nullptr);
    }
    return e;
}

static Node* routineCall(int op, Symbol* s, Node* args) {
    checkArgCount(s, popStack(argCountStack));
    return symbolNode(op, s, args, nullptr);
}

static Node* bareCall(int op, Symbol* s) {
    if (s->args != 0) parseError("'('");
    return symbolNode(op, s, nullptr, nullptr);
}

// A call of a routine not defined yet: the count of this first call is
// checked against the definition when it comes.
static Node* forwardCall(char* name, int symType, int op, Node* args) {
    int count = popStack(argCountStack);
    Symbol* s = addSymbol(name, nullptr, symType);
    s->forward = 1;
    s->code = nullptr;
    s->args = count;
    free(name);
    return symbolNode(op, s, args, nullptr);
}

static Node* newVarTarget(const char* name) {
    return symbolNode(OpAssign, returnVar(name, SYM_VARIABLE, 0), nullptr, nullptr);
}

static Node* arrayTarget(Symbol* array, Node* indexes) {
    checkArgCount(array, popStack(argCountStack));
    return symbolNode(OpArraySet, array, indexes, nullptr);
}

static Node* arrayGet(Symbol* array, Node* indexes) {
    checkArgCount(array, popStack(argCountStack));
    return symbolNode(OpArrayGet, array, indexes, nullptr);
}

// The read of a compound assignment to an element uses the very index list
// of the write; freeNode releases the shared list once.
static Node* compoundAssign(Node* target, int opcode, Node* value) {
    Node* g;
    if (target->op == OpArraySet) {
        g = symbolNode(OpArrayGet, target->value.symbol, target->left, nullptr);
    } else if (target->op == OpAssign) {
        g = symbolNode(OpVar, target->value.symbol, nullptr, nullptr);
    } else {
        ePrintf(Syntax, "IncrSelf: can't apply operation to %s",
                target->value.symbol ? target->value.symbol->name : "?");
        freeNode(value);
        return target;
    }
    target->right = opNode(opcode, g, value);
    return target;
}

// The count node of an index or bounds list: read, not popped; the rule that
// owns the list pops it.
static Node* indexCount() { return intNode(OpInt, peekStack(argCountStack), nullptr, nullptr); }

static Node* inputInto(Node* target, Node* fileNumber) {
    Node* n = intNode(OpInput, 1, fileNumber, nullptr);
    if (!target) {
        freeNode(n);
        return nullptr;
    }
    target->right = n;
    return target;
}

static void refuseNested(const char* kind, const char* name) {
    if (currentScope) ePrintf(Syntax, "can't define %s %s in %s", kind, name, currentScope->name);
}

static Symbol* beginRoutine(const char* name, int symType) {
    refuseNested(symType == SYM_SUB ? "Sub" : "Function", name);
    currentScope = addSymbol(name, nullptr, symType);
    return currentScope;
}

static Symbol* redefineRoutine(Symbol* s) {
    bool sub = s->symboltype == SYM_SUB;
    refuseNested(sub ? "Sub" : "Function", s->name);
    if (!s->forward) ePrintf(Syntax, "%s %s has already been declared", sub ? "sub" : "function", s->name);
    currentScope = s;
    if (symbolDeclaredHook) symbolDeclaredHook(s);
    pushStack(argCountStack, 0);
    return s;
}

// A routine defined again gets its new body and the old one is freed. No
// body can be running then: definitions are reduced only by the parser, the
// evaluator runs a complete top-level statement from the parser's action
// (or the deferred code after the parse) and returns before the parser reads
// on, and it never parses. So neither a definition inside a body nor one at
// top level can meet the old body on the stack.
static void setBody(Symbol* rt, Node* block) {
    freeNode(rt->code);
    rt->code = block;
    routineDefinitions++;
    if (routineEndHook) routineEndHook(rt);
}

static void matchArgCount(Symbol* s) {
    if (popStack(argCountStack) != s->args)
        ePrintf(Syntax, "%s arg count does not match declaration - too few args", s->name);
}

static void matchParameter(Symbol* s, bool array) {
    incrStack(argCountStack, 1);
    if (s->stackPos != peekStack(argCountStack))
        ePrintf(Syntax, "%s %s does not match declaration", array ? "array" : "variable", s->name);
}

static Symbol* adoptForward(Symbol* s, int symType) {
    refuseNested(symType == SYM_SUB ? "Sub" : "Function", s->name);
    s->symboltype = symType;
    currentScope = s;
    if (symbolDeclaredHook) symbolDeclaredHook(s);
    pushStack(blockStack, symType == SYM_SUB ? K_SUB : K_FUNCTION);
    pushStack(argCountStack, s->args);
    s->args = 0;
    return s;
}

static Symbol* declareRoutine(const char* name, int symType) {
    refuseNested(symType == SYM_SUB ? "Sub" : "function", name);
    currentScope = addSymbol(name, nullptr, symType);
    return currentScope;
}

static void beginCommon() {
    if (currentScope) ePrintf(Syntax, "Can't use Common in Sub or Function");
    commonFlag = 1;
}

// Shared names are looked up at global level until the list ends.
static Symbol* beginShared() {
    if (!currentScope) ePrintf(Syntax, "Shared illegal outside Sub or Function");
    Symbol* saved = currentScope;
    currentScope = nullptr;
    return saved;
}

static void shareSymbol(Symbol* s, bool array) {
    if (s->scope) {
        ePrintf(Syntax, "Can't share local %s %s", array ? "array" : "variable", s->name);
    } else if (inStack(sharedStack, s->id)) {
        ePrintf(Syntax, "%s %s is already shared", array ? "Array" : "Variable", s->name);
    } else {
        pushStack(sharedStack, s->id);
    }
}

char* blockName(int klass) {
    const char* name;
    switch (klass) {
    case K_DO: name = "Loop"; break;
    case K_FOR: name = "End For/Next"; break;
    case K_FUNCTION: name = "End Function"; break;
    case K_IF: name = "End If"; break;
    case K_SELECT: name = "End Select"; break;
    case K_SUB: name = "End Sub"; break;
    case K_WHILE: name = "End While"; break;
    case -1: name = "end-of-file"; break;
    default: name = "block"; break;
    }
    return eCopyString(name);
}

void checkBlockEnd(int got) {
    if (isEmptyStack(blockStack)) {
        const char* message = nullptr;
        switch (got) {
        case K_DO: message = "Loop without Do"; break;
        case K_FOR: message = "End For without For"; break;
        case K_FUNCTION: message = "End Function without Function"; break;
        case K_IF: message = "End If without If"; break;
        case K_SELECT: message = "End Select without Select"; break;
        case K_SUB: message = "End Sub without Sub"; break;
        case K_WHILE: message = "End While without While"; break;
        default: break;
        }
        if (message) ePrintf(Syntax, "%s", message);
        return;
    }
    int open = peekStack(blockStack);
    if (open != got) {
        char* expected = blockName(open);
        char* found = blockName(got);
        ePrintf(Syntax, "expected %s, not %s", expected, found);
        free(expected);
        free(found);
    }
}
