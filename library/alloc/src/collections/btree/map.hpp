// `BTreeMap<K, V>`: an ordered map in a B-tree of fixed-size nodes (node.hpp).
// Search is a linear scan of each node; entries are kept in key order, and
// iteration in both directions and the consuming iteration that frees the
// tree as it goes follow the nodes' parent links.
#pragma once

#include <compare>
#include <concepts>
#include <new>
#include <utility>

#include "alloc/src/collections/btree/node.hpp"
#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/option.hpp"
#include "core/src/result.hpp"

namespace zelk::alloc::collections::btree::map {

// Byte strings order lexicographically by unsigned byte, a proper prefix first.
inline Slice<const u8> key_bytes(Str s) { return {s.bytes(), s.len}; }
inline Slice<const u8> key_bytes(Slice<const u8> s) { return s; }
inline Slice<const u8> key_bytes(Slice<u8> s) { return {s.ptr, s.len}; }
inline Slice<const u8> key_bytes(const Vec<u8>& v) { return v.as_slice(); }
inline Slice<const u8> key_bytes(const string::String& s) { return key_bytes(s.as_str()); }

inline ::std::weak_ordering compare_bytes(Slice<const u8> a, Slice<const u8> b) {
    usize n = a.len < b.len ? a.len : b.len;
    int c = n == 0 ? 0 : __builtin_memcmp(a.ptr, b.ptr, n);
    if (c != 0) return c < 0 ? ::std::weak_ordering::less : ::std::weak_ordering::greater;
    return a.len <=> b.len;
}

// The map's default key order: byte strings as above (any type with a
// `key_bytes` overload, found here or by argument-dependent lookup), other
// types by a total `<=>`, or by `<` both ways. Heterogeneous lookups (a `Str` against
// `String` keys) work whenever the two types compare.
struct KeyOrder {
    template <class A, class B>
    ::std::weak_ordering operator()(const A& a, const B& b) const {
        if constexpr (requires {
                          key_bytes(a);
                          key_bytes(b);
                      }) {
            return compare_bytes(key_bytes(a), key_bytes(b));
        } else if constexpr (requires {
                                 { a <=> b } -> ::std::convertible_to<::std::weak_ordering>;
                             }) {
            return a <=> b;
        } else {
            if (a < b) return ::std::weak_ordering::less;
            if (b < a) return ::std::weak_ordering::greater;
            return ::std::weak_ordering::equivalent;
        }
    }
};

// The error of an insertion that must keep the map's order and would not.
struct UnorderedKeyError {
    static constexpr Str TEXT = "key is not properly ordered relative to neighbors";
    bool operator==(const UnorderedKeyError&) const = default;
};
// One unpadded write of the text.
ZELK_EXPORT core::fmt::Result fmt_display(const UnorderedKeyError& e, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const UnorderedKeyError& e, core::fmt::Formatter& f);

// A (key, value) pair shown as a tuple by Debug.
struct DebugPair {
    core::fmt::DebugRef key, value;
};
ZELK_EXPORT core::fmt::Result fmt_debug(const DebugPair& p, core::fmt::Formatter& f);

// An entry taken out of the map.
template <class K, class V>
struct KeyValue {
    K key;
    V value;
};

// Borrowed views of an entry, for iteration and range-for.
template <class K, class V>
struct Ref {
    const K& key;
    V& value;
};

template <class K, class V, class C = KeyOrder>
class BTreeMap {
    using Ops = node::Ops<K, V>;
    using Leaf = node::LeafNode<K, V>;
    using Position = typename Ops::Position;

    struct Found {
        Leaf* node;  // null in a map without a root
        usize height;
        usize index;
        bool found;
    };

    // Drops a pair left in its slots; the value goes even when the key's drop panics.
    static void drop_kv(K* k, V* v) {
        struct ValueGuard {
            V* v;
            ~ValueGuard() noexcept(false) { v->~V(); }
        } guard{v};
        k->~K();
    }

public:
    class OccupiedEntry;
    class VacantEntry;
    class Entry;
    template <bool MUT>
    class RangeIter;
    using Iter = RangeIter<false>;
    using IterMut = RangeIter<true>;
    class IntoIter;

    BTreeMap() = default;
    explicit BTreeMap(C cmp) : cmp_(::std::move(cmp)) {}
    BTreeMap(BTreeMap&& o)
        : root_(::std::exchange(o.root_, nullptr)),
          height_(::std::exchange(o.height_, 0)),
          length_(::std::exchange(o.length_, 0)),
          cmp_(o.cmp_) {}
    BTreeMap& operator=(BTreeMap&& o) {
        if (this != &o) {
            clear();
            root_ = ::std::exchange(o.root_, nullptr);
            height_ = ::std::exchange(o.height_, 0);
            length_ = ::std::exchange(o.length_, 0);
            cmp_ = o.cmp_;
        }
        return *this;
    }
    // Clone: every entry copied, in order.
    BTreeMap(const BTreeMap& o) requires ::std::copy_constructible<K> &&
        ::std::copy_constructible<V> : cmp_(o.cmp_) {
        for (auto kv : o) append_unchecked(K(kv.key), V(kv.value));
    }
    BTreeMap& operator=(const BTreeMap& o) requires ::std::copy_constructible<K> &&
        ::std::copy_constructible<V> {
        if (this != &o) *this = BTreeMap(o);
        return *this;
    }
    // Frees every node and drops every entry; when a drop panics the rest
    // are still dropped and the nodes freed.
    ~BTreeMap() noexcept(false) { clear(); }

    usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }

    // Drops every entry, leaving the map empty (it is empty before any drop runs).
    void clear() {
        if (root_ == nullptr) return;
        IntoIter it(::std::exchange(root_, nullptr), ::std::exchange(height_, 0),
                    ::std::exchange(length_, 0));
    }

    template <class Q>
    const V* get(const Q& key) const {
        Found f = search(key);
        return f.found ? &f.node->value(f.index) : nullptr;
    }
    template <class Q>
    V* get_mut(const Q& key) {
        Found f = search(key);
        return f.found ? &f.node->value(f.index) : nullptr;
    }
    template <class Q>
    Option<Ref<K, const V>> get_key_value(const Q& key) const {
        Found f = search(key);
        if (!f.found) return None;
        return Ref<K, const V>{f.node->key(f.index), f.node->value(f.index)};
    }
    template <class Q>
    bool contains_key(const Q& key) const {
        return search(key).found;
    }

    // The previous value of an equal key, which keeps its stored key.
    Option<V> insert(K key, V value) {
        Found f = search(key);
        if (f.found) {
            V* slot = &f.node->value(f.index);
            Option<V> old(::std::move(*slot));
            slot->~V();
            ::new (static_cast<void*>(slot)) V(::std::move(value));
            return old;
        }
        insert_moved(f, key, value);
        return None;
    }

    template <class Q>
    Option<V> remove(const Q& key) {
        Found f = search(key);
        if (!f.found) return None;
        node::Slot<K> k;
        node::Slot<V> v;
        remove_found(f, &k.value, &v.value);
        Option<V> out(::std::move(v.value));
        v.value.~V();
        k.value.~K();
        return out;
    }
    template <class Q>
    Option<KeyValue<K, V>> remove_entry(const Q& key) {
        Found f = search(key);
        if (!f.found) return None;
        return take_found(f);
    }

    Entry entry(K key) {
        Found f = search(key);
        if (f.found) return Entry(OccupiedEntry(this, f.node, f.height, f.index));
        return Entry(VacantEntry(this, ::std::move(key), f.node, f.index));
    }

    // The entries with the smallest and the largest key.
    Option<Ref<K, const V>> first() const {
        if (length_ == 0) return None;
        Leaf* l = Ops::first_leaf(root_, height_);
        return Ref<K, const V>{l->key(0), l->value(0)};
    }
    Option<Ref<K, const V>> last() const {
        if (length_ == 0) return None;
        Leaf* l = Ops::last_leaf(root_, height_);
        return Ref<K, const V>{l->key(l->len() - 1), l->value(l->len() - 1)};
    }
    Option<KeyValue<K, V>> pop_first() {
        if (length_ == 0) return None;
        return take_found({Ops::first_leaf(root_, height_), 0, 0, true});
    }
    Option<KeyValue<K, V>> pop_last() {
        if (length_ == 0) return None;
        Leaf* l = Ops::last_leaf(root_, height_);
        return take_found({l, 0, l->len() - 1, true});
    }

    // Adds an entry whose key is greater than every key in the map, without
    // a search; any other key is refused (and dropped with its value).
    Result<void, UnorderedKeyError> append_in_order(K key, V value) {
        if (length_ != 0) {
            Leaf* l = Ops::last_leaf(root_, height_);
            if (cmp_(key, l->key(l->len() - 1)) <= 0) return Err(UnorderedKeyError{});
        }
        append_unchecked(::std::move(key), ::std::move(value));
        return Ok();
    }

    Iter iter() const { return Iter(root_, height_, length_); }
    IterMut iter_mut() { return IterMut(root_, height_, length_); }
    // Hands the tree to a consuming iterator; the map is left empty.
    IntoIter into_iter() && {
        return IntoIter(::std::exchange(root_, nullptr), ::std::exchange(height_, 0),
                        ::std::exchange(length_, 0));
    }

    // Range-for: `for (auto [key, value] : map)`.
    struct Cursor {
        Iter it;
        Leaf* node;  // the current entry; null at the end
        usize index;
        Ref<K, const V> operator*() const { return {node->key(index), node->value(index)}; }
        Cursor& operator++() {
            typename Iter::Kv kv = it.next_kv();
            node = kv.node;
            index = kv.index;
            return *this;
        }
        bool operator!=(const Cursor&) const { return node != nullptr; }
    };
    Cursor begin() const {
        Cursor c{iter(), nullptr, 0};
        ++c;
        return c;
    }
    Cursor end() const { return {Iter(nullptr, 0, 0), nullptr, 0}; }

    // Shared and mutable in-order iteration, from both ends.
    template <bool MUT>
    class RangeIter {
    public:
        using Item = Ref<K, ::std::conditional_t<MUT, V, const V>>;

        Option<Item> next() {
            Kv kv = next_kv();
            if (kv.node == nullptr) return None;
            return Item{kv.node->key(kv.index), kv.node->value(kv.index)};
        }
        // The next entry's node and index; a null node at the end.
        struct Kv {
            Leaf* node;
            usize index;
        };
        Kv next_kv() {
            if (length_ == 0) return {nullptr, 0};
            --length_;
            Leaf* n = front_;
            usize i = front_idx_;
            usize h = 0;
            while (i >= n->len()) {
                i = n->parent_edge;
                n = &n->parent->data;
                ++h;
            }
            Position next = Ops::edge_after_kv(n, i, h);
            front_ = next.node;
            front_idx_ = next.index;
            return {n, i};
        }
        Option<Item> next_back() {
            if (length_ == 0) return None;
            --length_;
            Leaf* n = back_;
            usize i = back_idx_;
            usize h = 0;
            while (i == 0) {
                i = n->parent_edge;
                n = &n->parent->data;
                ++h;
            }
            --i;
            if (h == 0) {
                back_ = n;
                back_idx_ = i;
            } else {
                back_ = Ops::last_leaf(node::as_internal(n)->children[i], h - 1);
                back_idx_ = back_->len();
                if (h == 1 && i >= 1) node::prefetch_leaf(node::as_internal(n)->children[i - 1]);
            }
            return Item{n->key(i), n->value(i)};
        }
        usize len() const { return length_; }

        // The remaining entries as a list of (key, value) pairs.
        friend core::fmt::Result fmt_debug(const RangeIter& it, core::fmt::Formatter& f) {
            auto list = f.debug_list();
            RangeIter copy = it;
            while (auto kv = copy.next())
                list.entry(DebugPair{core::fmt::DebugRef::of(kv->key),
                                     core::fmt::DebugRef::of(kv->value)});
            return list.finish();
        }

    private:
        friend class BTreeMap;
        RangeIter(Leaf* root, usize height, usize length) : length_(length) {
            if (length == 0) return;
            front_ = Ops::first_leaf(root, height);
            back_ = Ops::last_leaf(root, height);
            back_idx_ = back_->len();
        }
        Leaf* front_ = nullptr;
        usize front_idx_ = 0;
        Leaf* back_ = nullptr;
        usize back_idx_ = 0;
        usize length_;
    };

    // Consuming iteration in key order; each node is freed when the walk
    // leaves it for the last time, and what is left when it is dropped.
    class IntoIter {
    public:
        IntoIter(IntoIter&& o)
            : root_(::std::exchange(o.root_, nullptr)),
              height_(o.height_),
              length_(::std::exchange(o.length_, 0)),
              front_(o.front_),
              front_idx_(o.front_idx_) {}
        IntoIter(const IntoIter&) = delete;
        IntoIter& operator=(const IntoIter&) = delete;
        IntoIter& operator=(IntoIter&&) = delete;
        ~IntoIter() noexcept(false) {
            // When a drop panics, the guard drops the rest and frees the nodes.
            struct Guard {
                IntoIter* it;
                bool armed;
                ~Guard() noexcept(false) {
                    if (!armed) return;
                    while (auto kv = it->dying_next()) drop_kv(kv->key, kv->value);
                }
            };
            while (auto kv = dying_next()) {
                Guard g{this, true};
                drop_kv(kv->key, kv->value);
                g.armed = false;
            }
        }

        Option<KeyValue<K, V>> next() {
            auto h = dying_next();
            if (h.is_none()) return None;
            Option<KeyValue<K, V>> out(
                KeyValue<K, V>{::std::move(*h->key), ::std::move(*h->value)});
            h->value->~V();
            h->key->~K();
            return out;
        }
        usize len() const { return length_; }

        // The next entry, left in its slots for the caller to move out or
        // drop; the nodes behind it are already freed.
        struct Dying {
            K* key;
            V* value;
        };
        Option<Dying> dying_next() {
            if (length_ == 0) {
                deallocate_remaining();
                return None;
            }
            --length_;
            if (front_ == nullptr) {
                front_ = Ops::first_leaf(root_, height_);
                front_idx_ = 0;
            }
            Leaf* n = front_;
            usize i = front_idx_;
            usize h = 0;
            while (i >= n->len()) {
                Leaf* up = &n->parent->data;
                i = n->parent_edge;
                Ops::free_node(n, h);
                n = up;
                ++h;
            }
            Position next = Ops::edge_after_kv(n, i, h);
            front_ = next.node;
            front_idx_ = next.index;
            return Dying{&n->key(i), &n->value(i)};
        }

    private:
        friend class BTreeMap;
        IntoIter(Leaf* root, usize height, usize length)
            : root_(root), height_(height), length_(length) {}
        // Frees the nodes on the path from the front to the root.
        void deallocate_remaining() {
            if (root_ == nullptr) return;
            Leaf* n = front_ != nullptr ? front_ : Ops::first_leaf(root_, height_);
            root_ = nullptr;
            usize h = 0;
            while (n != nullptr) {
                Leaf* up = n->parent != nullptr ? &n->parent->data : nullptr;
                Ops::free_node(n, h);
                n = up;
                ++h;
            }
        }
        Leaf* root_;
        usize height_;
        usize length_;
        Leaf* front_ = nullptr;
        usize front_idx_ = 0;
    };

    class OccupiedEntry {
    public:
        const K& key() const { return node_->key(idx_); }
        V& get() const { return node_->value(idx_); }
        // The value, borrowed for as long as the map.
        V& into_mut() && { return node_->value(idx_); }
        // Replaces the value and returns the old one.
        V insert(V value) {
            V old(::std::move(node_->value(idx_)));
            node_->value(idx_) = ::std::move(value);
            return old;
        }
        KeyValue<K, V> remove_kv() && {
            return ::std::move(*map_->take_found({node_, height_, idx_, true}));
        }
        V remove() && { return ::std::move(::std::move(*this).remove_kv().value); }

    private:
        friend class BTreeMap;
        OccupiedEntry(BTreeMap* m, Leaf* n, usize h, usize i)
            : map_(m), node_(n), height_(h), idx_(i) {}
        BTreeMap* map_;
        Leaf* node_;
        usize height_;
        usize idx_;
    };

    class VacantEntry {
    public:
        const K& key() const { return *key_; }
        K into_key() && { return ::std::move(key_).unwrap(); }
        OccupiedEntry insert_entry(V value) && {
            K key = ::std::move(key_).unwrap();
            Position p = map_->insert_moved({leaf_, 0, idx_, false}, key, value);
            return OccupiedEntry(map_, p.node, 0, p.index);
        }
        V& insert(V value) && { return ::std::move(*this).insert_entry(::std::move(value)).get(); }

    private:
        friend class BTreeMap;
        VacantEntry(BTreeMap* m, K&& k, Leaf* leaf, usize i)
            : map_(m), key_(::std::move(k)), leaf_(leaf), idx_(i) {}
        BTreeMap* map_;
        Option<K> key_;
        Leaf* leaf_;  // null when the map has no root
        usize idx_;
    };

    class Entry {
    public:
        explicit Entry(OccupiedEntry o) : occupied_(::std::move(o)) {}
        explicit Entry(VacantEntry v) : vacant_(::std::move(v)) {}

        bool is_occupied() const { return occupied_.is_some(); }
        // Unchecked: for callers that tested `is_occupied()`.
        OccupiedEntry& occupied() { return *occupied_; }
        VacantEntry& vacant() { return *vacant_; }
        const K& key() const { return is_occupied() ? occupied_->key() : vacant_->key(); }

        V& or_insert(V value) && {
            if (is_occupied()) return ::std::move(*occupied_).into_mut();
            return ::std::move(*vacant_).insert(::std::move(value));
        }
        template <class F>
        V& or_insert_with(F&& make) && {
            if (is_occupied()) return ::std::move(*occupied_).into_mut();
            return ::std::move(*vacant_).insert(make());
        }

    private:
        Option<OccupiedEntry> occupied_;
        Option<VacantEntry> vacant_;
    };

    // Map form: {k: v, ...} in key order.
    friend core::fmt::Result fmt_debug(const BTreeMap& m, core::fmt::Formatter& f) {
        auto dm = f.debug_map();
        for (auto kv : m) dm.entry(kv.key, kv.value);
        return dm.finish();
    }

    // For tests of the tree's shape: the root (null when absent) and its height.
    const Leaf* root_node() const { return root_; }
    usize height() const { return height_; }

private:
    // Integer keys in their natural order take the counting scan, which
    // finds the same position as comparing key by key.
    template <class Q>
    static constexpr bool COUNTING_SEARCH =
        ::std::is_integral_v<K>&& ::std::same_as<Q, K>&& ::std::same_as<C, KeyOrder>;

    template <class Q>
    Found search(const Q& key) const {
        Leaf* n = root_;
        if (n == nullptr) return {nullptr, 0, 0, false};
        usize h = height_;
        for (;;) {
            usize len = n->len();
            usize i = 0;
            if constexpr (COUNTING_SEARCH<Q>) {
                // The first key not less than `key` is preceded by exactly
                // the keys less than it: counting them needs no branch.
                const K* keys = n->keys();
                for (usize j = 0; j < len; ++j) i += keys[j] < key;
                if (i < len && keys[i] == key) return {n, h, i, true};
            } else {
                for (; i < len; ++i) {
                    auto c = cmp_(key, n->key(i));
                    if (c == 0) return {n, h, i, true};
                    if (c < 0) break;
                }
            }
            if (h == 0) return {n, 0, i, false};
            n = node::as_internal(n)->children[i];
            --h;
            node::prefetch_node(n, h > 0);
        }
    }

    // The insertion consumes its pair (each move destroys its source), so a
    // caller's own variables go through slots and stay alive, moved from,
    // for their destructors.
    Position insert_moved(Found f, K& key, V& value) {
        node::Slot<K> k;
        node::Slot<V> v;
        ::new (static_cast<void*>(&k.value)) K(::std::move(key));
        ::new (static_cast<void*>(&v.value)) V(::std::move(value));
        return insert_at(f, &k.value, &v.value);
    }

    // Inserts at the leaf edge of a failed search.
    Position insert_at(Found f, K* key, V* value) {
        Position p;
        if (f.node == nullptr) {
            Leaf* leaf = Ops::new_leaf();
            Ops::insert_fit(leaf, 0, key, value, nullptr);
            root_ = leaf;
            height_ = 0;
            p = {leaf, 0};
        } else {
            p = Ops::insert_recursing(f.node, f.index, key, value, &root_, &height_);
        }
        ++length_;
        return p;
    }

    void append_unchecked(K key, V value) {
        if (root_ == nullptr) {
            insert_moved({nullptr, 0, 0, false}, key, value);
            return;
        }
        Leaf* l = Ops::last_leaf(root_, height_);
        insert_moved({l, 0, l->len(), false}, key, value);
    }

    // Takes the found entry out into `k`, `v` (dead slots of the caller's).
    void remove_found(Found f, K* k, V* v) {
        Ops::remove_kv(f.node, f.height, f.index, k, v, &root_, &height_);
        --length_;
        // The last entry leaves an empty leaf as the root.
    }
    Option<KeyValue<K, V>> take_found(Found f) {
        node::Slot<K> k;
        node::Slot<V> v;
        remove_found(f, &k.value, &v.value);
        Option<KeyValue<K, V>> out(KeyValue<K, V>{::std::move(k.value), ::std::move(v.value)});
        v.value.~V();
        k.value.~K();
        return out;
    }

    Leaf* root_ = nullptr;
    usize height_ = 0;
    usize length_ = 0;
    [[no_unique_address]] C cmp_;
};

}  // namespace zelk::alloc::collections::btree::map

namespace zelk {
using alloc::collections::btree::map::BTreeMap;
}  // namespace zelk
