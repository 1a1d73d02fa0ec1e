// The ordered map: node shapes after splits, merges and steals, a model test
// against std::map that checks the tree's invariants after every step, drop
// accounting, and panics in comparisons and drops.
#include "alloc/src/collections/btree/map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alloc/alloc_spy.hpp"
#include "core/format_to_string.hpp"
#include "std/sync/unwind.hpp"

namespace {

namespace zb = zelk::alloc::collections::btree;
using zb::map::BTreeMap;
using zelk::usize;

// "[k k ...]" per node, children in parentheses after their parent.
template <class Map>
std::string shape(const Map& m) {
    using Leaf = std::remove_cv_t<std::remove_pointer_t<decltype(m.root_node())>>;
    // The lambda receives itself as its first parameter because it cannot name itself. h is the
    // number of levels below n; a node is read as internal only when h > 0, as leaves carry no
    // children.
    auto rec = [](auto& self, Leaf* n, usize h) -> std::string {
        std::string s = "[";
        for (usize i = 0; i < n->len(); ++i) s += (i ? " " : "") + std::to_string(n->key(i));
        s += "]";
        if (h > 0) {
            s += "(";
            // A node with n keys has n + 1 children, hence the <=: the root "[7]" is followed by
            // two nodes.
            for (usize i = 0; i <= n->len(); ++i)
                s += self(self, zb::node::as_internal(n)->children[i], h - 1);
            s += ")";
        }
        return s;
    };
    // A map without a root node gives "none", while a map emptied by removals keeps an empty leaf
    // and gives "[]".
    if (m.root_node() == nullptr) return "none";
    return rec(rec, const_cast<Leaf*>(m.root_node()), m.height());
}

// Lets `check_invariants` read maps of int and of Counted alike. This overload must stand before
// the template, since argument-dependent lookup does not apply to int; the one for Counted can
// come later, because that lookup finds it when the template is instantiated.
inline int key_of(int v) { return v; }

// Occupancy, parent links, equal leaf depth, order and count; "" when all
// hold. Fills `entries` with the pairs in order.
template <class Map>
std::string check_invariants(const Map& m, std::vector<std::pair<int, int>>* entries = nullptr) {
    using Leaf = std::remove_cv_t<std::remove_pointer_t<decltype(m.root_node())>>;
    std::vector<std::pair<int, int>> local;
    auto& out = entries ? *entries : local;
    out.clear();
    if (m.root_node() == nullptr) return m.len() == 0 ? "" : "no root but entries";
    std::string err;
    auto rec = [&](auto& self, Leaf* n, usize h, bool root) -> void {
        if (n->len() > zb::node::CAPACITY) err += "overfull node; ";
        // The root may hold fewer than MIN_LEN entries, having no sibling to merge with or steal
        // from. As an internal node it still needs one key, since a root with a single child
        // should have been popped.
        if (!root && n->len() < zb::node::MIN_LEN) err += "underfull node; ";
        if (root && h > 0 && n->len() == 0) err += "empty internal root; ";
        // Child i is visited before entry i, so a correct tree fills `out` in ascending key order.
        // The last pass, i = len, visits the final child and adds no entry.
        for (usize i = 0; i <= n->len(); ++i) {
            if (h > 0) {
                Leaf* c = zb::node::as_internal(n)->children[i];
                // `parent` points to an internal node, whose leaf part is its `data` member, so
                // the address of that member is compared with n. `parent_edge` must be the child's
                // own index.
                if (c->parent == nullptr || &c->parent->data != n || c->parent_edge != i)
                    err += "bad parent link; ";
                self(self, c, h - 1, false);
            }
            if (i < n->len()) out.emplace_back(key_of(n->key(i)), key_of(n->value(i)));
        }
    };
    Leaf* r = const_cast<Leaf*>(m.root_node());
    if (r->parent != nullptr) err += "root with a parent; ";
    rec(rec, r, m.height(), true);
    if (out.size() != m.len()) err += "length differs from the entries; ";
    // Starting at 1 leaves an empty or one-entry list without a comparison, and the strict <
    // reports duplicate keys as well.
    for (usize i = 1; i < out.size(); ++i)
        if (!(out[i - 1].first < out[i].first)) err += "keys out of order; ";
    return err;
}

// std::map iterates in key order, so one vector comparison covers keys, values, order and count.
bool same_entries(const std::vector<std::pair<int, int>>& got, const std::map<int, int>& model) {
    return std::vector<std::pair<int, int>>(model.begin(), model.end()) == got;
}

// Keys go in as listed, which matters because the order decides where nodes split. Values are the
// negated keys, so a key paired with a wrong value shows up.
BTreeMap<int, int> from_keys(std::initializer_list<int> keys) {
    BTreeMap<int, int> m;
    for (int k : keys) m.insert(k, -k);
    return m;
}

// A leaf holds 11 keys and the twelfth insert splits it; the key numbers in the rows count from 0.
// The place of the new key decides what moves up, so that both halves keep at least 5 keys.
// Inserting 55 sends 60 up and 55 joins the left leaf, giving 6 and 5; inserting 65 also sends 60
// up but starts the right leaf, giving 5 and 6.
TEST(BTreeMap, SplitRule) {
    struct Case {
        std::vector<int> keys;
        const char* shape;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "[1 2 3 4 5 6 7 8 9 10 11]"},
        // Edge 11: split at key 6.
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "[7]([1 2 3 4 5 6][8 9 10 11 12])"},
        // Edge 0: split at key 4, the new key goes left.
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 5},
         "[50]([5 10 20 30 40][60 70 80 90 100 110])"},
        // Edge 5: split at key 5, left at 5.
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 55},
         "[60]([10 20 30 40 50 55][70 80 90 100 110])"},
        // Edge 6: split at key 5, right at 0.
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 65},
         "[60]([10 20 30 40 50][65 70 80 90 100 110])"},
        // Edge 7: split at key 6, right at 0.
        {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 75},
         "[70]([10 20 30 40 50 60][75 80 90 100 110])"},
    };
    for (const auto& c : cases) {
        BTreeMap<int, int> m;
        for (int k : c.keys) m.insert(k, k);
        EXPECT_EQ(shape(m), c.shape);
        EXPECT_EQ(check_invariants(m), "");
    }
}

// Ascending keys first split the rightmost leaf at insert 12 and then at every seventh insert, so
// 200 keys send 1 + 188 / 7 = 27 keys up. An internal node holds at most 11, so internal nodes
// split too and the height reaches 2.
TEST(BTreeMap, InternalSplitGrowsHeight) {
    BTreeMap<int, int> m;
    for (int k = 1; k <= 200; ++k) {
        m.insert(k, k);
        EXPECT_EQ(check_invariants(m), "");
    }
    EXPECT_EQ(m.height(), 2u);
    for (int k = 1; k <= 200; ++k) ASSERT_EQ(*m.get(k), k);
}

TEST(BTreeMap, RemovalMergeStealAndRootPop) {
    // Leaves of 5 and 5 after removing 1: removing 12 merges them (4 + 1 + 5 <= 11)
    // and the emptied root is popped.
    auto m = from_keys({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(m.remove(1).unwrap(), -1);
    EXPECT_EQ(shape(m), "[7]([2 3 4 5 6][8 9 10 11 12])");
    EXPECT_EQ(m.remove(12).unwrap(), -12);
    EXPECT_EQ(shape(m), "[2 3 4 5 6 7 8 9 10 11]");
    EXPECT_EQ(m.height(), 0u);

    // A left sibling of 7: one entry is stolen through the parent.
    auto s = from_keys({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 15});
    EXPECT_EQ(shape(s), "[70]([10 15 20 30 40 50 60][80 90 100 110 120])");
    // The right leaf falls from 5 keys to 4, and a merge would need 7 + 1 + 4 = 12 places, one
    // more than a node has. So 70 comes down from the parent and 60 goes up in its place.
    s.remove(120);
    EXPECT_EQ(shape(s), "[60]([10 15 20 30 40 50][70 80 90 100 110])");
    // The first child has no left sibling: it steals from the right one.
    auto r = from_keys({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 125});
    EXPECT_EQ(shape(r), "[70]([10 20 30 40 50 60][80 90 100 110 120 125 130])");
    // This removal leaves 5 keys, which is still enough. The next leaves 4, and a merge with the 7
    // on the right would again need 12 places, so 70 comes down and 80 goes up.
    r.remove(10);
    r.remove(20);
    EXPECT_EQ(shape(r), "[80]([30 40 50 60 70][90 100 110 120 125 130])");

    // An entry of an internal node is replaced by its in-order predecessor.
    auto p = from_keys({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    EXPECT_EQ(shape(p), "[7]([1 2 3 4 5 6][8 9 10 11 12 13])");
    // The predecessor 6 comes out of the left leaf, which has 6 keys and can lose one without
    // falling below the minimum.
    EXPECT_EQ(p.remove(7).unwrap(), -7);
    EXPECT_EQ(shape(p), "[6]([1 2 3 4 5][8 9 10 11 12 13])");

    // The last entry leaves an empty leaf as the root.
    auto one = from_keys({5});
    one.remove(5);
    EXPECT_EQ(shape(one), "[]");
    EXPECT_TRUE(one.is_empty());
    EXPECT_TRUE(one.first().is_none());
    EXPECT_TRUE(one.remove(5).is_none());
    one.insert(3, 3);
    EXPECT_EQ(shape(one), "[3]");
}

TEST(BTreeMap, DeepRemovalPopsRoot) {
    BTreeMap<int, int> m;
    for (int k = 0; k < 1000; ++k) m.insert(k, k);
    usize h = m.height();
    EXPECT_GE(h, 2u);
    // The smallest key is always in the leftmost leaf, so this drains the tree along its left
    // edge, where a node has no left sibling and must merge with or steal from the right one.
    for (int k = 0; k < 1000; ++k) {
        ASSERT_EQ(m.remove(k).unwrap(), k);
        if (k % 7 == 0) {
            EXPECT_EQ(check_invariants(m), "");
        }
        ASSERT_LE(m.height(), h);
    }
    EXPECT_EQ(m.height(), 0u);
    EXPECT_EQ(shape(m), "[]");
}

// Keys whose tag takes no part in the order, to see which copy is stored.
struct Tagged {
    int key;
    int tag;
    auto operator<=>(const Tagged& o) const { return key <=> o.key; }
    bool operator==(const Tagged& o) const { return key == o.key; }
};

TEST(BTreeMap, InsertExistingKeepsStoredKey) {
    BTreeMap<Tagged, std::string> m;
    EXPECT_TRUE(m.insert({1, 100}, "a").is_none());
    // Equal to the stored key in spite of its tag, so only the value is replaced: tag 100 stays
    // and "a" is handed back.
    auto old = m.insert({1, 200}, "b");
    EXPECT_EQ(old.unwrap(), "a");
    EXPECT_EQ(m.len(), 1u);
    auto kv = m.first().unwrap();
    EXPECT_EQ(kv.key.tag, 100);
    EXPECT_EQ(kv.value, "b");
}

TEST(BTreeMap, LookupsAndEnds) {
    auto m = from_keys({30, 10, 20});
    EXPECT_EQ(*m.get(20), -20);
    EXPECT_EQ(m.get(25), nullptr);
    EXPECT_TRUE(m.contains_key(10));
    EXPECT_FALSE(m.contains_key(11));
    *m.get_mut(10) = 7;
    EXPECT_EQ(*m.get(10), 7);
    EXPECT_EQ(m.first().unwrap().key, 10);
    EXPECT_EQ(m.last().unwrap().key, 30);
    auto kv = m.get_key_value(30).unwrap();
    EXPECT_EQ(kv.key, 30);
    EXPECT_EQ(kv.value, -30);
    // Takes 10, and `pop_last` then takes 30, so that 20 is the one entry left for `remove_entry`.
    EXPECT_EQ(m.pop_first().unwrap().key, 10);
    EXPECT_EQ(m.pop_last().unwrap().value, -30);
    EXPECT_EQ(m.len(), 1u);
    auto e = m.remove_entry(20).unwrap();
    EXPECT_EQ(e.key, 20);
    EXPECT_TRUE(m.pop_first().is_none());
}

TEST(BTreeMap, EntryApi) {
    BTreeMap<std::string, int> m;
    {
        auto e = m.entry("b");
        ASSERT_FALSE(e.is_occupied());
        EXPECT_EQ(e.key(), "b");
        auto occ = std::move(e.vacant()).insert_entry(2);
        EXPECT_EQ(occ.key(), "b");
        // Gives up the handle for a reference into the map, so the addition changes the stored 2
        // to 12.
        std::move(occ).into_mut() += 10;
    }
    EXPECT_EQ(*m.get(std::string("b")), 12);
    EXPECT_EQ(m.entry("a").or_insert(1), 1);
    EXPECT_EQ(m.entry("a").or_insert(5), 1);
    m.entry("c").or_insert_with([] { return 3; });
    EXPECT_EQ(m.len(), 3u);
    {
        auto e = m.entry("a");
        ASSERT_TRUE(e.is_occupied());
        EXPECT_EQ(e.occupied().insert(9), 1);
        auto kv = std::move(e.occupied()).remove_kv();
        EXPECT_EQ(kv.key, "a");
        EXPECT_EQ(kv.value, 9);
    }
    EXPECT_EQ(m.len(), 2u);
    EXPECT_FALSE(m.contains_key(std::string("a")));
    // A vacant entry that is not used drops its key and leaves the map alone.
    EXPECT_EQ(std::move(m.entry("zz").vacant()).into_key(), "zz");
    EXPECT_EQ(m.len(), 2u);

    // insert_entry into a full leaf: the handle follows the split.
    BTreeMap<int, int> n;
    // Keys 0, 2, ... 20 fill one leaf with 11 entries, so inserting 7 must split it. The handle
    // has to point into whichever half took the new entry, or `key`, `get` and `remove` would act
    // on a different one.
    for (int k = 0; k < 11; ++k) n.insert(k * 2, k);
    auto occ = std::move(n.entry(7).vacant()).insert_entry(70);
    EXPECT_EQ(occ.key(), 7);
    EXPECT_EQ(occ.get(), 70);
    EXPECT_EQ(std::move(occ).remove(), 70);
    EXPECT_EQ(check_invariants(n), "");
}

TEST(BTreeMap, IterationBothWays) {
    BTreeMap<int, int> m;
    std::vector<int> want;
    for (int k = 0; k < 300; ++k) {
        // 37 and 300 share no factor, so this yields each key from 0 to 299 exactly once, in a
        // scattered order.
        m.insert((k * 37) % 300, k);
        want.push_back(k);
    }
    std::vector<int> got;
    for (auto [k, v] : m) got.push_back(k);
    EXPECT_EQ(got, want);
    got.clear();
    auto it = m.iter();
    EXPECT_EQ(it.len(), 300u);
    while (auto kv = it.next_back()) got.push_back(kv->key);
    std::vector<int> rev(want.rbegin(), want.rend());
    EXPECT_EQ(got, rev);
    // Both ends meet without crossing.
    for (usize split = 0; split <= 300; split += 31) {
        auto i2 = m.iter();
        std::vector<int> front, back;
        for (usize j = 0; j < split; ++j) front.push_back(i2.next()->key);
        while (auto kv = i2.next_back()) back.push_back(kv->key);
        EXPECT_TRUE(i2.next().is_none());
        EXPECT_EQ(front.size() + back.size(), 300u);
        // front ends at split - 1, and back, filled from 299 downwards, ends at split: for split
        // 31 these are 30 and 31. For split 0 front is empty and there is nothing to compare.
        if (!front.empty() && !back.empty()) {
            EXPECT_EQ(front.back() + 1, back.back());
        }
    }
    auto im = m.iter_mut();
    while (auto kv = im.next()) kv->value = kv->key * 2;
    EXPECT_EQ(*m.get(150), 300);
}

TEST(BTreeMap, DebugForms) {
    namespace zf = zelk::core::fmt;
    BTreeMap<int, int> m;
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:?}">(m)), "{}");
    m.insert(2, 20);
    m.insert(1, 10);
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:?}">(m)), "{1: 10, 2: 20}");
    auto it = m.iter();
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:?}">(it)), "[(1, 10), (2, 20)]");
    // Formatting the iterator did not advance it, so this step takes (1, 10) and leaves (2, 20) to
    // print.
    it.next();
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:?}">(it)), "[(2, 20)]");
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:#?}">(m)), "{\n    1: 10,\n    2: 20,\n}");

    // Byte strings order by unsigned byte, a proper prefix first.
    BTreeMap<zelk::Str, int> s;
    s.insert("b", 3);
    s.insert("ab", 2);
    s.insert("a", 1);
    // The first byte, 0xc3, is 195 when unsigned but negative as a signed char; a signed
    // comparison would sort this key before "a".
    s.insert("\xc3\xa9", 4);
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:?}">(s)),
              "{\"a\": 1, \"ab\": 2, \"b\": 3, \"\xc3\xa9\": 4}");
}

TEST(BTreeMap, ByteStringKeysAndHeterogeneousLookup) {
    BTreeMap<zelk::String, int> m;
    m.insert(zelk::String::from("PATH"), 1);
    m.insert(zelk::String::from("HOME"), 2);
    EXPECT_EQ(*m.get(zelk::Str("PATH")), 1);
    // A proper prefix of a stored key must not match it. The map stores String keys and is
    // searched with a Str.
    EXPECT_EQ(m.get(zelk::Str("PAT")), nullptr);
    EXPECT_EQ(m.remove(zelk::Str("HOME")).unwrap(), 2);
}

TEST(BTreeMap, UnorderedKeyError) {
    namespace zf = zelk::core::fmt;
    zb::map::UnorderedKeyError e;
    EXPECT_EQ(zelk_test::format(zf::format_args<"{}">(e)),
              "key is not properly ordered relative to neighbors");
    // Unpadded: the text is written as it is.
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:>60}">(e)),
              "key is not properly ordered relative to neighbors");
    EXPECT_EQ(zelk_test::format(zf::format_args<"{:?}">(e)), "UnorderedKeyError");

    BTreeMap<int, int> m;
    for (int k = 0; k < 100; ++k) ASSERT_TRUE(m.append_in_order(k, k).is_ok());
    EXPECT_EQ(check_invariants(m), "");
    // A key must lie above the last one to be appended: after 0 to 99, both a second 99 and 5 are
    // refused, and the length and the value stored for 99 stay as they were.
    EXPECT_TRUE(m.append_in_order(99, 0).is_err());
    EXPECT_TRUE(m.append_in_order(5, 0).is_err());
    EXPECT_EQ(m.len(), 100u);
    EXPECT_EQ(*m.get(99), 99);
}

// Random operation sequences against std::map, invariants after every step.
TEST(BTreeMap, ModelAgainstStdMap) {
    // The fixed seed replays the same operations on every run, so a failing step can be reached
    // again.
    std::mt19937 rng(19);
    for (int round = 0; round < 12; ++round) {
        // A range of 40 holds the map to at most 40 entries and repeats keys often, while 4000
        // lets it grow far larger and makes many removals miss.
        int range = round % 3 == 0 ? 40 : round % 3 == 1 ? 400 : 4000;
        BTreeMap<int, int> m;
        std::map<int, int> model;
        std::vector<std::pair<int, int>> entries;
        for (int step = 0; step < 1200; ++step) {
            int k = static_cast<int>(rng() % range);
            unsigned op = rng() % 10;
            // Draws 0 to 4 insert, 5 to 8 remove and 9 pops the smallest entry; that last draw
            // does nothing while the model is empty.
            if (op < 5) {
                auto got = m.insert(k, step);
                auto it = model.find(k);
                ASSERT_EQ(got.is_some(), it != model.end());
                if (got.is_some()) {
                    ASSERT_EQ(*got, it->second);
                }
                model[k] = step;
            } else if (op < 9) {
                auto got = m.remove(k);
                auto it = model.find(k);
                ASSERT_EQ(got.is_some(), it != model.end());
                if (got.is_some()) {
                    ASSERT_EQ(*got, it->second);
                    model.erase(it);
                }
            } else if (!model.empty()) {
                auto got = m.pop_first();
                ASSERT_EQ(got->key, model.begin()->first);
                model.erase(model.begin());
            }
            ASSERT_EQ(check_invariants(m, &entries), "") << "step " << step;
            ASSERT_TRUE(same_entries(entries, model)) << "step " << step;
        }
    }
}

// Counts drops by identity; moved-from objects count nothing.
struct Counted {
    // Indexed by id, so ids must stay below the 4000 entries the fixture assigns; the tests go up
    // to 3000. A count of 0 means a leaked object and 2 a double drop.
    static inline std::vector<int> drops;
    // The id whose drop panics. -1 matches none, since `drop` returns early for negative ids.
    static inline int panic_on = -1;
    int id;
    int key;  // the order; the id of a fresh object by default
    explicit Counted(int i, int k = -1) : id(i), key(k < 0 ? i : k) {}
    Counted(Counted&& o) : id(std::exchange(o.id, -1)), key(o.key) {}
    Counted(const Counted&) = delete;
    Counted& operator=(Counted&& o) {
        // The overwritten identity is counted before the new one is taken over. If this drop
        // panics, o still has its id and is counted when it is destroyed itself.
        drop();
        id = std::exchange(o.id, -1);
        key = o.key;
        return *this;
    }
    // Destructors are noexcept by default, and a panic leaving one would end the process;
    // noexcept(false) lets it unwind into the map's code.
    ~Counted() noexcept(false) { drop(); }
    void drop() {
        if (id < 0) return;
        // The id is cleared before the possible panic, so dropping the same object again counts
        // nothing and does not panic a second time.
        int i = std::exchange(id, -1);
        ++drops[static_cast<usize>(i)];
        if (i == panic_on) unwind::raise_panic();
    }
    auto operator<=>(const Counted& o) const { return key <=> o.key; }
    bool operator==(const Counted& o) const { return key == o.key; }
    // Lookups by the plain key.
    auto operator<=>(int k) const { return key <=> k; }
    bool operator==(int k) const { return key == k; }
};
int key_of(const Counted& c) { return c.key; }
// Not relocatable by bytes: the nodes move it with its move constructor.
static_assert(!zelk::alloc::raw_vec::IS_TRIVIALLY_RELOCATABLE<Counted>);

class BTreeMapDrops : public ::testing::Test {
protected:
    void SetUp() override {
        Counted::drops.assign(4000, 0);
        Counted::panic_on = -1;
        blocks_ = spy::live_blocks;
    }
    void TearDown() override {
        Counted::panic_on = -1;
        // The maps local to a test body are destroyed before TearDown runs, so by now the count
        // must be back at the value taken in SetUp.
        EXPECT_EQ(spy::live_blocks, blocks_) << "nodes leaked or freed twice";
    }
    // Keys 0 .. n - 1 with values n .. 2n - 1, inserted in a shuffled order.
    static BTreeMap<Counted, Counted> filled(int n) {
        std::vector<int> order(static_cast<usize>(n));
        for (int i = 0; i < n; ++i) order[static_cast<usize>(i)] = i;
        // The generator is built anew with the same seed, so equal n gives an equal insertion
        // order and an equal tree.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        BTreeMap<Counted, Counted> m;
        // The value of key k has id n + k: in a map of 700, the entry of key 5 is made of ids 5
        // and 705.
        for (int k : order) m.insert(Counted(k), Counted(n + k));
        return m;
    }
    static void expect_each_dropped_once(int upto) {
        for (int i = 0; i < upto; ++i)
            ASSERT_EQ(Counted::drops[static_cast<usize>(i)], 1) << "object " << i;
    }
    long blocks_ = 0;
};

TEST_F(BTreeMapDrops, EveryKeyAndValueOnce) {
    {
        auto m = filled(700);
        // A replaced value goes, the given key goes, the stored key stays.
        Counted::drops.assign(4000, 0);
        // The new key has id 2000 but orders as 5, so it meets the stored key 5. Ids 705 and 2000
        // are dropped, while 5 and 3000 remain in the map.
        m.insert(Counted(2000, 5), Counted(3000));
        EXPECT_EQ(Counted::drops[705], 1);
        EXPECT_EQ(Counted::drops[2000], 1);
        EXPECT_EQ(Counted::drops[5], 0);
        EXPECT_EQ(Counted::drops[3000], 0);
        for (int k = 0; k < 700; k += 3) {
            ASSERT_TRUE(m.remove(k).is_some());
            ASSERT_EQ(Counted::drops[static_cast<usize>(k)], 1);
            ASSERT_EQ(Counted::drops[static_cast<usize>(700 + k)], 1);
        }
        EXPECT_EQ(check_invariants(m), "");
    }
    expect_each_dropped_once(1400);
    EXPECT_EQ(Counted::drops[2000], 1);
    EXPECT_EQ(Counted::drops[3000], 1);
}

TEST_F(BTreeMapDrops, ConsumingIterationPartlyTaken) {
    // Covers an iterator that is untouched, just begun, partly used, one short of its end and
    // exhausted. The entries not taken must be dropped by the iterator when the inner block ends.
    for (int taken : {0, 1, 150, 699, 700}) {
        Counted::drops.assign(4000, 0);
        spy::start();
        {
            auto m = filled(700);
            auto it = std::move(m).into_iter();
            // The iterator owns the nodes now; if m still held them, both would free them.
            EXPECT_TRUE(m.is_empty());
            for (int i = 0; i < taken; ++i) {
                auto kv = it.next();
                ASSERT_EQ(kv->key.id, i);
                ASSERT_EQ(kv->value.id, 700 + i);
            }
            EXPECT_EQ(it.len(), static_cast<usize>(700 - taken));
        }
        // Every node freed once, with the size of its kind.
        std::multiset<std::pair<size_t, size_t>> allocated, freed;
        for (const auto& c : spy::stop()) {
            if (c.kind == spy::Call::Alloc) allocated.insert({c.size, c.align});
            if (c.kind == spy::Call::Dealloc) freed.insert({c.old_size, c.align});
        }
        // Comparing size and alignment pairs also catches a node freed with the size of the other
        // kind, which a count of live blocks would not show.
        EXPECT_EQ(allocated, freed) << "taken " << taken;
        std::set<std::pair<size_t, size_t>> kinds(allocated.begin(), allocated.end());
        EXPECT_EQ(kinds.size(), 2u) << "leaves and internal nodes";
        expect_each_dropped_once(1400);
        EXPECT_EQ(spy::live_blocks, blocks_) << "taken " << taken;
    }
}

// A value drop that panics while the map is dropped: the other entries are
// still dropped and every node freed.
TEST_F(BTreeMapDrops, PanickingDropDuringDrop) {
    // Ids 0, 350 and 699 are the first, a middle and the last key, and 700, 1050 and 1399 are the
    // values of the same entries, so the panic strikes early, midway and late, in a key and in a
    // value.
    for (int victim : {0, 350, 699, 700, 1050, 1399}) {
        Counted::drops.assign(4000, 0);
        Counted::panic_on = victim;
        // m lives only inside the lambda, so the panic arises while its destructor runs; the
        // moved-from temporaries in `filled` have id -1 and cannot raise it.
        bool panicked = unwind::panics([] { auto m = filled(700); });
        EXPECT_TRUE(panicked);
        Counted::panic_on = -1;
        expect_each_dropped_once(1400);
        EXPECT_EQ(spy::live_blocks, blocks_) << "victim " << victim;
    }
}

// A removed value whose drop panics: the map is already whole again.
TEST_F(BTreeMapDrops, PanickingDropOfRemovedValue) {
    auto m = filled(300);
    // The id of key 42's value. The test discards the Option that `remove` returns, and the
    // value's drop panics when the entry has already left the map.
    Counted::panic_on = 300 + 42;
    EXPECT_TRUE(unwind::panics([&] { m.remove(42); }));
    // This panic comes from within `clear`, which must still leave the map empty, with all 600
    // objects dropped once, and able to take a new entry.
    Counted::panic_on = 300 + 43;
    EXPECT_TRUE(unwind::panics([&] { m.clear(); }));
    EXPECT_TRUE(m.is_empty());
    Counted::panic_on = -1;
    expect_each_dropped_once(600);
    m.insert(Counted(1000), Counted(1001));
    EXPECT_EQ(m.len(), 1u);
}

// A key order that panics at its n-th call.
struct PanickyOrder {
    static inline int countdown = -1;
    std::weak_ordering operator()(int a, int b) const {
        // Counts only while positive, so -1 turns the panic off and a countdown that has reached 0
        // does not fire again. A countdown of 3 lets two comparisons pass and panics in the third.
        if (countdown > 0 && --countdown == 0) unwind::raise_panic();
        return a <=> b;
    }
};

TEST(BTreeMap, PanickingComparisonLeavesMapUsable) {
    std::mt19937 rng(3);
    BTreeMap<int, int, PanickyOrder> m;
    std::map<int, int> model;
    for (int k = 0; k < 500; ++k) {
        m.insert(k * 2, k);
        model[k * 2] = k;
    }
    for (int round = 0; round < 200; ++round) {
        int k = static_cast<int>(rng() % 1000);
        // Between 1 and 30 comparisons, which a search may or may not reach, so some rounds panic
        // and others run to completion.
        PanickyOrder::countdown = 1 + static_cast<int>(rng() % 30);
        bool insert = round % 2 == 0;
        bool panicked = unwind::panics([&] {
            if (insert)
                m.insert(k, round);
            else
                m.remove(k);
        });
        PanickyOrder::countdown = -1;
        // A call that panicked must have changed nothing, so the model follows only completed
        // calls, and the comparison below holds in both cases.
        if (!panicked) {
            if (insert)
                model[k] = round;
            else
                model.erase(k);
        }
        std::vector<std::pair<int, int>> entries;
        ASSERT_EQ(check_invariants(m, &entries), "");
        ASSERT_TRUE(same_entries(entries, model));
    }
}

TEST(BTreeMap, MovesAndClones) {
    auto m = from_keys({3, 1, 2});
    BTreeMap<int, int> c(m);
    EXPECT_EQ(c.len(), 3u);
    EXPECT_EQ(check_invariants(c), "");
    BTreeMap<int, int> moved(std::move(m));
    EXPECT_TRUE(m.is_empty());
    EXPECT_EQ(moved.len(), 3u);
    m = std::move(moved);
    EXPECT_EQ(*m.get(2), -2);
    BTreeMap<int, int> big;
    for (int k = 0; k < 1000; ++k) big.insert(k, k);
    // c still holds three entries from the earlier copy, so this also replaces contents. big has
    // internal nodes, and the check that follows passes only if the parent links in c lead to c's
    // own nodes.
    c = big;
    EXPECT_EQ(check_invariants(c), "");
    EXPECT_EQ(c.len(), 1000u);
}

}  // namespace
