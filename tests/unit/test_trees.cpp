// The trees the grammar builds, statement by statement. A statement inside
// a sub is kept in the sub's code instead of being run, so the parser is run
// in-process on "sub ... end sub" and the body is read back as text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "builtins/registry.h"
#include "grammar.tab.h"
#include "language/lexer.h"
#include "language/nodes.h"
#include "language/reader.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"

namespace fs = std::filesystem;

namespace {

// Lists the opcodes for which label may read value.symbol. An opcode that is missing here prints
// without its name; one listed wrongly would have some other kind of value read as a pointer.
// OpComma is included because a class name travels as a Comma node, as in Comma:shape.
bool symbolValued(int op) {
    switch (op) {
    case OpArrayGet: case OpArrayPtr: case OpArraySet: case OpAssign: case OpBuiltin: case OpBuiltinCall:
    case OpConstGet: case OpConstSet: case OpErase: case OpFor: case OpForEach: case OpForStep: case OpFunction:
    case OpFunctionCall: case OpIn: case OpInitArray: case OpNew: case OpNewTmp: case OpNoOp: case OpVar:
    case OpComma:
        return true;
    default:
        return false;
    }
}

// Drops the two leading characters of the opcode's name and adds the value the node carries,
// chosen by opcode because the node itself does not say which member of value is in use.
std::string label(const Node* n) {
    std::string s = std::string(opcodeName[n->op]).substr(2);
    switch (n->op) {
    case OpInt: case OpCmp: case OpCaseCmp: case OpPrintValue: case OpOpen: case OpInput:
        return s + ":" + std::to_string(n->value.iValue);
    // Decimal literals print bare, so 1 appears as "1", while a hexadecimal literal such as 0xFF
    // and the counts in index lists are integer nodes and appear as Int:255 or Int:3.
    case OpFloat: return numberToText(n->value.fValue);
    case OpString: return "\"" + std::string(n->value.string) + "\"";
    // Methods keep their name as text rather than as a symbol. The name is in lower case, so
    // tobj.Get prints as Method:get.
    case OpMethod: case OpMethodCall: case OpClassMethod: case OpClassMethodCall:
        return s + ":" + n->value.string;
    default:
        // The null check matters for OpComma, since the Comma nodes that merely link a list have
        // no symbol.
        if (symbolValued(n->op) && n->value.symbol) return s + ":" + n->value.symbol->name;
        return s;
    }
}

// (Op:value left right), a leaf as its label, a missing child as "_".
std::string tree(const Node* n) {
    if (!n) return "_";
    // Only a node without children is printed bare. With one child the gap stays visible, so a
    // child on the wrong side changes the text: (Close 1 _) is not (Close _ 1).
    if (!n->left && !n->right) return label(n);
    return "(" + label(n) + " " + tree(n->left) + " " + tree(n->right) + ")";
}

// Symbols, keywords and the parser's stacks are global and outlive a test, so setup happens once
// per process and every routine built by statement gets a name of its own.
class TreeTest : public ::testing::Test {
protected:
    TempDir dir{"korvo-trees"};
    // Numbers the generated routines across tests. The name of the latest one can be rebuilt from
    // it until statement is called again.
    static inline int counter = 0;

    void SetUp() override {
        // SetUp runs before each test, so every step first looks for what it would create. The
        // order counts: the program parsed at the end needs the stacks, keywords and built-ins in
        // place.
        if (!argCountStack) argCountStack = newStack(32);
        if (!blockStack) blockStack = newStack(32);
        if (!sharedStack) sharedStack = newStack(128);
        if (!findSymbol("print", nullptr)) initKeywords();
        if (!findSymbol("abs", nullptr)) initBuiltins();
        // Entered directly as a class symbol, so that "new shape" and "shape.count" parse as class
        // uses without a class body.
        if (!findSymbol("shape", nullptr)) addSymbol("shape", nullptr, SYM_CLASS);
        // Names the statements below use, declared once for the process.
        if (!findSymbol("tarr", nullptr))
            parse("dim tarr[], tm[3, 3, 3]\nfunction tf(a, b, c)\nend function\ntobj = 0\n");
    }

    // Parse a whole program; no report is expected.
    static void parse(const std::string& program) {
        // The stream is a temporary that is closed at the end of this statement, so the whole
        // program is on disk before it is opened for reading. Binary mode keeps the line ends as
        // written.
        std::ofstream("t.korvo", std::ios::binary) << program;
        // An error flag left by an earlier parse must not carry over into this one.
        errFlag = 0;
        // A run opens at most 32 files; each parse here is a run of its own.
        for (int i = 0; i < includeCount; i++) {
            free(includeList[i]);
            includeList[i] = nullptr;
        }
        includeCount = 0;
        // A failure here leaves parse only, not the calling test. It comes before the capture
        // starts, so no capture is left open.
        ASSERT_EQ(pushIncludeFile("t.korvo", 0), 1);
        testing::internal::CaptureStderr();
        int result = yyparse();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(err, "") << program;
    }

    // The first statement of a routine whose body is `body` ("@" stands for
    // the routine's own name).
    static const Node* statement(std::string body, const char* kind = "sub") {
        // A fresh name for each call, since a routine stays defined for the rest of the process.
        std::string name = "tree" + std::to_string(++counter);
        // Searching from the beginning each time still ends, because the inserted name contains no
        // "@".
        for (size_t at; (at = body.find('@')) != std::string::npos;) body.replace(at, 1, name);
        parse(std::string(kind) + " " + name + "\n" + body + "\nend " + kind + "\n");
        Symbol* routine = findSymbol(name.c_str(), nullptr);
        // A body is a chain of Comma nodes with a statement on the left and the rest on the right.
        // An empty body has no such chain and is reported as a failure. ASSERT macros cannot be
        // used here because the function returns a value.
        if (!routine || !routine->code || routine->code->op != OpComma) {
            ADD_FAILURE() << "no body for " << body;
            return nullptr;
        }
        return routine->code->left;
    }
};

// Many rows fix how tightly operators bind. Power groups from the left, so 2 ^ 3 ^ 2 is (2 ^ 3) ^
// 2. The word mod binds looser than +, while % ranks with *. Unary minus takes in the whole sum
// after it, and ! the whole product, but not takes just its operand. Concatenation with & comes
// after | and the shifts.
TEST_F(TreeTest, EachStatementHasItsShape) {
    // Index lists are linked in reverse with their count outermost: tm[i, j, k] holds k innermost,
    // then j, i and Int:3. In a dim, each dimension is a pair of upper and lower bound, the last
    // dimension first, so q[2, 5 to 9] becomes (9 5), (2 0) and the count 2. A lower bound that is
    // left out is Int:0.
    struct Case {
        // A body may span several lines but should be one statement, because only the first link
        // of the chain is compared.
        const char* body;
        // In a print chain the number tells what follows the value: 0 for a semicolon, 1 for a
        // comma, 2 for neither. A leading semicolon leaves no node, a leading comma leaves one
        // without a value. An If holds its test and statements under IfTrue on the left, and on
        // the right either the next If of the chain or the statements of the else branch.
        const char* tree;
    } cases[] = {
        // expressions
        {"x = 1 + 2 * 3", "(Assign:x _ (Add 1 (Mul 2 3)))"},
        {"x = -a + b", "(Assign:x _ (Negate (Add Var:a Var:b) _))"},
        {"x = 2 ^ 3 ^ 2", "(Assign:x _ (Power (Power 2 3) 2))"},
        {"x = 1 + 2 mod 2", "(Assign:x _ (Mod (Add 1 2) 2))"},
        {"x = 7 % 2 * 3", "(Assign:x _ (Mul (Mod 7 2) 3))"},
        {"x = a < b = c", "(Assign:x _ (Cmp:1 (Cmp:4 Var:a Var:b) Var:c))"},
        {"x = a <> b or a >= b and a <= b", "(Assign:x _ (And (Or (Cmp:2 Var:a Var:b) (Cmp:5 Var:a Var:b)) (Cmp:6 Var:a Var:b)))"},
        {"x = not a + b", "(Assign:x _ (Add (Not Var:a _) Var:b))"},
        {"x = !a * b", "(Assign:x _ (Not (Mul Var:a Var:b) _))"},
        {"x = a xor b inv c", "(Assign:x _ (Xor Var:a (Inv Var:b Var:c)))"},
        {"x = a shl 1 | b >> 2 & \"s\"", "(Assign:x _ (Concat (OrBits (Shl Var:a 1) (Shr Var:b 2)) \"s\"))"},
        {"x = a \\ b - c", "(Assign:x _ (Sub (IDiv Var:a Var:b) Var:c))"},
        {"x = a = b in tarr", "(Assign:x _ (In:tarr (Cmp:1 Var:a Var:b) _))"},
        {"x = a and b in tarr[]", "(Assign:x _ (And Var:a (In:tarr Var:b _)))"},
        {"x = 0xFF + .5", "(Assign:x _ (Add Int:255 0.5))"},
        {"x = (a + b) * c", "(Assign:x _ (Mul (Add Var:a Var:b) Var:c))"},
        {"x = 1 +\n  2", "(Assign:x _ (Add 1 2))"},
        // arrays
        {"x = tm[i, j, k]", "(Assign:x _ (ArrayGet:tm (Comma (Comma (Comma (Comma Var:k _) Var:j) Var:i) Int:3) _))"},
        {"tm[1, 2, 3] = 4", "(ArraySet:tm (Comma (Comma (Comma (Comma 3 _) 2) 1) Int:3) 4)"},
        {"x = tarr[]", "(Assign:x _ ArrayPtr:tarr)"},
        {"erase tarr", "Erase:tarr"},
        {"erase tarr[]", "Erase:tarr"},
        {"erase tarr[\"k\"]", "(Erase:tarr (Comma (Comma \"k\" _) Int:1) _)"},
        // assignments
        {"x -= 2", "(Assign:x _ (Sub Var:x 2))"},
        {"x &= \"s\"", "(Assign:x _ (Concat Var:x \"s\"))"},
        {"x \\= 2", "(Assign:x _ (IDiv Var:x 2))"},
        // calls
        {"tf(1, 2, 3)", "(FunctionCall:tf (Comma 1 (Comma 2 3)) _)"},
        {"x = tf(1, 2, 3) + 1", "(Assign:x _ (Add (Function:tf (Comma 1 (Comma 2 3)) _) 1))"},
        {"x = abs(-1)", "(Assign:x _ (Builtin:abs (Negate 1 _) _))"},
        {"x = abs(tarr[])", "(Assign:x _ (Builtin:abs ArrayPtr:tarr _))"},
        {"cls", "BuiltinCall:cls"},
        {"locate(1, 2)", "(BuiltinCall:locate (Comma 1 2) _)"},
        {"tobj.m(1)", "(MethodCall:m Var:tobj 1)"},
        {"x = tobj.Get", "(Assign:x _ (Method:get Var:tobj _))"},
        {"x = tobj.a.b(2)", "(Assign:x _ (Method:b (Method:a Var:tobj _) 2))"},
        {"x = new shape(1, 2)", "(Assign:x _ (New:shape (Comma 1 2) _))"},
        {"x = new shape", "(Assign:x _ New:shape)"},
        {"x = shape(3)", "(Assign:x _ (NewTmp:shape 3 _))"},
        {"shape.count(3)", "(ClassMethodCall:count Comma:shape 3)"},
        {"x = shape.count", "(Assign:x _ (ClassMethod:count Comma:shape _))"},
        {"delete tobj", "(Delete Var:tobj _)"},
        {"~tobj()", "(Destroy Var:tobj _)"},
        // print and files
        {"print a; b, c", "(Print _ (PrintValue:0 Var:a (PrintValue:1 Var:b (PrintValue:2 Var:c _))))"},
        {"print a;", "(Print _ (PrintValue:0 Var:a _))"},
        {"print ; a", "(Print _ (PrintValue:2 Var:a _))"},
        {"print , a", "(Print _ (PrintValue:1 _ (PrintValue:2 Var:a _)))"},
        {"print", "Print"},
        {"? a", "(Print _ (PrintValue:2 Var:a _))"},
        {"print #1, a", "(Print 1 (PrintValue:2 Var:a _))"},
        {"file output 1, a", "(Print 1 (PrintValue:2 Var:a _))"},
        {"open \"f\" for append as #2", "(Open:2 \"f\" 2)"},
        {"open \"f\" for input as 3", "(Open:0 \"f\" 3)"},
        {"close", "Close"},
        {"close #1", "(Close 1 _)"},
        {"input #1, z$", "(Assign:z$ _ (Input:1 1 _))"},
        {"file input 1, tm[1, 2, 3]", "(ArraySet:tm (Comma (Comma (Comma (Comma 3 _) 2) 1) Int:3) (Input:1 1 _))"},
        // blocks
        {"if a then\n  b = 1\nelseif c then\n  b = 2\nelse\n  b = 3\nend if",
         "(If (IfTrue Var:a (Comma (Assign:b _ 1) _)) (If (IfTrue Var:c (Comma (Assign:b _ 2) _)) "
         "(Comma (Assign:b _ 3) _)))"},
        {"if a then: b = 1: end if", "(If (IfTrue Var:a (Comma (Assign:b _ 1) _)) _)"},
        {"select case x\ncase 1, 3 to 5\n  y = 1\ncase is >= 7\n  y = 2\ncase else\n  y = 3\nend select",
         "(CaseSelect Var:x (Comma (Comma (CaseCmp:1 1 (CaseRange (Comma 3 5) _)) (Comma (Assign:y _ 1) _)) "
         "(Comma (Comma (CaseCmp:5 7 _) (Comma (Assign:y _ 2) _)) (Comma (Comma CaseElse (Comma (Assign:y _ 3) _)) _))))"},
        {"for i = 1 to 3 step 2\n  y = i\nnext", "(ForStep:i (Comma 1 (Comma 3 2)) (Comma (Assign:y _ Var:i) _))"},
        {"for i = 1 to 3\nend for", "(For:i (Comma 1 3) _)"},
        {"for each v in tarr\n  y = v\nnext", "(ForEach:v NoOp:tarr (Comma (Assign:y _ Var:v) _))"},
        {"while a\n  a = a - 1\nwend", "(While Var:a (Comma (Assign:a _ (Sub Var:a 1)) _))"},
        {"do\n  exit do\nloop", "(Do _ (Comma ExitDo _))"},
        {"for i = 1 to 2\n  continue\n  exit for\nnext", "(For:i (Comma 1 2) (Comma Continue (Comma ExitFor _)))"},
        {"while 1\n  exit while\nend while", "(While 1 (Comma ExitWhile _))"},
        // declarations
        {"dim q[2, 5 to 9], r[], s = 5, t",
         "(Comma (InitArray:q (Comma (Comma (Comma 9 5) (Comma 2 Int:0)) Int:2) _) (Comma InitArray:r (Assign:s _ 5)))"},
        {"dim u[4]", "(InitArray:u (Comma (Comma 4 Int:0) Int:1) _)"},
        {"const k = 3, j = k + 1", "(Comma (ConstSet:k 3 _) (ConstSet:j (Add ConstGet:k 1) _))"},
        {"exit sub", "ExitRoutine"},
        {"return", "ExitRoutine"},
        {"end", "End"},
    };
    for (const Case& c : cases) {
        const Node* s = statement(c.body);
        // If the routine has no body, statement returns null and tree prints "_", so the row fails
        // with its source shown and the loop goes on.
        EXPECT_EQ(tree(s), c.tree) << c.body;
    }
}

// Assigning to the function's own name and returning a value build different nodes, ReturnSetValue
// and ReturnValue. Leaving without a value gives the same ExitRoutine as in a sub.
TEST_F(TreeTest, FunctionResultsAndReturns) {
    EXPECT_EQ(tree(statement("@ = 3", "function")), "(ReturnSetValue 3 _)");
    EXPECT_EQ(tree(statement("return 4", "function")), "(ReturnValue 4 _)");
    EXPECT_EQ(tree(statement("exit function", "function")), "ExitRoutine");
}

TEST_F(TreeTest, CompoundAssignmentToAnElementReadsTheSameIndexList) {
    const Node* s = statement("tm[i, 1, 2] += 1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tree(s), "(ArraySet:tm (Comma (Comma (Comma (Comma 2 _) 1) Var:i) Int:3) "
                       "(Add (ArrayGet:tm (Comma (Comma (Comma (Comma 2 _) 1) Var:i) Int:3) _) 1))");
    // The printed tree cannot tell a shared list from an equal copy, so the pointers are compared.
    // Reading and writing use one and the same node, and code that changes or frees the list
    // through one side affects the other.
    EXPECT_EQ(s->right->left->left, s->left);
}

TEST_F(TreeTest, StatementsCarryTheirLineAndExpressionsDoNot) {
    const Node* s = statement("x = 1 + 2");
    ASSERT_NE(s, nullptr);
    // A trace of -1 means that the node has no source line, so it must be ruled out before the
    // lookup.
    ASSERT_NE(s->trace, -1);
    SourceCode* line = eFindSource(s->trace);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->lineNum, 2);
    EXPECT_STREQ(line->text, "x = 1 + 2\n");
    EXPECT_EQ(s->right->trace, -1);
    EXPECT_EQ(s->right->left->trace, -1);
}

// The kind of forward symbol follows from the use: a call inside an expression makes a function, a
// call standing alone makes a sub. Symbols outlive a test, so tfwd and tsub must be names that are
// not used elsewhere.
TEST_F(TreeTest, CallsBeforeTheDefinitionMakeForwardRoutines) {
    const Node* s = statement("y = tfwd(1, 2)");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tree(s), "(Assign:y _ (Function:tfwd (Comma 1 2) _))");
    Symbol* f = findSymbol("tfwd", nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->symboltype, SYM_FORWARD_FUNCTION);
    // The count comes from the call, the only source for it before a definition exists.
    EXPECT_EQ(f->args, 2);
    EXPECT_EQ(f->forward, 1);
    // The call stands inside a sub, yet the forward routine has no enclosing scope, so a later
    // top-level definition can find it.
    EXPECT_EQ(f->scope, nullptr);

    s = statement("tsub(1, 2, 3)");
    EXPECT_EQ(tree(s), "(FunctionCall:tsub (Comma 1 (Comma 2 3)) _)");
    Symbol* p = findSymbol("tsub", nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->symboltype, SYM_FORWARD_SUB);
    EXPECT_EQ(p->args, 3);

    // The definition turns the forward symbol into the routine and checks
    // the first call against it.
    parse("sub tsub(a, b, c)\nend sub\n");
    // p was fetched before the definition, so these checks also show that the same symbol object
    // is converted in place. Nodes that already point to it stay valid.
    EXPECT_EQ(p->symboltype, SYM_SUB);
    EXPECT_EQ(p->forward, 0);
    EXPECT_EQ(p->args, 3);
}

// Each statement carries the line it is reported and stepped at: a block its
// header's (where its tests and bounds are), an ElseIf its own, the
// statements inside theirs.
TEST_F(TreeTest, BlocksCarryTheirHeadersLine) {
    // Line numbers within the file; the sub's own header is line 1.
    const char* body =
        "if a then\n"           // 2
        "  b = 1\n"             // 3
        "elseif c then\n"       // 4
        "  b = 2\n"             // 5
        "elsif c +\n"           // 6: the test goes on over the line end
        "  1 then\n"            // 7
        "else\n"                // 8
        "  b = 3\n"             // 9
        "end if\n"              // 10
        "while a\n"             // 11
        "  for i = 1 to 2\n"    // 12
        "    do\n"              // 13
        "      exit do\n"       // 14
        "    loop\n"            // 15
        "  next\n"              // 16
        "wend\n"                // 17
        "for each v in tarr\n"  // 18
        "  select case v\n"     // 19
        "  case 1\n"            // 20
        "    b = 4\n"           // 21
        "  end select\n"        // 22
        "next";                  // 23
    // Returns the outer If alone; the while and for each statements are reached further down
    // through the routine's code.
    const Node* first = statement(body);
    ASSERT_NE(first, nullptr);
    // Gives -1 for a missing node, a node without a trace or an unknown source, so a wrong tree
    // shows up as a wrong number.
    auto line = [](const Node* n) {
        const SourceCode* src = n && n->trace != -1 ? eFindSource(n->trace) : nullptr;
        return src ? src->lineNum : -1;
    };
    // Statement by statement: the If, its ElseIf chain, the branches' statements.
    const Node* ifNode = first;
    ASSERT_EQ(ifNode->op, OpIf);
    EXPECT_EQ(line(ifNode), 2);
    // The path goes from IfTrue on the left to its statement chain on the right, and then to the
    // first statement of that chain.
    EXPECT_EQ(line(ifNode->left->right->left), 3);
    const Node* elseIf = ifNode->right;
    ASSERT_EQ(elseIf->op, OpIf);
    EXPECT_EQ(line(elseIf), 4);
    EXPECT_EQ(line(elseIf->left->right->left), 5);
    const Node* elsIf = elseIf->right;
    ASSERT_EQ(elsIf->op, OpIf);
    EXPECT_EQ(line(elsIf), 6);
    EXPECT_EQ(line(elsIf->right->left), 9);
    // The test and the blocks' chains are no statements of their own.
    EXPECT_EQ(ifNode->left->trace, -1);
    EXPECT_EQ(ifNode->left->left->trace, -1);
    EXPECT_EQ(ifNode->left->right->trace, -1);

    // Rebuilds the name of the routine just parsed from counter, so no other call of statement may
    // come in between.
    Symbol* routine = findSymbol(("tree" + std::to_string(counter)).c_str(), nullptr);
    // The right side of the first link holds the statements after the If: the while on its left,
    // then the for each one link further on.
    const Node* rest = routine->code->right;
    const Node* whileNode = rest->left;
    ASSERT_EQ(whileNode->op, OpWhile);
    EXPECT_EQ(line(whileNode), 11);
    // Loop nodes keep their body on the right as a statement chain, so right and then left leads
    // to the first statement inside. The same step is repeated for each level of nesting.
    const Node* forNode = whileNode->right->left;
    ASSERT_EQ(forNode->op, OpFor);
    EXPECT_EQ(line(forNode), 12);
    const Node* doNode = forNode->right->left;
    ASSERT_EQ(doNode->op, OpDo);
    EXPECT_EQ(line(doNode), 13);
    EXPECT_EQ(line(doNode->right->left), 14);
    const Node* forEach = rest->right->left;
    ASSERT_EQ(forEach->op, OpForEach);
    EXPECT_EQ(line(forEach), 18);
    const Node* select = forEach->right->left;
    ASSERT_EQ(select->op, OpCaseSelect);
    EXPECT_EQ(line(select), 19);
    // One step more than in a loop: the first case is a pair of test and statements, so the path
    // goes to the case list, its first case, that case's statements and the first of them.
    EXPECT_EQ(line(select->right->left->right->left), 21);
}

// Cells are numbered from 1 in the order parameters, optional arguments, locals. The name b[]
// declares an array parameter, which takes one cell like the others.
TEST_F(TreeTest, ParametersAndLocalsTakeTheirCells) {
    parse("function tparams(a, b[], ...)\n  local1 = a\nend function\n");
    Symbol* f = findSymbol("tparams", nullptr);
    ASSERT_NE(f, nullptr);
    // The "..." is not counted among the named parameters; it appears only in optargs.
    EXPECT_EQ(f->args, 2);
    EXPECT_EQ(f->optargs, 8);
    Symbol* a = findChildSymbol(f, 1);
    Symbol* b = findChildSymbol(f, 2);
    Symbol* local = findChildSymbol(f, 3);
    ASSERT_TRUE(a && b && local);
    EXPECT_STREQ(a->name, "a");
    EXPECT_EQ(a->stackPos, 1);
    EXPECT_STREQ(b->name, "b");
    EXPECT_EQ(b->symboltype, SYM_ARRAY);
    EXPECT_EQ(b->stackPos, 2);
    EXPECT_STREQ(local->name, "local1");
    EXPECT_EQ(local->scope, f);
    // Parameters take cells 1 and 2 and the eight optional arguments 3 to 10, so the first local
    // lands in 11. Without that gap a local would share a cell with an optional argument.
    EXPECT_EQ(local->stackPos, 3 + 8);
    // The end of the function must close its scope, or names in the next parse would become its
    // locals.
    EXPECT_EQ(currentScope, nullptr);
}

}  // namespace
