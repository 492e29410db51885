// The lowering: a statement, a loop or a routine body made into instructions
// once, its operands resolved, its loops given their landings.
#include <cstddef>
#include <vector>

#include "language/calls.h"
#include "language/direct.h"
#include "language/eval.h"
#include "language/instructions.h"
#include "language/nodes.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

namespace lowered {
namespace {

struct Operand {
    int kind;
    int at = 0;
    double k = 0;
    Symbol* sym = nullptr;
};

bool isVariable(const Node* n) {
    return n->op == OpVar && n->value.symbol &&
           (n->value.symbol->symboltype == SYM_VARIABLE || n->value.symbol->symboltype == SYM_FUNCTION);
}
bool isOperator(const Node* n) {
    return n->op == OpAdd || n->op == OpSub || n->op == OpMul || n->op == OpDiv || n->op == OpIDiv ||
           n->op == OpMod || n->op == OpCmp;
}

// Operators in a subtree of operators and leaves; -1 when anything else is in it.
int operatorCount(const Node* n);

bool isLeaf(const Node* n) {
    return n && ((n->op == OpFloat && (Number)(double)n->value.fValue == n->value.fValue) || n->op == OpInt ||
                 isVariable(n));
}

int operatorCount(const Node* n) {
    if (isLeaf(n)) return 0;
    if (!n || !isOperator(n)) return -1;
    int l = operatorCount(n->left), r = l < 0 ? -1 : operatorCount(n->right);
    return r < 0 ? -1 : l + r + 1;
}

// Whether a subtree calls a routine of the program: a call is lowered (its
// frame on the frame stack), so an expression holding one is lowered around it.
bool callsRoutine(const Node* n) {
    if (!n) return false;
    if (n->op == OpFunction) return true;
    return callsRoutine(n->left) || callsRoutine(n->right);
}

// Opcodes that only read variables and compute (a report aside), whatever
// their operands hold.
bool pureTree(const Node* n) {
    if (!n) return true;
    switch (n->op) {
    case OpVar: case OpInt: case OpFloat: case OpString: case OpAdd: case OpSub: case OpMul: case OpDiv:
    case OpIDiv: case OpMod: case OpCmp: case OpAnd: case OpOr: case OpNot: case OpNegate: case OpConcat:
    case OpArrayGet: case OpArraySet: case OpComma: case OpPower: case OpOrBits: case OpXor: case OpShl:
    case OpShr:
        return pureTree(n->left) && pureTree(n->right);
    }
    return false;
}

// A left-leaning chain of statements (the collected main program) this long
// is entered by the tree walker element by element at one level.
constexpr int LONG_SPINE = 64;

// C stack a level of lowering may take, with what the tree walker needs to
// make its own report should it take over there.
constexpr size_t LOWERING_ROOM = 16 * 1024;

struct Lowering {
    Code* code;
    bool inBody;
    bool failed = false;
    int depth = 0;
    // The loops' landings, laid out after the code once it is complete; the
    // landing of the instructions being emitted (0: the code's end, k: lands[k - 1]).
    std::vector<Ins> lands;
    int landing = 0;
    // A statement whose entry the tree walker has made already.
    const Node* entered = nullptr;
    // Cases of Selects being lowered around the current statement.
    int selects = 0;

    int here() const { return (int)code->ins.size(); }
    Ins& emit(int op, int level) {
        code->ins.emplace_back();
        code->ins.back().op = op;
        code->ins.back().level = level;
        code->ins.back().land = landing;
        return code->ins.back();
    }
    // A loop's landing (OP: its kind), the landing of what it holds until
    // leaveLoop; returns the landing around it.
    int enterLoop(int op) {
        lands.emplace_back();
        lands.back().op = op;
        lands.back().land = landing;
        int outer = landing;
        landing = (int)lands.size();
        return outer;
    }
    // Its exit at the instruction after the loop, a Continue at again.
    void leaveLoop(int outer, int again) {
        Ins& l = lands[landing - 1];
        l.target = here();
        l.againAt = again;
        landing = outer;
    }
    // The line of the statement entry just emitted, taken into the
    // instruction that follows it (-1: there was none).
    int takeEntry() {
        if (code->ins.empty() || code->ins.back().op != STMT) return -1;
        int line = code->ins.back().line;
        code->ins.pop_back();
        return line;
    }
    // A node whose entry the code stands for, at that level.
    void covers(int level) {
        if (level > code->maxLevel) code->maxLevel = level;
    }

    Operand leafOf(const Node* n) {
        if (n->op == OpFloat) return {K, 0, (double)n->value.fValue};
        if (n->op == OpInt) return {K, 0, (double)n->value.iValue};
        Symbol* s = n->value.symbol;
        if (s->symboltype == SYM_FUNCTION) return {L, 0, 0, s};
        if (s->scope) return {L, s->stackPos, 0, s};
        return {G, s->stackPos, 0, s};
    }

    void materialize(Operand& o, int level) {
        if (o.kind == K) emit(PUSHK, level).ka = o.k;
        else if (o.kind != S) emit(PUSHVAR, level).symA = o.sym;
        o.kind = S;
    }

    void treeValue(Node* n, int level) {
        emit(TREE, level).node = n;
    }

    // A value, pushed.
    void value(Node* n, int level) {
        Operand o = expr(n, level);
        materialize(o, level);
    }

    void call(Node* n, bool drop, int level) {
        covers(level);
        Symbol* s = n->value.symbol;
        int count = argumentCount(n);
        Node* only = n->left;
        int fused = -1;
        if (count == 1 && only && (only->op == OpAdd || only->op == OpSub) && isLeaf(only->left) &&
            isLeaf(only->right)) {
            // Tried first; the instructions below are its way out.
            covers(level + 2);
            Operand a = leafOf(only->left), b = leafOf(only->right);
            fused = here();
            Ins& f = emit((only->op == OpAdd ? CALL_ADD_K_K : CALL_SUB_K_K) + a.kind * 3 + b.kind, level);
            operands(f, a, b);
            f.sym = s;
            f.count = 1;
        }
        int open = here();
        emit(OPEN, level).sym = s;
        code->ins[open].count = count;
        code->ins[open].node = n;
        if (arguments(n->left, level) != count) failed = true;
        Ins& c = emit(CALL, level);
        c.sym = s;
        c.count = count;
        if (fused >= 0) code->ins[fused].target = here();
        if (drop) emit(POP, level);
        code->ins[open].target = here();
    }

    // The values of an argument list, pushed as the tree walker pushes them;
    // how many.
    int arguments(Node* list, int level) {
        int pushed = 0;
        // A list of arguments is a sequence one level below the call, its
        // items one further; a lone argument is the list itself.
        int at = list && list->op == OpComma && list->trace == -1 ? level + 2 : level + 1;
        if (at == level + 2) covers(level + 1);
        auto argument = [&](Node* e) {
            pushed++;
            // A plain variable is passed by reference, anything else by value.
            if (isVariable(e) && e->value.symbol->symboltype == SYM_VARIABLE) {
                covers(at);
                Operand o = leafOf(e);
                materialize(o, at);
            } else if (e->op == OpArrayGet) {
                // An element is passed by reference too: pushed as the tree walker pushes it.
                treeValue(e, at);
            } else {
                value(e, at);
            }
        };
        while (list && list->op == OpComma && list->trace == -1) {
            if (list->left) argument(list->left);
            list = list->right;
        }
        if (list) argument(list);
        return pushed;
    }

    // A builtin's call (DROP: a statement, its result dropped): its frame of
    // temporaries, the arguments, the call.
    void builtin(Node* n, bool drop, int level) {
        covers(level);
        int open = here();
        emit(BOPEN, level).a = drop;
        int count = arguments(n->left, level);
        Ins& c = emit(BCALL, level);
        c.sym = n->value.symbol;
        c.count = count;
        c.a = drop;
        code->ins[open].target = here();
    }

    // The left operand of n, which waits on the stack while the right one
    // is computed: an element stays the reference the tree walker pushes
    // while a call on the right runs (it may store into the element, and
    // printstack shows the cell), anything else is its value.
    Operand heldOperand(Node* n, int level) {
        if (n->left && n->left->op == OpArrayGet && callsRoutine(n->right)) {
            covers(level);
            treeValue(n->left, level);
            return Operand{S};
        }
        return expr(n->left, level);
    }

    Operand expr(Node* n, int level) {
        if (++depth > 200 || !cStackRoom(LOWERING_ROOM)) failed = true;
        Operand result{S};
        if (!n || failed) {
            failed = true;
        } else if (isLeaf(n)) {
            covers(level);
            result = leafOf(n);
        } else if (n->op == OpFunction) {
            call(n, false, level);
        } else if (n->op == OpBuiltin && callsRoutine(n)) {
            // A routine called in its arguments runs on the frame stack.
            builtin(n, false, level);
        } else if ((n->op == OpNegate || n->op == OpNot) && n->left && callsRoutine(n->left)) {
            covers(level);
            value(n->left, level + 1);
            emit(n->op == OpNegate ? NEGATE : NOT, level);
        } else if (n->op == OpArgList && !n->right && n->left && callsRoutine(n->left)) {
            covers(level);
            value(n->left, level + 1);
            emit(DETACH, level);
        } else if (n->op == OpConcat && n->left && n->right && callsRoutine(n)) {
            covers(level);
            Operand a = heldOperand(n, level + 1);
            materialize(a, level + 1);
            value(n->right, level + 1);
            emit(CONCAT, level);
        } else if (!callsRoutine(n) && (operatorCount(n) != 1 || !isOperator(n))) {
            // Computed in one go, straight from the tree where it can be.
            emit(NUMBERS, level).node = n;
        } else if (isOperator(n)) {
            covers(level);
            Operand a = heldOperand(n, level + 1);
            if (a.kind != S && !isLeaf(n->right)) materialize(a, level + 1);
            Operand b = expr(n->right, level + 1);
            if (n->op == OpCmp) {
                materialize(a, level + 1);
                materialize(b, level + 1);
                Ins& i = emit(OPTOP, level);
                i.a = OpCmp;
                i.b = n->value.iValue;
            } else {
                int family = n->op == OpAdd ? ADD_K_K : n->op == OpSub ? SUB_K_K : n->op == OpMul ? MUL_K_K
                           : n->op == OpDiv ? DIV_K_K : n->op == OpIDiv ? IDIV_K_K : MOD_K_K;
                operands(emit(family + a.kind * 4 + b.kind, level), a, b);
            }
        } else {
            treeValue(n, level);
        }
        depth--;
        return result;
    }

    void operands(Ins& i, const Operand& a, const Operand& b) {
        i.a = a.at;
        i.ka = a.k;
        i.symA = a.sym;
        i.b = b.at;
        i.kb = b.k;
        i.symB = b.sym;
    }

    // The condition of an If or While: goes on when it holds, else jumps to
    // the target patched in later (the index returned).
    int condition(Node* c, int level) {
        if (c && c->op == OpCmp && c->value.iValue >= EQ && c->value.iValue <= LE && callsRoutine(c)) {
            covers(level);
            Operand a = heldOperand(c, level + 1);
            if (a.kind != S && !isLeaf(c->right)) materialize(a, level + 1);
            Operand b = expr(c->right, level + 1);
            static const int family[] = {0, TEQ_K_K, TNE_K_K, TGT_K_K, TLT_K_K, TGE_K_K, TLE_K_K};
            operands(emit(family[c->value.iValue] + a.kind * 4 + b.kind, level), a, b);
        } else if (c && c->op == OpCmp && c->value.iValue >= EQ && c->value.iValue <= LE &&
                   operatorCount(c) == 1) {
            covers(level + 1);
            Operand a = leafOf(c->left), b = leafOf(c->right);
            static const int family[] = {0, TEQ_K_K, TNE_K_K, TGT_K_K, TLT_K_K, TGE_K_K, TLE_K_K};
            operands(emit(family[c->value.iValue] + a.kind * 4 + b.kind, level), a, b);
        } else if (Ins* t = numericCondition(c, level)) {
            (void)t;
        } else {
            value(c, level);
            emit(JZ, level);
        }
        return here() - 1;
    }

    // The values computed straight from the tree, worked out when lowered:
    // its cells, and the nesting it reaches (as nestingRoom(cells, 3) at level).
    bool numericShape(Node* n, Ins& i, int level) {
        if (plainEvaluation) return false;
        if (!n->shape) direct::analyse(n, direct::MAX_CELLS + 1);
        if (!direct::isNumeric(n)) return false;
        i.cells = n->cells;
        i.reach = level + n->cells + 3;
        i.indexed = n->shape & direct::SHAPE_INDEXED;
        return true;
    }

    // A condition of that kind as one instruction, or null.
    Ins* numericCondition(Node* c, int level) {
        if (!c || isLeaf(c) || c->op == OpFunction || callsRoutine(c) || (operatorCount(c) == 1 && isOperator(c)))
            return nullptr;
        Ins probe;
        if (!numericShape(c, probe, level)) return nullptr;
        Ins& i = emit(JZN, level);
        i.node = c;
        i.cells = probe.cells;
        i.reach = probe.reach;
        i.indexed = probe.indexed;
        return &i;
    }

    void patch(int at) { code->ins[at].target = here(); }

    bool handled(const Node* n) {
        switch (n->op) {
        case OpComma: case OpAssign: case OpArraySet: case OpIf: case OpWhile: case OpDo: case OpFor:
        case OpForStep: case OpFunctionCall: case OpPrint: case OpBuiltinCall: case OpCaseSelect:
        case OpForEach:
            return true;
        case OpReturnValue:
            return inBody;
        }
        return false;
    }

    // An assignment the tree walker appends in place (a text joined onto the
    // variable itself).
    static bool appends(const Node* n) {
        const Node* join = n->right;
        return join && (join->op == OpConcat || join->op == OpAdd) && join->trace == -1 && join->left &&
               join->left->op == OpVar && join->left->value.symbol == n->value.symbol;
    }

    // A statement of a sequence: one without a line of its own (the
    // statements of one line) has no entry, so a flag raised before it is
    // looked at here.
    void element(Node* n, int level) {
        if (n && n->trace == -1 && handled(n) && here() > 0 && code->ins.back().op != STMT) emit(CHECK, level);
        statement(n, level);
    }

    void statement(Node* n, int level) {
        if (!n || failed) return;
        // Lowering recurses on the C stack: near the floor the tree walker
        // runs the code instead, with its own reports.
        if (!cStackRoom(LOWERING_ROOM)) {
            failed = true;
            return;
        }
        if (!handled(n) || (n->op == OpAssign && appends(n) && callsRoutine(n->right)) || (n->op == OpAssign && (!n->value.symbol || n->value.symbol->symboltype != SYM_VARIABLE)) ||
            ((n->op == OpFor || n->op == OpForStep) && n->value.symbol->symboltype != SYM_VARIABLE)) {
            // A loop the tree walker handed over is lowered whole or not at all.
            if (n == entered) failed = true;
            // The tree walker makes its entry; a flag raised before it is looked at here.
            if (inBody || here() > 0) emit(CHECK, level);
            emit(TREE, level).node = n;
            return;
        }
        if (++depth > 200) {
            failed = true;
            return;
        }
        covers(level);
        if (n->trace != -1 && n != entered) emit(STMT, level).line = n->trace;
        switch (n->op) {
        case OpComma: {
            int spine = 0;
            for (Node* p = n; p->left && p->left->op == OpComma && p->left->trace == -1; p = p->left) spine++;
            if (spine >= LONG_SPINE) {
                // Entered element by element, first to last, one level down.
                std::vector<Node*> chain;
                Node* p = n;
                for (; p && p->op == OpComma && p->trace == -1; p = p->left) chain.push_back(p);
                statement(p, level + 1);
                for (size_t i = chain.size(); i-- > 0;) element(chain[i]->right, level + 1);
                break;
            }
            // The spine of a sequence leans right: walked, not recursed.
            for (Node* p = n;;) {
                element(p->left, level + 1);
                Node* r = p->right;
                if (r && r->op == OpComma && r->trace == -1) {
                    p = r;
                    continue;
                }
                element(r, level + 1);
                break;
            }
            break;
        }
        case OpAssign: {
            Operand target = leafOf(opNodeLike(n));
            if (n->right && !isLeaf(n->right) && !callsRoutine(n->right) && (operatorCount(n->right) != 1 || appends(n))) {
                int line = takeEntry();
                Ins probe;
                bool numeric = numericShape(n->right, probe, level + 1);
                Ins& i = emit(numeric ? (target.kind == G ? ASSIGN_NG : ASSIGN_NL) : ASSIGN, level);
                i.line = line;
                i.node = n;
                i.dstKind = target.kind == G ? TO_G : TO_L;
                i.dst = target.at;
                if (target.kind == G) i.cell = &stack[target.at];
                i.cells = probe.cells;
                i.reach = probe.reach;
                i.indexed = probe.indexed;
                break;
            }
            Operand v = expr(n->right, level + 1);
            Ins& last = code->ins.back();
            if (v.kind == S && !failed && ((last.op >= ADD_K_K && last.op <= MOD_S_S) || last.op == NUMBERS) && last.dstKind == PUSH) {
                last.dstKind = target.kind == G ? TO_G : TO_L;
                last.dst = target.at;
            } else {
                materialize(v, level + 1);
                emit(target.kind == G ? SET_G : SET_L, level).a = target.at;
            }
            break;
        }
        case OpIf: {
            if (!n->left || n->left->op != OpIfTrue) {
                failed = true;
                break;
            }
            int test = condition(n->left->left, level + 1);
            statement(n->left->right, level + 1);
            if (n->right) {
                int over = here();
                emit(JMP, level);
                patch(test);
                // An ElseIf goes on with the same If; an Else is its block.
                bool chained = n->right->op == OpIf && n->right->trace == -1;
                statement(n->right, chained ? level : level + 1);
                patch(over);
            } else {
                patch(test);
            }
            break;
        }
        case OpWhile: {
            int top = here();
            int test = condition(n->left, level + 1);
            int outer = enterLoop(LAND_WHILE);
            statement(n->right, level + 1);
            // The test is the header's again, not the body's last line.
            int back = here();
            Ins& again = emit(JMP_LINE, level);
            again.line = n->trace;
            again.target = top;
            patch(test);
            leaveLoop(outer, back);
            break;
        }
        case OpDo: {
            // Endless: only a flag or the signal ends it.
            int top = here();
            int outer = enterLoop(LAND_DO);
            statement(n->right, level + 1);
            emit(JMP_DO, level).target = top;
            leaveLoop(outer, top);
            break;
        }
        case OpFor:
        case OpForStep: {
            // The bounds are a sequence one level down.
            bool stepped = n->op == OpForStep;
            Node* items[3];
            Node* list = n->left;
            for (int i = 0; i < 2 + stepped; i++) {
                bool last = i == 1 + stepped;
                if (!list || (!last && (list->op != OpComma || list->trace != -1))) {
                    failed = true;
                    break;
                }
                items[i] = last ? list : list->left;
                list = last ? nullptr : list->right;
            }
            if (failed) break;
            covers(level + 1);
            for (int i = 0; i < 2 + stepped; i++) {
                if (!items[i] || items[i]->op == OpComma) failed = true;
                // An element stays a reference while a later bound's call runs.
                else if (items[i]->op == OpArrayGet && i + 1 < 2 + stepped &&
                         (callsRoutine(items[i + 1]) || (i + 2 < 2 + stepped && callsRoutine(items[i + 2])))) treeValue(items[i], level + 2);
                else value(items[i], level + 2);
            }
            Operand var = leafOf(opNodeLike(n));
            int slot = code->slots++;
            int prep = here();
            Ins& p = emit(FORPREP, level);
            int outer = enterLoop(LAND_FOR);
            p.dstKind = var.kind == G ? TO_G : TO_L;
            p.dst = var.at;
            p.count = slot;
            p.b = stepped;
            int body = here();
            statement(n->right, level + 1);
            int back = here();
            Ins& x = emit(var.kind == G ? FORNEXT : FORNEXT_L, level);
            x.dstKind = var.kind == G ? TO_G : TO_L;
            if (var.kind == G) x.cell = &stack[var.at];
            x.dst = var.at;
            x.count = slot;
            x.target = body;
            int listed = (int)code->stores.size();
            x.a = code->ins[prep].a = leavesAlone(body, here() - 1, x.dstKind, x.dst);
            if (x.a) {
                code->ins[prep].storesAt = listed;
                code->ins[prep].storeCount = ((int)code->stores.size() - listed) / 2;
            } else {
                code->stores.resize(listed);
            }
            // A body of one statement computed straight from the tree runs in the back edge.
            const Ins& only = code->ins[body];
            if (here() - 1 == body + 1 && only.line >= 0 && (only.op == ASSIGN_NG || only.op == ASSIGN_NL || only.op == STORE1)) {
                int kind = only.op == ASSIGN_NG ? 0 : only.op == ASSIGN_NL ? 1 : 2;
                code->ins.back().op = (var.kind == G ? FORNEXT_AG : FORNEXT_L_AG) + kind;
            } else if (here() - 1 > body + 1 && code->ins[body].op == STMT && code->ins[body + 1].op == JZN &&
                       code->ins[body + 1].target == here() - 1) {
                // A lone If without Else (its test skips to the back edge).
                code->ins.back().op = var.kind == G ? FORNEXT_IF : FORNEXT_L_IF;
            }
            patch(prep);
            leaveLoop(outer, back);
            break;
        }
        case OpFunctionCall:
            call(n, true, level);
            break;
        case OpBuiltinCall:
            builtin(n, true, level);
            break;
        case OpForEach: {
            // Each pass puts the key at the next position in the variable; the
            // count is read again before every pass.
            int slot = code->slots++;
            int prep = here();
            Ins& p = emit(EACH_PREP, level);
            p.node = n;
            p.count = slot;
            int outer = enterLoop(LAND_FOR);
            int step = here();
            Ins& k = emit(EACH_KEY, level);
            k.node = n;
            k.count = slot;
            statement(n->right, level + 1);
            int back = here();
            emit(EACH_BACK, level).target = step;
            patch(prep);
            patch(step);
            leaveLoop(outer, back);
            break;
        }
        case OpCaseSelect: {
            // The selector, then each Case's tests in turn, entered one level
            // down as the tree walker's Select enters them; a flag raised in a
            // case drops the selector on its way out.
            value(n->left, level + 1);
            emit(SELECT_HOLD, level);
            int outer = enterLoop(LAND_SELECT);
            std::vector<int> ends;
            for (Node* c = n->right; c && c->op == OpComma; c = c->right) {
                Node* entry = c->left;
                if (!entry) continue;
                std::vector<int> holds;
                for (Node* t = entry->left; t; t = t->right) {
                    if (t->op == OpCaseCmp || t->op == OpCaseRange) value(t->left, level + 1);
                    holds.push_back(here());
                    emit(CASE_TEST, level).node = t;
                }
                int next = here();
                emit(JMP, level);
                for (int h : holds) patch(h);
                selects++;
                statement(entry->right, level + 1);
                selects--;
                ends.push_back(here());
                emit(JMP, level);
                patch(next);
            }
            for (int e : ends) patch(e);
            emit(SELECT_END, level);
            leaveLoop(outer, -1);
            break;
        }
        case OpPrint: {
            // The file's number, then each item and what follows it, entered
            // one level down as the tree walker's Print enters them.
            if (n->left) value(n->left, level + 1);
            emit(PRINT_TO, level).a = n->left != nullptr;
            if (!n->right) emit(PRINT_SEP, level).b = PRINT_NEWLINE;
            for (Node* item = n->right; item && item->op == OpPrintValue; item = item->right) {
                if (item->left) value(item->left, level + 1);
                emit(item->left ? PRINT_VALUE : PRINT_SEP, level).b = item->value.iValue;
            }
            emit(PRINT_END, level);
            break;
        }
        case OpArraySet: {
            int line = takeEntry();
            Symbol* array = n->value.symbol;
            int cells = plainEvaluation || !array || array->scope || array->symboltype == SYM_FUNCTION ||
                                (unsigned)array->stackPos >= (unsigned)STACK_CELLS
                            ? -1
                            : elementStoreCells(n);
            Ins& i = emit(cells >= 0 ? STORE1 : STORE, level);
            i.node = n;
            i.line = line;
            if (cells >= 0) {
                i.cell = &stack[array->stackPos];
                i.cells = cells;
                // As nestingRoom(cells, 3) where the tree walker enters the store.
                i.reach = level + 1 + cells + 3;
            }
            break;
        }
        case OpReturnValue: {
            if (selects > 0) {
                // Out through the Selects around it, each dropping its
                // selector, as the tree walker's Return leaves them.
                value(n->left, level + 1);
                emit(RET_OUT, level);
                break;
            }
            Operand v = expr(n->left, level + 1);
            if (v.kind == K) emit(RET_K, level).ka = v.k;
            else if (v.kind == G || v.kind == L) operands(emit(v.kind == G ? RET_G : RET_L, level), v, v);
            else if (!failed && ((code->ins.back().op >= ADD_K_K && code->ins.back().op <= MOD_S_S) || code->ins.back().op == NUMBERS) &&
                     code->ins.back().dstKind == PUSH) {
                // Stored straight into the result cell, as the push and setReturn would.
                code->ins.back().dstKind = TO_L;
                code->ins.back().dst = -1;
                emit(END, level);
            } else {
                emit(RET_S, level);
            }
            break;
        }
        }
        depth--;
    }

    // Whether the instructions from..to-1 (a loop's body) can change nothing
    // but cells other than the variable at (kind, at) and array elements.
    bool leavesAlone(int from, int to, int kind, int at) {
        for (int i = from; i < to; i++) {
            const Ins& x = code->ins[i];
            bool stores = x.dstKind != PUSH && x.dstKind == kind && x.dst == at;
            if (x.dstKind != PUSH) {
                code->stores.push_back(x.dstKind);
                code->stores.push_back(x.dst);
            }
            switch (x.op) {
            case STMT: case CHECK: case JZ: case JMP: case JMP_LINE: case JMP_DO: case PUSHK: case PUSHVAR: case POP:
            case OPTOP:
                break;
            case FORPREP: case FORNEXT: case FORNEXT_L: case FORNEXT_AG: case FORNEXT_AL: case FORNEXT_SG:
            case FORNEXT_L_AG: case FORNEXT_L_AL: case FORNEXT_L_SG: case FORNEXT_IF: case FORNEXT_L_IF:
            case NUMBERS: case JZN:
                if (stores || ((x.op == NUMBERS || x.op == JZN) && !pureTree(x.node))) return false;
                break;
            case ASSIGN: case ASSIGN_NG: case ASSIGN_NL: case STORE: case STORE1:
                if (stores || !pureTree(x.op == STORE || x.op == STORE1 ? x.node : x.node->right)) return false;
                break;
            default:
                if (x.op >= ADD_K_K && x.op <= TLE_S_S && !stores) break;
                return false;
            }
        }
        return true;
    }

    // The variable a statement node names, as an OpVar would.
    Node scratch{};
    const Node* opNodeLike(const Node* n) {
        scratch.op = OpVar;
        scratch.value.symbol = n->value.symbol;
        return &scratch;
    }

    // Jump targets made pointers.
    void finish() {
        // The code's end is its last instruction; the landings follow it.
        int end = here() - 1;
        int first = here();
        for (Ins& l : lands) code->ins.push_back(l);
        auto landingOf = [&](int land) { return land == 0 ? end : first + land - 1; };
        for (Ins& i : code->ins) {
            if (i.target >= 0) i.jump = &code->ins[i.target];
            if (i.againAt >= 0) i.again = &code->ins[i.againAt];
            i.landing = &code->ins[landingOf(i.land)];
            if (i.storeCount) i.stores = &code->stores[i.storesAt];
        }
    }
};

// A body lowered for the count of routine definitions made so far: a node
// or symbol freed since may have been allocated again at the same address.

} // namespace

bool lower(Code& code, Node* n, bool inBody, const Node* entered, int last) {
    Lowering l{&code, inBody, false, 0, {}, 0, entered};
    l.statement(n, 0);
    l.emit(last, 0);
    if (l.failed) return false;
    l.finish();
    return true;
}

} // namespace lowered
