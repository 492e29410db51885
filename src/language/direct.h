// Numbers computed straight from the tree, without the value stack: whether a
// subtree can be, and its number, for every evaluator.
#pragma once
#include <cstdint>
#include <cstring>

#include "language/eval.h"
#include "language/nodes.h"
#include "runtime/value.h"

namespace direct {

// Whether a subtree of that many nodes, evaluated below the current one
// (the first of them up to extra levels down), stays within the nesting
// limit, so that computing it directly skips no report.
inline bool nestingRoom(int cells, int extra) { return evalDepth + cells + extra <= nestingLimit; }

// What the evaluator has worked out about a node (Node::shape): computed
// straight from the tree, evaluated in full, or a sequence with a short spine.
// A numeric subtree with an array element in it reads an index list, a
// sequence that a raised flag would cut short.
enum : uint8_t { SHAPE_NUMERIC = 1, SHAPE_OTHER = 2, SHAPE_INDEXED = 4 };
inline bool isNumeric(const Node* n) { return n->shape & SHAPE_NUMERIC; }

inline bool flagRaised() {
    static_assert(sizeof(ControlFlags) == 20);
    uint64_t a, b;
    uint32_t c;
    memcpy(&a, &controlFlags, 8);
    memcpy(&b, (const char*)&controlFlags + 8, 8);
    memcpy(&c, (const char*)&controlFlags + 16, 4);
    return (a | b | c) != 0;
}

// Subtrees larger than this are evaluated in full (which also bounds the
// C stack the shortcut uses).
constexpr int MAX_CELLS = 250;

// Set by a computing routine that met what it cannot compute.
extern bool bailed;

// Works out n's shape, cells and computing routine (once), within budget
// nodes; the cells, or more than MAX_CELLS when n is evaluated in full.
int analyse(Node* n, int budget);

inline Number number(Node* n) { return n->compute(n); }

// The number the full evaluation of n would leave on the stack, computed
// straight from the tree; false when n must be evaluated in full.
[[gnu::always_inline]] inline bool numberOf(Node* n, Number& out) {
    if (plainEvaluation) return false;
    if (!n->shape) analyse(n, MAX_CELLS + 1);
    if (!isNumeric(n) || tos + n->cells > stackMax || !nestingRoom(n->cells, 3)) return false;
    if ((n->shape & SHAPE_INDEXED) && flagRaised()) return false;
    bailed = false;
    out = number(n);
    return !bailed;
}

// A number stored into a static array element straight from the tree; false
// when the store must be evaluated in full. With last (the element the same
// statement stored into before), an element ahead is fetched meanwhile.
bool setStaticNumber(Node* node, long long* last = nullptr);

} // namespace direct
