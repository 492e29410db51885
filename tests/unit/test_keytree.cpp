// The ordered cells of dynamic arrays, against std::map (whose std::string
// keys compare bytes as unsigned, as the tree must).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "language/arrays.h"
#include "language/keytree.h"

namespace {

struct Tree {
    KeyTree* t = newKeyTree();
    ~Tree() { freeKeyTree(t); }
};

ArrayCell* insert(KeyTree* t, const std::string& k, bool* added) {
    return insertCell(t, k.c_str(), (int)k.size(), added);
}

// Every position, key and value as the map has them.
void expectSame(KeyTree* t, const std::map<std::string, int>& model) {
    ASSERT_EQ(keyTreeSize(t), (int)model.size());
    int i = 0;
    for (const auto& [k, v] : model) {
        ArrayCell* c = cellAt(t, i);
        ASSERT_EQ(std::string(c->key), k) << "position " << i;
        EXPECT_EQ(c->data.value.number, v);
        int at = -1;
        EXPECT_EQ(findCell(t, k.c_str(), (int)k.size(), &at), c);
        EXPECT_EQ(at, i);
        i++;
    }
}

TEST(KeyTree, SmallKeysInByteOrder) {
    // Case, bytes above 127, the empty key and prefixes of one another.
    std::vector<std::string> sorted = {"", "A", "AB", "Z", "a", "aB", "ab", "a\x7f", "a\x80", "a\xff", "b",
                                       "\x80", "\xc3\xa9", "\xff", "\xff\xff"};
    Tree tree;
    for (size_t i = sorted.size(); i-- > 0;) {
        bool added;
        insert(tree.t, sorted[i], &added)->data.value.number = (double)i;
        EXPECT_TRUE(added);
    }
    bool added;
    insert(tree.t, "a", &added);
    EXPECT_FALSE(added);
    std::map<std::string, int> model;
    for (size_t i = 0; i < sorted.size(); i++) model[sorted[i]] = (int)i;
    expectSame(tree.t, model);
    EXPECT_EQ(findCell(tree.t, "a\xfe", 2, nullptr), nullptr);
    EXPECT_EQ(findCell(tree.t, "B", 1, nullptr), nullptr);
}

TEST(KeyTree, RandomInsertionsAndErasuresFollowTheMap) {
    // Keys that tell apart in their first bytes, keys sharing long prefixes
    // (past what a node keeps of them), and bytes above 127.
    std::mt19937 random(7);
    std::vector<std::string> universe;
    for (int i = 0; i < 12000; i++) universe.push_back(std::to_string(i * 7919 % 100003));
    for (int i = 0; i < 6000; i++) universe.push_back(std::string(40, 'p') + std::to_string(i) + "\xe9");
    for (int i = 0; i < 6000; i++) {
        std::string k = "key" + std::to_string(i);
        universe.push_back(k);
        for (char& c : k) c = (char)toupper((unsigned char)c);
        universe.push_back(k);
    }
    for (int i = 0; i < 256; i++) universe.push_back(std::string(1, (char)i ? (char)i : 'x') + "\xff");
    universe.push_back("");
    std::shuffle(universe.begin(), universe.end(), random);

    Tree tree;
    std::map<std::string, int> model;
    auto put = [&](const std::string& k, int v) {
        bool added;
        insert(tree.t, k, &added)->data.value.number = v;
        EXPECT_EQ(added, model.count(k) == 0) << k;
        model[k] = v;
    };
    auto erase = [&](const std::string& k) {
        EXPECT_EQ(eraseCell(tree.t, k.c_str(), (int)k.size()), model.erase(k) == 1) << k;
    };

    for (size_t i = 0; i < universe.size(); i++) put(universe[i], (int)i);
    expectSame(tree.t, model);
    // Rewriting keeps the cells where they are.
    for (size_t i = 0; i < universe.size(); i += 3) put(universe[i], -(int)i);
    expectSame(tree.t, model);
    // Erase most (nodes merge and even out), some twice, then mix both.
    for (size_t i = 0; i < universe.size(); i++)
        if (random() % 10) erase(universe[i]);
    erase(universe[0]);
    expectSame(tree.t, model);
    for (int round = 0; round < 40000; round++) {
        const std::string& k = universe[random() % universe.size()];
        if (random() % 2) put(k, round);
        else erase(k);
    }
    expectSame(tree.t, model);
    for (const std::string& k : universe) erase(k);
    expectSame(tree.t, model);
    put("again", 1);
    expectSame(tree.t, model);
}

TEST(KeyTree, PositionsAfterEachChangeOfAWalk) {
    // A walk by position that inserts and erases as it goes sees the order
    // of that moment at every step (the leaf it remembers is forgotten).
    Tree tree;
    std::map<std::string, int> model;
    bool added;
    for (int i = 0; i < 2000; i++) {
        std::string k = "w" + std::to_string(i);
        insert(tree.t, k, &added)->data.value.number = i;
        model[k] = i;
    }
    for (int i = 0; i < keyTreeSize(tree.t); i++) {
        std::string at = cellAt(tree.t, i)->key;
        auto expected = model.begin();
        std::advance(expected, i);
        ASSERT_EQ(at, expected->first);
        if (i % 3 == 0) {
            std::string k = at + "x";
            insert(tree.t, k, &added)->data.value.number = -i;
            model[k] = -i;
        } else if (i % 3 == 1) {
            eraseCell(tree.t, at.c_str(), (int)at.size());
            model.erase(at);
        }
    }
    expectSame(tree.t, model);
}

} // namespace
