// The nodes of the ordered map: fixed-size leaves of up to 11 entries and
// internal nodes that add 12 child pointers, each child linked back to its
// parent and edge index. The operations here keep those links and the
// occupancy rules; what a key means is the map's business.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.hpp"
#include "alloc/src/raw_vec/mod.hpp"
#include "core/src/panic/location.hpp"

namespace zelk::alloc::collections::btree::node {

using core::alloc::Layout;
using ::zelk::alloc::alloc::Global;

inline constexpr usize B = 6;
inline constexpr usize CAPACITY = 2 * B - 1;
// Every node but the root holds at least this many keys once rebalanced.
inline constexpr usize MIN_LEN = B - 1;

// The invariant guards; unreachable through the map's interface.
[[noreturn]] ZELK_EXPORT ZELK_COLD void invariant_failed(
    Str message, const core::panic::Location& loc = SourceLocation::current());

template <class K, class V>
struct InternalNode;

template <class K, class V>
struct LeafNode {
    InternalNode<K, V>* parent;
    u16 parent_edge;  // meaningful only under a parent
    u16 key_count;
    // Slots at and beyond `key_count` hold no value.
    alignas(K) unsigned char key_bytes[CAPACITY * sizeof(K)];
    alignas(V) unsigned char value_bytes[CAPACITY * sizeof(V)];

    usize len() const { return key_count; }
    K* keys() { return ::std::launder(reinterpret_cast<K*>(key_bytes)); }
    V* values() { return ::std::launder(reinterpret_cast<V*>(value_bytes)); }
    K& key(usize i) { return keys()[i]; }
    V& value(usize i) { return values()[i]; }
};

template <class K, class V>
struct InternalNode {
    LeafNode<K, V> data;  // first, so that a node pointer converts to its leaf part
    LeafNode<K, V>* children[CAPACITY + 1];
};

template <class K, class V>
InternalNode<K, V>* as_internal(LeafNode<K, V>* n) {
    return reinterpret_cast<InternalNode<K, V>*>(n);
}

// Asks for the cache lines of [at + from, at + to). Always inlined: GCC
// otherwise takes a function that only prefetches for one without effects
// and drops the calls.
[[gnu::always_inline]] inline void prefetch_range(const void* at, usize from, usize to) {
    auto a = reinterpret_cast<::std::uintptr_t>(at);
    for (usize off = from; off < to; off += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(a + off));
    __builtin_prefetch(reinterpret_cast<const void*>(a + to - 1));
}

// Asks for every cache line of a leaf's entries.
template <class K, class V>
[[gnu::always_inline]] inline void prefetch_leaf(const LeafNode<K, V>* n) {
    prefetch_range(n, 0, sizeof(LeafNode<K, V>));
}

// Asks for the cache lines of a node that a search reads (its keys, and its
// child pointers or, in a leaf, the values) at once, rather than one miss
// after another as the key count, the keys and the chosen child come in.
template <class K, class V>
[[gnu::always_inline]] inline void prefetch_node(const LeafNode<K, V>* n, bool internal) {
    using Leaf = LeafNode<K, V>;
    using Internal = InternalNode<K, V>;
    if (!internal) {
        prefetch_leaf(n);
        return;
    }
    prefetch_range(n, 64, offsetof(Leaf, key_bytes) + CAPACITY * sizeof(K));
    prefetch_range(n, offsetof(Internal, children), sizeof(Internal));
}

// Moves `n` values from `src` to the dead slots at `dst`; the ranges may overlap.
template <class T>
void move_slots(T* dst, T* src, usize n) {
    if (n == 0 || dst == src) return;
    if constexpr (raw_vec::IS_TRIVIALLY_RELOCATABLE<T>) {
        __builtin_memmove(static_cast<void*>(dst), static_cast<void*>(src), n * sizeof(T));
    } else if (dst < src) {
        for (usize i = 0; i < n; ++i) {
            ::new (static_cast<void*>(dst + i)) T(::std::move(src[i]));
            src[i].~T();
        }
    } else {
        for (usize i = n; i-- > 0;) {
            ::new (static_cast<void*>(dst + i)) T(::std::move(src[i]));
            src[i].~T();
        }
    }
}

// Moves one value out of a slot into a dead slot.
template <class T>
void move_one(T* dst, T* src) {
    ::new (static_cast<void*>(dst)) T(::std::move(*src));
    src->~T();
}

// Storage for one value in transit between nodes.
template <class T>
union Slot {
    T value;
    Slot() {}
    ~Slot() {}
};

template <class K, class V>
struct Ops {
    using Leaf = LeafNode<K, V>;
    using Internal = InternalNode<K, V>;

    static Leaf* new_leaf() {
        auto r = Global::allocate(Layout::new_<Leaf>());
        if (r.is_err()) [[unlikely]]
            ::zelk::alloc::alloc::handle_alloc_error(Layout::new_<Leaf>());
        Leaf* n = reinterpret_cast<Leaf*>(r.value());
        n->parent = nullptr;
        n->parent_edge = 0;
        n->key_count = 0;
        return n;
    }
    static Internal* new_internal() {
        auto r = Global::allocate(Layout::new_<Internal>());
        if (r.is_err()) [[unlikely]]
            ::zelk::alloc::alloc::handle_alloc_error(Layout::new_<Internal>());
        Internal* n = reinterpret_cast<Internal*>(r.value());
        n->data.parent = nullptr;
        n->data.parent_edge = 0;
        n->data.key_count = 0;
        return n;
    }
    // Leaves and internal nodes are freed with the size of their kind.
    static void free_node(Leaf* n, usize height) {
        if (height == 0)
            Global::deallocate(reinterpret_cast<u8*>(n), Layout::new_<Leaf>());
        else
            Global::deallocate(reinterpret_cast<u8*>(n), Layout::new_<Internal>());
    }

    static void link(Internal* parent, usize from, usize to) {
        for (usize i = from; i < to; ++i) {
            Leaf* c = parent->children[i];
            c->parent = parent;
            c->parent_edge = static_cast<u16>(i);
        }
    }

    static Leaf* first_leaf(Leaf* n, usize height) {
        for (; height > 0; --height) n = as_internal(n)->children[0];
        return n;
    }
    static Leaf* last_leaf(Leaf* n, usize height) {
        for (; height > 0; --height) n = as_internal(n)->children[n->len()];
        return n;
    }

    // Stores (k, v) at `i` of a node with room, shifting the later entries
    // (and, in an internal node, the edges after `i`) one place right; `edge`
    // becomes the edge right of the new key.
    static void insert_fit(Leaf* n, usize i, K* k, V* v, Leaf* edge) {
        usize len = n->len();
        move_slots(n->keys() + i + 1, n->keys() + i, len - i);
        move_slots(n->values() + i + 1, n->values() + i, len - i);
        move_one(n->keys() + i, k);
        move_one(n->values() + i, v);
        n->key_count = static_cast<u16>(len + 1);
        if (edge != nullptr) {
            Internal* in = as_internal(n);
            for (usize e = len + 1; e > i + 1; --e) in->children[e] = in->children[e - 1];
            in->children[i + 1] = edge;
            link(in, i + 1, len + 2);
        }
    }

    // Where a full node splits for an insertion at edge `i`: the key lifted
    // out, whether the new entry goes left, and its index in that half.
    struct SplitPoint {
        usize middle;
        bool left;
        usize index;
    };
    static SplitPoint splitpoint(usize i) {
        if (i <= 4) return {4, true, i};
        if (i == 5) return {5, true, 5};
        if (i == 6) return {5, false, 0};
        return {6, false, i - 7};
    }

    // Moves keys m + 1 ... of `n` (and edges m + 1 ... of an internal node)
    // into the empty node `right`, and key m out into `k`, `v`.
    static void split(Leaf* n, usize m, Leaf* right, bool internal, K* k, V* v) {
        usize len = n->len();
        usize right_len = len - m - 1;
        move_slots(right->keys(), n->keys() + m + 1, right_len);
        move_slots(right->values(), n->values() + m + 1, right_len);
        move_one(k, n->keys() + m);
        move_one(v, n->values() + m);
        n->key_count = static_cast<u16>(m);
        right->key_count = static_cast<u16>(right_len);
        if (internal) {
            Internal* ri = as_internal(right);
            for (usize e = 0; e <= right_len; ++e)
                ri->children[e] = as_internal(n)->children[m + 1 + e];
            link(ri, 0, right_len + 1);
        }
    }

    struct Position {
        Leaf* node;
        usize index;
    };

    // The leaf edge just after entry `i` of node `n` of height `h`: the next
    // slot of a leaf, else the first leaf edge of the subtree to its right.
    // Entering a leaf from its parent, the walk asks for the leaf after it.
    static Position edge_after_kv(Leaf* n, usize i, usize h) {
        if (h == 0) return {n, i + 1};
        Internal* in = as_internal(n);
        if (h == 1 && i + 2 <= n->len()) prefetch_leaf(in->children[i + 2]);
        return {first_leaf(in->children[i + 1], h - 1), 0};
    }

    // Inserts (k, v) at edge `i` of leaf `leaf`, splitting full nodes up to
    // the root; returns where the entry landed (entries of leaves do not move
    // once the splits above them are done). `root` and `height` are the map's.
    static Position insert_recursing(Leaf* leaf, usize i, K* k, V* v, Leaf** root, usize* height) {
        if (leaf->len() < CAPACITY) {
            insert_fit(leaf, i, k, v, nullptr);
            return {leaf, i};
        }
        SplitPoint sp = splitpoint(i);
        Slot<K> mk;
        Slot<V> mv;
        Leaf* right = new_leaf();
        split(leaf, sp.middle, right, false, &mk.value, &mv.value);
        Leaf* into = sp.left ? leaf : right;
        insert_fit(into, sp.index, k, v, nullptr);
        Position landed{into, sp.index};

        Leaf* left = leaf;
        usize h = 0;
        for (;;) {
            Internal* parent = left->parent;
            if (parent == nullptr) {
                Internal* r = new_internal();
                r->children[0] = left;
                move_one(r->data.keys(), &mk.value);
                move_one(r->data.values(), &mv.value);
                r->data.key_count = 1;
                r->children[1] = right;
                link(r, 0, 2);
                *root = &r->data;
                *height += 1;
                return landed;
            }
            usize at = left->parent_edge;
            Leaf* p = &parent->data;
            ++h;
            if (p->len() < CAPACITY) {
                insert_fit(p, at, &mk.value, &mv.value, right);
                return landed;
            }
            SplitPoint psp = splitpoint(at);
            Slot<K> k2;
            Slot<V> v2;
            Leaf* pright = &new_internal()->data;
            split(p, psp.middle, pright, true, &k2.value, &v2.value);
            insert_fit(psp.left ? p : pright, psp.index, &mk.value, &mv.value, right);
            move_one(&mk.value, &k2.value);
            move_one(&mv.value, &v2.value);
            left = p;
            right = pright;
        }
    }

    // Merges child `k + 1` of `parent` into child `k`, with the parent's key
    // `k` between them; frees the right child. `child_height` is the
    // children's height.
    static void merge(Internal* parent, usize k, usize child_height) {
        Leaf* p = &parent->data;
        Leaf* left = parent->children[k];
        Leaf* right = parent->children[k + 1];
        usize left_len = left->len();
        usize right_len = right->len();
        usize new_left_len = left_len + 1 + right_len;
        if (new_left_len > CAPACITY) [[unlikely]]
            invariant_failed("assertion failed: new_left_len <= CAPACITY");
        usize plen = p->len();
        move_one(left->keys() + left_len, p->keys() + k);
        move_one(left->values() + left_len, p->values() + k);
        move_slots(p->keys() + k, p->keys() + k + 1, plen - k - 1);
        move_slots(p->values() + k, p->values() + k + 1, plen - k - 1);
        move_slots(left->keys() + left_len + 1, right->keys(), right_len);
        move_slots(left->values() + left_len + 1, right->values(), right_len);
        for (usize e = k + 1; e < plen; ++e) parent->children[e] = parent->children[e + 1];
        link(parent, k + 1, plen);
        p->key_count = static_cast<u16>(plen - 1);
        left->key_count = static_cast<u16>(new_left_len);
        if (child_height > 0) {
            Internal* li = as_internal(left);
            Internal* ri = as_internal(right);
            for (usize e = 0; e <= right_len; ++e) li->children[left_len + 1 + e] = ri->children[e];
            link(li, left_len + 1, new_left_len + 1);
        }
        free_node(right, child_height);
    }

    // Moves `count` entries from child `k` into child `k + 1` through the
    // parent's key `k`.
    static void bulk_steal_left(Internal* parent, usize k, usize count, usize child_height) {
        Leaf* p = &parent->data;
        Leaf* left = parent->children[k];
        Leaf* right = parent->children[k + 1];
        usize old_left_len = left->len();
        usize old_right_len = right->len();
        if (old_right_len + count > CAPACITY) [[unlikely]]
            invariant_failed("assertion failed: old_right_len + count <= CAPACITY");
        if (old_left_len < count) [[unlikely]]
            invariant_failed("assertion failed: old_left_len >= count");
        usize new_left_len = old_left_len - count;
        usize new_right_len = old_right_len + count;
        move_slots(right->keys() + count, right->keys(), old_right_len);
        move_slots(right->values() + count, right->values(), old_right_len);
        move_slots(right->keys(), left->keys() + new_left_len + 1, count - 1);
        move_slots(right->values(), left->values() + new_left_len + 1, count - 1);
        move_one(right->keys() + count - 1, p->keys() + k);
        move_one(right->values() + count - 1, p->values() + k);
        move_one(p->keys() + k, left->keys() + new_left_len);
        move_one(p->values() + k, left->values() + new_left_len);
        left->key_count = static_cast<u16>(new_left_len);
        right->key_count = static_cast<u16>(new_right_len);
        if (child_height > 0) {
            Internal* li = as_internal(left);
            Internal* ri = as_internal(right);
            for (usize e = old_right_len + 1; e-- > 0;) ri->children[e + count] = ri->children[e];
            for (usize e = 0; e < count; ++e) ri->children[e] = li->children[new_left_len + 1 + e];
            link(ri, 0, new_right_len + 1);
        }
    }

    // The mirror image: `count` entries from child `k + 1` into child `k`.
    static void bulk_steal_right(Internal* parent, usize k, usize count, usize child_height) {
        Leaf* p = &parent->data;
        Leaf* left = parent->children[k];
        Leaf* right = parent->children[k + 1];
        usize old_left_len = left->len();
        usize old_right_len = right->len();
        if (old_left_len + count > CAPACITY) [[unlikely]]
            invariant_failed("assertion failed: old_left_len + count <= CAPACITY");
        if (old_right_len < count) [[unlikely]]
            invariant_failed("assertion failed: old_right_len >= count");
        usize new_left_len = old_left_len + count;
        usize new_right_len = old_right_len - count;
        move_one(left->keys() + old_left_len, p->keys() + k);
        move_one(left->values() + old_left_len, p->values() + k);
        move_slots(left->keys() + old_left_len + 1, right->keys(), count - 1);
        move_slots(left->values() + old_left_len + 1, right->values(), count - 1);
        move_one(p->keys() + k, right->keys() + count - 1);
        move_one(p->values() + k, right->values() + count - 1);
        move_slots(right->keys(), right->keys() + count, new_right_len);
        move_slots(right->values(), right->values() + count, new_right_len);
        left->key_count = static_cast<u16>(new_left_len);
        right->key_count = static_cast<u16>(new_right_len);
        if (child_height > 0) {
            Internal* li = as_internal(left);
            Internal* ri = as_internal(right);
            for (usize e = 0; e < count; ++e) li->children[old_left_len + 1 + e] = ri->children[e];
            link(li, old_left_len + 1, new_left_len + 1);
            for (usize e = 0; e <= new_right_len; ++e) ri->children[e] = ri->children[e + count];
            link(ri, 0, new_right_len + 1);
        }
    }

    // Rebalances the underfull non-root node `n` of height `h` with a sibling:
    // the left one when there is one. Returns the parent when a merge took
    // one of its keys, null otherwise. `tracked` is a position in `n` that
    // follows the entries it names.
    static Internal* rebalance(Leaf* n, usize h, Position* tracked) {
        Internal* parent = n->parent;
        usize edge = n->parent_edge;
        if (parent->data.len() == 0) [[unlikely]]
            invariant_failed("internal error: entered unreachable code: empty internal node");
        if (edge > 0) {
            Leaf* left = parent->children[edge - 1];
            usize left_len = left->len();
            if (left_len + 1 + n->len() <= CAPACITY) {
                if (tracked != nullptr) *tracked = {left, left_len + 1 + tracked->index};
                merge(parent, edge - 1, h);
                return parent;
            }
            usize count = MIN_LEN - n->len();
            bulk_steal_left(parent, edge - 1, count, h);
            if (tracked != nullptr) tracked->index += count;
            return nullptr;
        }
        Leaf* right = parent->children[1];
        if (n->len() + 1 + right->len() <= CAPACITY) {
            merge(parent, 0, h);
            return parent;
        }
        bulk_steal_right(parent, 0, MIN_LEN - n->len(), h);
        return nullptr;
    }

    // Removes entry `i` of leaf `leaf` into `k`, `v` and restores the
    // occupancy rules up to the root, popping an emptied internal root.
    // Returns the leaf edge where the entry was, as it stands afterwards.
    static Position remove_leaf_kv(Leaf* leaf, usize i, K* k, V* v, Leaf** root, usize* height) {
        usize len = leaf->len();
        move_one(k, leaf->keys() + i);
        move_one(v, leaf->values() + i);
        move_slots(leaf->keys() + i, leaf->keys() + i + 1, len - i - 1);
        move_slots(leaf->values() + i, leaf->values() + i + 1, len - i - 1);
        leaf->key_count = static_cast<u16>(len - 1);
        Position pos{leaf, i};
        if (leaf->len() >= MIN_LEN || leaf->parent == nullptr) return pos;
        Internal* up = rebalance(leaf, 0, &pos);
        usize h = 1;
        while (up != nullptr) {
            Leaf* n = &up->data;
            if (n->len() >= MIN_LEN) break;
            if (n->parent == nullptr) {
                if (n->len() == 0) pop_internal_level(root, height);
                break;
            }
            up = rebalance(n, h, nullptr);
            ++h;
        }
        return pos;
    }

    // The emptied internal root's only child becomes the root.
    static void pop_internal_level(Leaf** root, usize* height) {
        if (*height == 0) [[unlikely]]
            invariant_failed("assertion failed: self.height > 0");
        Leaf* old = *root;
        Leaf* child = as_internal(old)->children[0];
        child->parent = nullptr;
        *root = child;
        *height -= 1;
        free_node(old, 1);
    }

    // Removes the entry at (n, i) of height h into `k`, `v`: an internal
    // entry is replaced by its in-order predecessor.
    static void remove_kv(Leaf* n, usize h, usize i, K* k, V* v, Leaf** root, usize* height) {
        if (h == 0) {
            remove_leaf_kv(n, i, k, v, root, height);
            return;
        }
        Leaf* leaf = last_leaf(as_internal(n)->children[i], h - 1);
        Slot<K> pk;
        Slot<V> pv;
        Position pos = remove_leaf_kv(leaf, leaf->len() - 1, &pk.value, &pv.value, root, height);
        Leaf* at = pos.node;
        usize idx = pos.index;
        while (idx >= at->len()) {
            idx = at->parent_edge;
            at = &at->parent->data;
        }
        move_one(k, at->keys() + idx);
        move_one(v, at->values() + idx);
        move_one(at->keys() + idx, &pk.value);
        move_one(at->values() + idx, &pv.value);
    }
};

}  // namespace zelk::alloc::collections::btree::node
