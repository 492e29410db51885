// Tree builders and the fixture shared by the evaluator's unit tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "language/eval.h"
#include "language/nodes.h"
#include "runtime/diagnostics.h"
#include "runtime/symbol.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"

namespace evaltest {

// Names are unique across the whole test binary: the symbol table is shared.
inline std::string unique(const char* base) {
    static int n = 0;
    return "ev" + std::to_string(++n) + "_" + base;
}

// A node owns its text and freeNode releases it, so each gets its own copy.
inline char* literal(const char* s) { return eCopyString(s); }

inline Node* num(Number v) { return floatNode(OpFloat, v, nullptr, nullptr); }
inline Node* integer(int v) { return intNode(OpInt, v, nullptr, nullptr); }
inline Node* str(const char* s) { return stringNode(OpString, literal(s), nullptr, nullptr); }
inline Node* bin(int op, Node* a, Node* b) { return opNode(op, a, b); }
inline Node* un(int op, Node* a) { return opNode(op, a, nullptr); }
inline Node* cmp(int code, Node* a, Node* b) {
    Node* n = opNode(OpCmp, a, b);
    n->value.iValue = code;
    return n;
}
inline Node* var(Symbol* s) { return symbolNode(OpVar, s, nullptr, nullptr); }
inline Node* assign(Symbol* s, Node* v) { return symbolNode(OpAssign, s, nullptr, v); }
inline Node* traced(Node* n, int line) {
    n->trace = line;
    return n;
}

// A list of values: OpComma chain whose last element stands in the last right.
inline Node* list(std::initializer_list<Node*> items) {
    Node* chain = nullptr;
    for (auto it = items.end(); it != items.begin();) {
        --it;
        chain = chain ? opNode(OpComma, *it, chain) : (items.size() == 1 ? opNode(OpComma, *it, nullptr) : *it);
    }
    return chain;
}
inline Node* seq(std::initializer_list<Node*> items) { return list(items); }

// A block of statements (or a case list) as the grammar chains it: ends in null.
inline Node* block(std::initializer_list<Node*> items) {
    Node* chain = nullptr;
    for (auto it = items.end(); it != items.begin();) {
        --it;
        chain = opNode(OpComma, *it, chain);
    }
    return chain;
}

// An index list: the last index first, then the count.
inline Node* indexes(std::initializer_list<Node*> items) {
    Node* chain = nullptr;
    for (auto it = items.end(); it != items.begin();) {
        --it;
        chain = chain ? opNode(OpComma, chain, *it) : opNode(OpComma, *it, nullptr);
    }
    return opNode(OpComma, chain, integer((int)items.size()));
}

// Bounds of a Dim: per dimension upper then lower, last dimension first, then the count.
inline Node* bounds(std::initializer_list<std::pair<int, int>> dims) {
    Node* chain = nullptr;
    for (const auto& d : dims) {
        Node* pair = opNode(OpComma, integer(d.second), integer(d.first));
        chain = chain ? opNode(OpComma, pair, chain) : pair;
    }
    return opNode(OpComma, chain, integer((int)dims.size()));
}

// Free a chain too deep for the recursive freeNode.
inline void freeChain(Node* n) {
    while (n) {
        Node* next = n->left;
        free(n);
        n = next;
    }
}

inline std::string popText() {
    char* s = popString();
    std::string r(s);
    free(s);
    return r;
}

inline size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) n++;
    return n;
}

class Reports {
  public:
    Reports() { testing::internal::CaptureStderr(); }
    ~Reports() {
        if (!taken) testing::internal::GetCapturedStderr();
    }
    std::string text() {
        if (!taken) {
            captured = testing::internal::GetCapturedStderr();
            taken = true;
        }
        return captured;
    }

  private:
    bool taken = false;
    std::string captured;
};

class Eval : public testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        nodebug = 1;
        debug = 0;
        if (!sharedStack) sharedStack = newStack(128);
        currentScope = nullptr;
        explicitFlag = 0;
        localstart = 0;
        ASSERT_EQ(tos, 0);
    }
    void TearDown() override {
        EXPECT_EQ(tos, 0);
        while (tos > 0) dropTos();
        EXPECT_EQ(localstart, 0);
    }

    Symbol* global(const char* name) {
        Symbol* saved = currentScope;
        currentScope = nullptr;
        Symbol* s = returnVar(unique(name).c_str(), SYM_VARIABLE, 1);
        currentScope = saved;
        return s;
    }
    // Evaluate a statement and free its tree.
    void run(Node* n) {
        int before = tos;
        eval(n);
        EXPECT_EQ(tos, before);
        freeNode(n);
    }
    Number evalNumber(Node* n) {
        eval(n);
        EXPECT_EQ(tos, 1);
        freeNode(n);
        return popNumber();
    }
    std::string evalText(Node* n) {
        eval(n);
        EXPECT_EQ(tos, 1);
        freeNode(n);
        return popText();
    }
    std::string text(Symbol* s) {
        copyStackItem(varStackPos(s));
        return popText();
    }
};

} // namespace evaltest
