#include "language/keytree.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "language/arrays.h"
#include "runtime/diagnostics.h"

namespace {

constexpr int CAP = 64;            // entries of a full node
constexpr int MIN_FILL = CAP / 4;  // a node under this is merged or refilled
constexpr int PREFIX_MAX = 24;

struct Node {
    int count;
    int p; // bytes that every key of the node begins with
    bool leaf;
    char prefix[PREFIX_MAX];
    // The 8 bytes of each key after the prefix, big-endian, 0 past its end:
    // most comparisons end here, without reaching the key itself.
    uint64_t head[CAP + 1];
};

struct Leaf : Node {
    ArrayCell* cell[CAP + 1];
};

// Child i holds the keys from sep[i] (for i >= 1) to before sep[i + 1]; size
// counts the cells under it.
struct Inner : Node {
    Node* child[CAP + 1];
    char* sep[CAP + 1];
    int size[CAP + 1];
};

// What a search reads of a node: the header, the heads and the cells or
// children. The steps of a bisection depend on each other, and so does each
// level on the one above; asking for all of a node at once, as soon as its
// address is known, lets those fetches from memory overlap.
// (Leaf's cells and Inner's children follow the heads alike.)
constexpr size_t SEARCHED_BYTES = sizeof(Node) + sizeof(void*) * (CAP + 1);

inline void prefetchNode(const Node* n) {
    for (size_t i = 0; i < SEARCHED_BYTES; i += 64) __builtin_prefetch((const char*)n + i);
}

// The blocks of one tree (cells, keys, nodes), carved from chunks that grow
// with it and released with it. Chunks from 2 MiB up ask for huge pages: a
// large tree is reached at random places, and with small pages nearly every
// step would miss the address translation as well.
constexpr size_t GRAIN = 16;
constexpr size_t SMALL_CLASSES = (sizeof(ArrayCell) + MAX_KEY_LENGTH + 1 + GRAIN - 1) / GRAIN;
constexpr size_t LEAF_CLASS = SMALL_CLASSES, INNER_CLASS = SMALL_CLASSES + 1, CLASSES = SMALL_CLASSES + 2;
constexpr size_t FIRST_CHUNK = 4096, HUGE_CHUNK = 2u << 20;

struct Pool {
    void* free[CLASSES];
    char* next;
    char* end;
    void* chunks; // each chunk's first word links the one before
    size_t chunkSize;
};

inline size_t classOf(size_t bytes) { return (bytes + GRAIN - 1) / GRAIN - 1; }

inline size_t bytesOf(size_t c) {
    if (c == LEAF_CLASS) return (sizeof(Leaf) + GRAIN - 1) / GRAIN * GRAIN;
    if (c == INNER_CLASS) return (sizeof(Inner) + GRAIN - 1) / GRAIN * GRAIN;
    return (c + 1) * GRAIN;
}

void* take(Pool* pool, size_t c) {
    if (void* b = pool->free[c]) {
        pool->free[c] = *(void**)b;
        return b;
    }
    size_t bytes = bytesOf(c);
    // Measured as room left: a pool not yet given a chunk holds null pointers.
    if ((size_t)(pool->end - pool->next) < bytes) {
        size_t size = pool->chunkSize;
        void* chunk = nullptr;
        if (size >= HUGE_CHUNK) {
            chunk = aligned_alloc(HUGE_CHUNK, size);
            if (chunk) madvise(chunk, size, MADV_HUGEPAGE);
        }
        if (!chunk) chunk = eMalloc(size);
        *(void**)chunk = pool->chunks;
        pool->chunks = chunk;
        pool->next = (char*)chunk + GRAIN;
        pool->end = (char*)chunk + size;
        if (pool->chunkSize < HUGE_CHUNK) pool->chunkSize *= 2;
    }
    void* b = pool->next;
    pool->next += bytes;
    return b;
}

inline void give(Pool* pool, void* b, size_t c) {
    *(void**)b = pool->free[c];
    pool->free[c] = b;
}

// A cell and its key in one block.
ArrayCell* makeCell(Pool* pool, const char* key, int length) {
    ArrayCell* c = (ArrayCell*)take(pool, classOf(sizeof(ArrayCell) + (size_t)length + 1));
    vacate(&c->data);
    c->key = (char*)(c + 1);
    memcpy(c->key, key, (size_t)length);
    c->key[length] = 0;
    return c;
}

void releaseCell(Pool* pool, ArrayCell* c) {
    clearVariant(&c->data);
    give(pool, c, classOf(sizeof(ArrayCell) + strlen(c->key) + 1));
}

char* copyKey(Pool* pool, const char* key) {
    size_t n = strlen(key) + 1;
    char* s = (char*)take(pool, classOf(n));
    memcpy(s, key, n);
    return s;
}

void releaseKey(Pool* pool, char* key) { give(pool, key, classOf(strlen(key) + 1)); }

Leaf* newLeaf(Pool* pool) {
    Leaf* l = (Leaf*)take(pool, LEAF_CLASS);
    l->count = 0;
    l->p = 0;
    l->leaf = true;
    return l;
}

Inner* newInner(Pool* pool) {
    Inner* in = (Inner*)take(pool, INNER_CLASS);
    in->count = 0;
    in->p = 0;
    in->leaf = false;
    in->sep[0] = nullptr;
    return in;
}

void releaseNode(Pool* pool, Node* n) { give(pool, n, n->leaf ? LEAF_CLASS : INNER_CLASS); }

// An inner node's child 0 has no separator.
inline int firstKey(const Node* n) { return n->leaf ? 0 : 1; }

inline const char* keyOf(const Node* n, int i) {
    return n->leaf ? static_cast<const Leaf*>(n)->cell[i]->key : static_cast<const Inner*>(n)->sep[i];
}

inline uint64_t headOf(const char* s) {
    uint64_t h = 0;
    int i = 0;
    for (; i < 8 && s[i]; i++) h = h << 8 | (unsigned char)s[i];
    return i ? h << (8 * (8 - i)) : 0;
}

// The longest prefix of the first and last keys (so of all of them), and
// the heads after it.
void refit(Node* n) {
    int lo = firstKey(n);
    if (n->count <= lo) {
        n->p = 0;
        return;
    }
    const char* a = keyOf(n, lo);
    const char* b = keyOf(n, n->count - 1);
    int p = 0;
    while (p < PREFIX_MAX && a[p] && a[p] == b[p]) p++;
    n->p = p;
    memcpy(n->prefix, a, (size_t)p);
    for (int i = lo; i < n->count; i++) n->head[i] = headOf(keyOf(n, i) + p);
}

// Refit only when the prefix has grown (after keys left the node).
void tighten(Node* n) {
    int lo = firstKey(n);
    if (n->count <= lo) return;
    const char* a = keyOf(n, lo);
    const char* b = keyOf(n, n->count - 1);
    int p = n->p;
    if (p < PREFIX_MAX && a[p] && a[p] == b[p]) refit(n);
}

// Key i has just been stored (the arrays already moved): its head, or a
// shorter prefix for all when it does not share the node's.
void placed(Node* n, int i) {
    const char* k = keyOf(n, i);
    if (n->count - firstKey(n) == 1 || strncmp(k, n->prefix, (size_t)n->p) != 0)
        refit(n);
    else
        n->head[i] = headOf(k + n->p);
}

// The first key index whose key is not below k; *equal when it is k.
int seek(const Node* n, const char* k, bool* equal) {
    *equal = false;
    int lo = firstKey(n), hi = n->count;
    if (lo >= hi) return lo;
    for (int i = 0; i < n->p; i++) {
        // A key that ends here stops at its 0, below any byte of the prefix.
        unsigned char x = (unsigned char)k[i], y = (unsigned char)n->prefix[i];
        if (x != y) return x < y ? lo : hi;
    }
    const char* rest = k + n->p;
    uint64_t h = headOf(rest);
    // Bisection without branches: which way each step goes is hard to
    // foretell, and a wrong guess costs more than the step.
    const uint64_t* base = n->head + lo;
    for (int len = hi - lo; len > 1;) {
        int half = len / 2;
        base = base[half] < h ? base + half : base;
        len -= half;
    }
    int a = (int)(base - n->head) + (*base < h);
    int b;
    if (a == hi || n->head[a] != h) return a;
    // k ends within its head: so does the key with the same head.
    if ((h & 0xff) == 0) {
        *equal = true;
        return a;
    }
    int e = a + 1;
    b = hi;
    while (e < b) {
        int m = (e + b) >> 1;
        if (n->head[m] <= h) e = m + 1;
        else b = m;
    }
    // Keys a to e - 1 share the head: the bytes after it decide.
    const char* tail = rest + 8;
    int skip = n->p + 8;
    b = e;
    while (a < b) {
        int m = (a + b) >> 1;
        if (strcmp(keyOf(n, m) + skip, tail) < 0) a = m + 1;
        else b = m;
    }
    *equal = a < e && strcmp(keyOf(n, a) + skip, tail) == 0;
    return a;
}

// The child of an inner node whose range holds k.
inline int childFor(const Inner* in, const char* k) {
    bool equal;
    int j = seek(in, k, &equal);
    return equal ? j : j - 1;
}

struct Grown {
    Node* right;
    char* sep;
    int rightSize;
};

void splitLeaf(Pool* pool, Leaf* l, Grown* g) {
    int h = l->count / 2;
    Leaf* r = newLeaf(pool);
    r->count = l->count - h;
    memcpy(r->cell, l->cell + h, sizeof(ArrayCell*) * (size_t)r->count);
    memcpy(r->head, l->head + h, sizeof(uint64_t) * (size_t)r->count);
    r->p = l->p;
    memcpy(r->prefix, l->prefix, (size_t)l->p);
    l->count = h;
    tighten(l);
    tighten(r);
    g->right = r;
    g->sep = copyKey(pool, r->cell[0]->key);
    g->rightSize = r->count;
}

void splitInner(Pool* pool, Inner* in, Grown* g) {
    int h = in->count / 2;
    Inner* r = newInner(pool);
    r->count = in->count - h;
    memcpy(r->child, in->child + h, sizeof(Node*) * (size_t)r->count);
    memcpy(r->size, in->size + h, sizeof(int) * (size_t)r->count);
    memcpy(r->sep + 1, in->sep + h + 1, sizeof(char*) * (size_t)(r->count - 1));
    memcpy(r->head + 1, in->head + h + 1, sizeof(uint64_t) * (size_t)(r->count - 1));
    r->p = in->p;
    memcpy(r->prefix, in->prefix, (size_t)in->p);
    g->sep = in->sep[h];
    in->count = h;
    tighten(in);
    tighten(r);
    int total = 0;
    for (int i = 0; i < r->count; i++) total += r->size[i];
    g->right = r;
    g->rightSize = total;
}

ArrayCell* insertInto(Pool* pool, Node* n, const char* k, int length, bool* added, Grown* g) {
    g->right = nullptr;
    bool equal;
    if (n->leaf) {
        Leaf* l = static_cast<Leaf*>(n);
        int j = seek(l, k, &equal);
        if (equal) return l->cell[j];
        ArrayCell* c = makeCell(pool, k, length);
        memmove(l->cell + j + 1, l->cell + j, sizeof(ArrayCell*) * (size_t)(l->count - j));
        memmove(l->head + j + 1, l->head + j, sizeof(uint64_t) * (size_t)(l->count - j));
        l->cell[j] = c;
        l->count++;
        placed(l, j);
        *added = true;
        if (l->count > CAP) splitLeaf(pool, l, g);
        return c;
    }
    Inner* in = static_cast<Inner*>(n);
    int c = childFor(in, k);
    Grown below;
    prefetchNode(in->child[c]);
    ArrayCell* cell = insertInto(pool, in->child[c], k, length, added, &below);
    if (*added) in->size[c]++;
    if (below.right) {
        int at = c + 1, move = in->count - at;
        memmove(in->sep + at + 1, in->sep + at, sizeof(char*) * (size_t)move);
        memmove(in->child + at + 1, in->child + at, sizeof(Node*) * (size_t)move);
        memmove(in->size + at + 1, in->size + at, sizeof(int) * (size_t)move);
        memmove(in->head + at + 1, in->head + at, sizeof(uint64_t) * (size_t)move);
        in->sep[at] = below.sep;
        in->child[at] = below.right;
        in->size[at] = below.rightSize;
        in->size[c] -= below.rightSize;
        in->count++;
        placed(in, at);
        if (in->count > CAP) splitInner(pool, in, g);
    }
    return cell;
}

// Children i and i + 1 become one.
void merge(Pool* pool, Inner* in, int i) {
    Node* a = in->child[i];
    Node* b = in->child[i + 1];
    if (a->leaf) {
        Leaf* la = static_cast<Leaf*>(a);
        Leaf* lb = static_cast<Leaf*>(b);
        memcpy(la->cell + la->count, lb->cell, sizeof(ArrayCell*) * (size_t)lb->count);
        la->count += lb->count;
        releaseKey(pool, in->sep[i + 1]);
    } else {
        Inner* ia = static_cast<Inner*>(a);
        Inner* ib = static_cast<Inner*>(b);
        int at = ia->count;
        ia->sep[at] = in->sep[i + 1];
        memcpy(ia->sep + at + 1, ib->sep + 1, sizeof(char*) * (size_t)(ib->count - 1));
        memcpy(ia->child + at, ib->child, sizeof(Node*) * (size_t)ib->count);
        memcpy(ia->size + at, ib->size, sizeof(int) * (size_t)ib->count);
        ia->count += ib->count;
    }
    releaseNode(pool, b);
    refit(a);
    in->size[i] += in->size[i + 1];
    int move = in->count - (i + 2);
    memmove(in->sep + i + 1, in->sep + i + 2, sizeof(char*) * (size_t)move);
    memmove(in->child + i + 1, in->child + i + 2, sizeof(Node*) * (size_t)move);
    memmove(in->size + i + 1, in->size + i + 2, sizeof(int) * (size_t)move);
    memmove(in->head + i + 1, in->head + i + 2, sizeof(uint64_t) * (size_t)move);
    in->count--;
}

// Entries move between children i and i + 1 until they hold about as many.
void even(Pool* pool, Inner* in, int i) {
    Node* a = in->child[i];
    Node* b = in->child[i + 1];
    int target = (a->count + b->count) / 2;
    if (a->leaf) {
        Leaf* la = static_cast<Leaf*>(a);
        Leaf* lb = static_cast<Leaf*>(b);
        if (la->count < target) {
            int m = target - la->count;
            memcpy(la->cell + la->count, lb->cell, sizeof(ArrayCell*) * (size_t)m);
            memmove(lb->cell, lb->cell + m, sizeof(ArrayCell*) * (size_t)(lb->count - m));
            la->count += m;
            lb->count -= m;
        } else {
            int m = la->count - target;
            memmove(lb->cell + m, lb->cell, sizeof(ArrayCell*) * (size_t)lb->count);
            memcpy(lb->cell, la->cell + la->count - m, sizeof(ArrayCell*) * (size_t)m);
            la->count -= m;
            lb->count += m;
        }
        releaseKey(pool, in->sep[i + 1]);
        in->sep[i + 1] = copyKey(pool, lb->cell[0]->key);
        in->size[i] = la->count;
        in->size[i + 1] = lb->count;
    } else {
        // The separator between them goes down and another one comes up.
        Inner* ia = static_cast<Inner*>(a);
        Inner* ib = static_cast<Inner*>(b);
        if (ia->count < target) {
            int m = target - ia->count, at = ia->count;
            ia->sep[at] = in->sep[i + 1];
            memcpy(ia->sep + at + 1, ib->sep + 1, sizeof(char*) * (size_t)(m - 1));
            memcpy(ia->child + at, ib->child, sizeof(Node*) * (size_t)m);
            memcpy(ia->size + at, ib->size, sizeof(int) * (size_t)m);
            in->sep[i + 1] = ib->sep[m];
            int rest = ib->count - m;
            memmove(ib->sep + 1, ib->sep + m + 1, sizeof(char*) * (size_t)(rest - 1));
            memmove(ib->child, ib->child + m, sizeof(Node*) * (size_t)rest);
            memmove(ib->size, ib->size + m, sizeof(int) * (size_t)rest);
            ia->count += m;
            ib->count = rest;
        } else {
            int m = ia->count - target, from = ia->count - m;
            memmove(ib->sep + m + 1, ib->sep + 1, sizeof(char*) * (size_t)(ib->count - 1));
            memmove(ib->child + m, ib->child, sizeof(Node*) * (size_t)ib->count);
            memmove(ib->size + m, ib->size, sizeof(int) * (size_t)ib->count);
            ib->sep[m] = in->sep[i + 1];
            memcpy(ib->sep + 1, ia->sep + from + 1, sizeof(char*) * (size_t)(m - 1));
            memcpy(ib->child, ia->child + from, sizeof(Node*) * (size_t)m);
            memcpy(ib->size, ia->size + from, sizeof(int) * (size_t)m);
            in->sep[i + 1] = ia->sep[from];
            ia->count = from;
            ib->count += m;
        }
        int sa = 0, sb = 0;
        for (int k = 0; k < ia->count; k++) sa += ia->size[k];
        for (int k = 0; k < ib->count; k++) sb += ib->size[k];
        in->size[i] = sa;
        in->size[i + 1] = sb;
    }
    refit(a);
    refit(b);
    placed(in, i + 1);
}

bool eraseFrom(Pool* pool, Node* n, const char* k) {
    if (n->leaf) {
        Leaf* l = static_cast<Leaf*>(n);
        bool equal;
        int j = seek(l, k, &equal);
        if (!equal) return false;
        releaseCell(pool, l->cell[j]);
        int move = l->count - j - 1;
        memmove(l->cell + j, l->cell + j + 1, sizeof(ArrayCell*) * (size_t)move);
        memmove(l->head + j, l->head + j + 1, sizeof(uint64_t) * (size_t)move);
        l->count--;
        return true;
    }
    Inner* in = static_cast<Inner*>(n);
    int c = childFor(in, k);
    prefetchNode(in->child[c]);
    if (!eraseFrom(pool, in->child[c], k)) return false;
    in->size[c]--;
    if (in->child[c]->count < MIN_FILL && in->count > 1) {
        int i = c > 0 ? c - 1 : c;
        if (in->child[i]->count + in->child[i + 1]->count <= CAP)
            merge(pool, in, i);
        else
            even(pool, in, i);
    }
    return true;
}

// The values' texts: the blocks go with their chunks.
void clearValues(Node* n) {
    if (n->leaf) {
        Leaf* l = static_cast<Leaf*>(n);
        for (int i = 0; i < l->count; i++) clearVariant(&l->cell[i]->data);
    } else {
        Inner* in = static_cast<Inner*>(n);
        for (int i = 0; i < in->count; i++) clearValues(in->child[i]);
    }
}

} // namespace

struct KeyTree {
    Pool pool;
    Node* root;
    int size;
    // The leaf last reached by position and the position of its first cell:
    // a walk in order descends once per leaf. Any insertion or erasure
    // forgets it.
    Leaf* cursor;
    int cursorStart;
};

KeyTree* newKeyTree() {
    KeyTree* t = (KeyTree*)eMalloc(sizeof(KeyTree));
    memset(&t->pool, 0, sizeof t->pool);
    t->pool.chunkSize = FIRST_CHUNK;
    t->root = newLeaf(&t->pool);
    t->size = 0;
    t->cursor = nullptr;
    t->cursorStart = 0;
    return t;
}

void freeKeyTree(KeyTree* t) {
    if (!t) return;
    clearValues(t->root);
    for (void* chunk = t->pool.chunks; chunk;) {
        void* before = *(void**)chunk;
        free(chunk);
        chunk = before;
    }
    free(t);
}

int keyTreeSize(const KeyTree* t) { return t->size; }

ArrayCell* findCell(KeyTree* t, const char* key, int, int* position) {
    Node* n = t->root;
    int before = 0;
    while (!n->leaf) {
        Inner* in = static_cast<Inner*>(n);
        int c = childFor(in, key);
        n = in->child[c];
        prefetchNode(n);
        if (position)
            for (int i = 0; i < c; i++) before += in->size[i];
    }
    bool equal;
    int j = seek(n, key, &equal);
    if (!equal) return nullptr;
    if (position) *position = before + j;
    return static_cast<Leaf*>(n)->cell[j];
}

ArrayCell* insertCell(KeyTree* t, const char* key, int length, bool* added) {
    *added = false;
    Grown g;
    ArrayCell* c = insertInto(&t->pool, t->root, key, length, added, &g);
    if (!*added) return c;
    t->size++;
    t->cursor = nullptr;
    if (g.right) {
        Inner* r = newInner(&t->pool);
        r->child[0] = t->root;
        r->size[0] = t->size - g.rightSize;
        r->child[1] = g.right;
        r->size[1] = g.rightSize;
        r->sep[1] = g.sep;
        r->count = 2;
        refit(r);
        t->root = r;
    }
    return c;
}

bool eraseCell(KeyTree* t, const char* key, int) {
    if (!eraseFrom(&t->pool, t->root, key)) return false;
    t->size--;
    t->cursor = nullptr;
    while (!t->root->leaf && t->root->count == 1) {
        Inner* old = static_cast<Inner*>(t->root);
        t->root = old->child[0];
        releaseNode(&t->pool, old);
    }
    return true;
}

ArrayCell* cellAt(KeyTree* t, int position) {
    Leaf* l = t->cursor;
    if (l && position >= t->cursorStart && position < t->cursorStart + l->count)
        return l->cell[position - t->cursorStart];
    Node* n = t->root;
    int start = 0, rest = position;
    while (!n->leaf) {
        Inner* in = static_cast<Inner*>(n);
        int c = 0;
        while (c < in->count - 1 && rest >= in->size[c]) {
            rest -= in->size[c];
            start += in->size[c];
            c++;
        }
        n = in->child[c];
    }
    t->cursor = static_cast<Leaf*>(n);
    t->cursorStart = start;
    return t->cursor->cell[rest];
}
