// The slice sorts against std::stable_sort and std::sort: every length up to
// 600 and larger inputs of the usual patterns, stability through tagged equal
// keys, the scratch policy as the allocator sees it, and what panicking or
// inconsistent comparisons leave behind.
#include "alloc/src/slice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alloc/alloc_spy.hpp"
#include "std/sync/unwind.hpp"
#include "support/panic.hpp"

namespace {

namespace zsl = zelk::alloc::slice;
using zelk::u64;
using zelk::usize;

// The slice borrows the vector's storage, so the sorts write straight into v. The vector must
// outlive the slice and must not grow while it is in use.
template <class T>
zelk::Slice<T> as_slice(std::vector<T>& v) {
    return {v.data(), v.size()};
}

// A key and its input position, which only the stability check reads.
struct Tagged {
    u64 key;
    u64 tag;
};
// The same over 16 bytes, which takes the small sort's other presort.
struct WideTagged {
    // The padding brings the element to 32 bytes. No comparison or check reads it.
    u64 key;
    u64 tag;
    u64 pad[2];
};
// The tag takes no part, so elements with equal keys tie and only their tags show whether a sort
// kept their input order.
template <class T>
bool by_key(const T& a, const T& b) {
    return a.key < b.key;
}

enum class Pattern { Random, FewDistinct, Sorted, Reversed, SawTooth, Pipe, RandomTail, AllEqual };
constexpr Pattern ALL_PATTERNS[] = {Pattern::Random,     Pattern::FewDistinct, Pattern::Sorted,
                                    Pattern::Reversed,   Pattern::SawTooth,    Pattern::Pipe,
                                    Pattern::RandomTail, Pattern::AllEqual};

// The generator belongs to the caller and moves on with each random pattern, so an input depends
// on the calls made before it. The fixed seed in each test makes the whole sequence repeatable.
std::vector<u64> keys(Pattern p, usize n, std::mt19937_64& rng) {
    std::vector<u64> v(n);
    for (usize i = 0; i < n; ++i) {
        switch (p) {
            case Pattern::Random:
                v[i] = rng();
                break;
            case Pattern::FewDistinct:
                v[i] = rng() % 16;
                break;
            case Pattern::Sorted:
                v[i] = i / 3;
                break;  // with equal neighbours
            case Pattern::Reversed:
                // Runs from n down to 1 with no equal neighbours, so it is strictly descending.
                v[i] = n - i;
                break;
            case Pattern::SawTooth:
                v[i] = i % 37;
                break;
            case Pattern::Pipe:
                // Climbs and then falls: n = 10 gives 0 1 2 3 4 5 4 3 2 1.
                v[i] = i < n / 2 ? i : n - i;
                break;
            case Pattern::RandomTail:
                // Ascending for nearly nine tenths, then random. With n = 100 the indexes 0 to 88
                // hold their own value and the last 11 are drawn from 0 to 100. The modulus n + 1
                // also lets tail values tie with the sorted part.
                v[i] = i + 1 < n * 9 / 10 ? i : rng() % (n + 1);
                break;
            case Pattern::AllEqual:
                v[i] = 7;
                break;
        }
    }
    return v;
}

// The tags start as 0 to n - 1 in order, which both the stability check and the lost-element check
// rely on.
template <class T = Tagged>
std::vector<T> tagged(const std::vector<u64>& k) {
    std::vector<T> v(k.size());
    for (usize i = 0; i < k.size(); ++i) {
        v[i].key = k[i];
        v[i].tag = i;
    }
    return v;
}

// Sorts a tagged copy both ways and compares with the peers; the stable
// result must match std::stable_sort tag for tag.
template <class T = Tagged>
::testing::AssertionResult sorts_like_peers(const std::vector<u64>& k) {
    // Both copies start from the same tags, so any difference after sorting comes from the sort
    // alone.
    auto ours = tagged<T>(k);
    auto want = ours;
    std::stable_sort(want.begin(), want.end(), by_key<T>);
    zsl::sort_by(as_slice(ours), by_key<T>);
    for (usize i = 0; i < k.size(); ++i)
        if (ours[i].key != want[i].key || ours[i].tag != want[i].tag)
            return ::testing::AssertionFailure() << "stable sort differs at " << i;
    // Bare integers with equal values cannot be told apart, so the unstable result can be compared
    // whole with std::sort's.
    auto un = k;
    auto un_want = k;
    std::sort(un_want.begin(), un_want.end());
    zsl::sort_unstable(as_slice(un));
    if (un != un_want) return ::testing::AssertionFailure() << "unstable sort differs";
    // The unstable sort of tagged keys is still a permutation in key order.
    auto ut = tagged<T>(k);
    // Equal keys may come out in any order here, so the tags are not compared with the stable
    // result position by position. The keys still must match it.
    zsl::sort_unstable_by(as_slice(ut), by_key<T>);
    std::vector<u64> tags(ut.size());
    for (usize i = 0; i < ut.size(); ++i) {
        if (ut[i].key != want[i].key)
            return ::testing::AssertionFailure() << "unstable keys differ at " << i;
        tags[i] = ut[i].tag;
    }
    // Once sorted, the tags must again be 0 to n - 1. A duplicated element that overwrote another
    // shows at once: 0 1 1 3 fails at index 2.
    std::sort(tags.begin(), tags.end());
    for (usize i = 0; i < tags.size(); ++i)
        if (tags[i] != i) return ::testing::AssertionFailure() << "unstable sort lost an element";
    return ::testing::AssertionSuccess();
}

// The helper returns an AssertionResult, so ASSERT_TRUE prints its reason and the test stops at
// the first failing length. SawTooth repeats every 37 elements, so up to that length it is just
// another ascending input.
TEST(Sort, EveryLengthUpTo600) {
    std::mt19937_64 rng(1);
    for (usize n = 0; n <= 600; ++n)
        for (Pattern p : {Pattern::Random, Pattern::FewDistinct, Pattern::SawTooth})
            ASSERT_TRUE(sorts_like_peers(keys(p, n, rng))) << "length " << n;
    // Sixteen distinct keys give many ties in all but the shortest inputs, which is what makes a
    // stability error visible for the wide element too.
    for (usize n = 0; n <= 600; ++n)
        ASSERT_TRUE(sorts_like_peers<WideTagged>(keys(Pattern::FewDistinct, n, rng)))
            << "length " << n;
}

TEST(Sort, PatternsAtThresholdsAndLarger) {
    std::mt19937_64 rng(2);
    // The small lengths sit on and next to 20, 32, 48, 64 and 4096, so an off-by-one in a length
    // test at one of these falls inside the set.
    for (usize n :
         {19u, 20u, 21u, 32u, 33u, 47u, 48u, 49u, 64u, 65u, 4095u, 4096u, 4097u, 20000u, 100000u})
        for (Pattern p : ALL_PATTERNS)
            ASSERT_TRUE(sorts_like_peers(keys(p, n, rng)))
                << "length " << n << " pattern " << static_cast<int>(p);
}

TEST(Sort, ComparisonForms) {
    // There are 22 elements, past the 20 up to which the stable sort takes no scratch. The value 3
    // occurs twice, but equal ints look alike, so the unstable results can be compared exactly as
    // well.
    std::vector<int> v{5, 3, 9, 1, 7, 3, 0, 8, 2, 6, 4, 11, 10, 15, 14, 13, 12, 19, 18, 17, 16, 20};
    auto want = v;
    std::sort(want.begin(), want.end(), std::greater<>());
    auto a = v;
    // This comparison returns an ordering, where the other tests return a bool for "less"; both
    // forms must be accepted. Swapping the operands makes the order descending.
    zsl::sort_by(as_slice(a), [](int x, int y) { return y <=> x; });
    EXPECT_EQ(a, want);
    auto b = v;
    zsl::sort_unstable_by(as_slice(b), [](int x, int y) { return y <=> x; });
    EXPECT_EQ(b, want);
    auto c = v;
    // Keys are compared in ascending order, so negating them gives the same descending result as
    // the swapped comparison.
    zsl::sort_by_key(as_slice(c), [](int x) { return -x; });
    EXPECT_EQ(c, want);
    auto d = v;
    zsl::sort_unstable_by_key(as_slice(d), [](int x) { return -x; });
    EXPECT_EQ(d, want);
    auto e = v;
    zsl::sort(as_slice(e));
    EXPECT_TRUE(std::is_sorted(e.begin(), e.end()));
}

// Elements that cannot move by their bytes (the C++ library's strings point
// into themselves) take the swapping and address-sorting paths.
TEST(Sort, TypesThatMoveByConstructor) {
    // If strings ever counted as relocatable here, the test would still pass but no longer reach
    // the paths it is for, so the build stops instead.
    static_assert(!zelk::core::marker::IS_TRIVIALLY_RELOCATABLE<std::string>);
    std::mt19937_64 rng(3);
    for (usize n : {0u, 1u, 2u, 20u, 21u, 33u, 300u, 5000u}) {
        std::vector<std::string> v(n);
        // The strings are 1 to 41 characters long, so the larger inputs hold many of equal length
        // but different text.
        for (auto& s : v) s = std::to_string(rng() % 97) + std::string(rng() % 40, 'x');
        auto want = v;
        std::stable_sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
            return a.size() < b.size();
        });
        auto a = v;
        zsl::sort_by_key(as_slice(a), [](const std::string& s) { return s.size(); });
        // The sort sees only the sizes while this compares the full text, so two strings of equal
        // length in the wrong order fail it.
        EXPECT_EQ(a, want);
        auto b = v;
        zsl::sort_unstable(as_slice(b));
        // The input itself is sorted last, because the expected stable order and both working
        // copies are taken from it first.
        std::sort(v.begin(), v.end());
        EXPECT_EQ(b, v);
    }
}

// N is the whole element size: 8 bytes of key and the rest padding. Its alignment is that of the
// key, which is the 8 expected in the recorded allocator calls.
template <usize N>
struct Blob {
    u64 key;
    unsigned char pad[N - 8];
};

template <class T>
std::vector<spy::Call> allocations_of_stable_sort(usize n) {
    // The vector is built and filled before recording starts, and recording stops before the order
    // is checked, so the calls returned are those made during the sort.
    std::vector<T> v(n);
    std::mt19937_64 rng(4);
    for (auto& x : v) x.key = rng();
    spy::start();
    zsl::sort_by(as_slice(v), [](const T& a, const T& b) { return a.key < b.key; });
    auto calls = spy::stop();
    EXPECT_TRUE(
        std::is_sorted(v.begin(), v.end(), [](const T& a, const T& b) { return a.key < b.key; }));
    return calls;
}

// 4096 bytes of stack scratch while the wanted scratch fits, else exactly the
// wanted length on the heap; nothing allocated for 20 elements or fewer.
TEST(Sort, StableScratchPolicy) {
    // The function pointer lets one table mix element types. The elem field has to agree with the
    // Blob size behind the pointer, since the expected byte counts are worked out from it.
    struct Case {
        usize elem;
        std::vector<spy::Call> (*sort)(usize len);
        usize len;
        usize heap_elems;  // 0: no allocation
    };
    auto b8 = &allocations_of_stable_sort<Blob<8>>;
    auto b16 = &allocations_of_stable_sort<Blob<16>>;
    auto b32 = &allocations_of_stable_sort<Blob<32>>;
    auto b104 = &allocations_of_stable_sort<Blob<104>>;
    auto b4096 = &allocations_of_stable_sort<Blob<4096>>;
    // For 8-byte elements 4096 / 8 = 512 fit on the stack, so 513 is the first length to use the
    // heap. For 104-byte elements only 39 fit, and the scratch wanted is never below 48 elements,
    // so even a length of 21 allocates 48.
    const Case cases[] = {
        {8, b8, 20, 0},        {8, b8, 512, 0},     {8, b8, 513, 513},   {16, b16, 256, 0},
        {16, b16, 257, 257},   {32, b32, 20, 0},    {32, b32, 128, 0},   {32, b32, 129, 129},
        {32, b32, 300, 300},   {104, b104, 21, 48}, {104, b104, 40, 48}, {104, b104, 97, 97},
        {4096, b4096, 21, 48},
    };
    for (const Case& c : cases) {
        std::vector<spy::Call> calls = c.sort(c.len);
        if (c.heap_elems == 0) {
            EXPECT_TRUE(calls.empty())
                << c.elem << "-byte x " << c.len << ": " << spy::describe(calls);
        } else {
            // One block is taken and given back with the same size and alignment before the sort
            // returns. For 21 elements of 104 bytes that is 48 * 104 = 4992 bytes.
            std::vector<spy::Call> want{{spy::Call::Alloc, c.heap_elems * c.elem, 0, 8},
                                        {spy::Call::Dealloc, 0, c.heap_elems * c.elem, 8}};
            EXPECT_EQ(calls, want) << c.elem << "-byte x " << c.len << ": " << spy::describe(calls);
        }
    }
    // Beyond 8 MB of elements, half the length.
    EXPECT_EQ(zelk::core::slice::sort::stable::driftsort_alloc_len(10'000'000, 32), 5'000'000u);
    EXPECT_EQ(zelk::core::slice::sort::stable::driftsort_alloc_len(250'000, 32), 250'000u);
    // The result is the larger of half the length and the length capped at 8,000,000 bytes. At 32
    // bytes the cap is 250,000 elements, so one element more still gives 250,000, while 600,000
    // gives its half, 300,000.
    EXPECT_EQ(zelk::core::slice::sort::stable::driftsort_alloc_len(250'001, 32), 250'000u);
    EXPECT_EQ(zelk::core::slice::sort::stable::driftsort_alloc_len(600'000, 32), 300'000u);
    // The unstable sort never allocates.
    std::vector<u64> v(100000);
    std::mt19937_64 rng(5);
    for (auto& x : v) x = rng();
    spy::start();
    zsl::sort_unstable(as_slice(v));
    EXPECT_TRUE(spy::stop().empty());
}

// Already sorted and strictly descending inputs take one run check: n - 1
// comparisons. A descending input with equal neighbours is not one run.
TEST(Sort, RunsFinishAfterOneScan) {
    for (usize n : {21u, 100u, 5000u}) {
        for (bool descending : {false, true}) {
            std::vector<Tagged> v(n);
            // Keys are 0 to n - 1 when ascending and n down to 1 when descending, strictly in both
            // cases. That is why the sorted key at index i is i or i + 1 further down.
            for (usize i = 0; i < n; ++i) v[i] = {descending ? n - i : i, i};
            usize calls = 0;
            // The counter is captured by reference and shared by both sorts, so it has to be reset
            // between them.
            auto counting = [&calls](const Tagged& a, const Tagged& b) {
                ++calls;
                return a.key < b.key;
            };
            auto s = v;
            zsl::sort_by(as_slice(s), counting);
            EXPECT_EQ(calls, n - 1) << "stable, n " << n;
            calls = 0;
            auto u = v;
            zsl::sort_unstable_by(as_slice(u), counting);
            EXPECT_EQ(calls, n - 1) << "unstable, n " << n;
            for (usize i = 0; i < n; ++i) ASSERT_EQ(s[i].key, descending ? i + 1 : i);
        }
    }
    std::vector<Tagged> v;
    // The keys go 50, 49, 49, 48, 48 and so on down to 0. Reversing this as a single run would
    // swap the tags in each equal pair, putting tag 2 before tag 1, and the tag comparison below
    // would catch it.
    for (u64 i = 0; i < 100; ++i) v.push_back({(100 - i) / 2, i});
    auto want = v;
    std::stable_sort(want.begin(), want.end(), by_key<Tagged>);
    zsl::sort_by(as_slice(v), by_key<Tagged>);
    for (usize i = 0; i < v.size(); ++i) ASSERT_EQ(v[i].tag, want[i].tag);
}

// Owns a heap value: a lost element leaks it, a duplicated one frees it twice.
struct Owned {
    using zelk_trivially_relocatable = Owned;
    // Counts heap values, not objects: a move hands the value on and leaves the count alone, and
    // destroying a moved-from object changes nothing.
    static inline long live = 0;
    u64* p;
    explicit Owned(u64 v) : p(new u64(v)) { ++live; }
    // The source is left null so that its destructor frees nothing. Declaring the moves also
    // removes the copy operations, so a sort that tried to copy an element would not compile.
    Owned(Owned&& o) : p(std::exchange(o.p, nullptr)) {}
    // Swapping frees nothing here; the old value goes to the source and is freed when that object
    // dies.
    Owned& operator=(Owned&& o) {
        std::swap(p, o.p);
        return *this;
    }
    ~Owned() {
        if (p != nullptr) {
            --live;
            delete p;
        }
    }
};

// Reserving first means that the elements are built in place and never moved while the vector
// fills.
std::vector<Owned> owned(const std::vector<u64>& k) {
    std::vector<Owned> v;
    v.reserve(k.size());
    for (u64 x : k) v.emplace_back(x);
    return v;
}
// Dereferences each pointer, so no element may be in the moved-from state. A multiset keeps
// repeated values, so losing one of several equal values still shows.
std::multiset<u64> values(const std::vector<Owned>& v) {
    std::multiset<u64> s;
    for (const auto& o : v) s.insert(*o.p);
    return s;
}

// The comparison panics at its k-th call, for k over the whole run: the
// slice is a permutation of the input and nothing leaks or is freed twice.
TEST(Sort, PanicInComparisonLeavesPermutation) {
    std::mt19937_64 rng(6);
    for (usize n : {2u, 17u, 20u, 21u, 33u, 64u, 65u, 200u, 1000u, 3000u}) {
        for (Pattern p : {Pattern::Random, Pattern::FewDistinct, Pattern::RandomTail}) {
            auto k = keys(p, n, rng);
            std::multiset<u64> want(k.begin(), k.end());
            for (bool stable : {true, false}) {
                // Count the calls of a whole sort, then panic at points spread over them.
                usize total = 0;
                {
                    auto v = owned(k);
                    auto counting = [&total](const Owned& a, const Owned& b) {
                        ++total;
                        return *a.p < *b.p;
                    };
                    if (stable)
                        zsl::sort_by(as_slice(v), counting);
                    else
                        zsl::sort_unstable_by(as_slice(v), counting);
                }
                // The step grows with the total, giving at most 23 panic points. A total below 23
                // tries each call, while 100 calls give a step of 5: 1, 6, 11 and on to 96. The
                // sort must make the same comparisons for the same input, or a late point might
                // never be reached.
                for (usize at = 1; at <= total; at += 1 + total / 23) {
                    // Read before the vector exists and compared after it is destroyed, so the two
                    // counts agree only if each value was freed exactly once.
                    long live_before = Owned::live;
                    {
                        auto v = owned(k);
                        usize calls = 0;
                        auto panicking = [&calls, at](const Owned& a, const Owned& b) {
                            // The increment comes first, so calls are numbered from 1, matching
                            // the first panic point.
                            if (++calls == at) unwind::raise_panic();
                            return *a.p < *b.p;
                        };
                        bool panicked = unwind::panics([&] {
                            if (stable)
                                zsl::sort_by(as_slice(v), panicking);
                            else
                                zsl::sort_unstable_by(as_slice(v), panicking);
                        });
                        ASSERT_TRUE(panicked);
                        // Checked while the vector is still alive. Elements held in scratch when
                        // the panic struck must already be back in the slice.
                        ASSERT_EQ(values(v), want)
                            << (stable ? "stable" : "unstable") << " n " << n << " at " << at;
                    }
                    ASSERT_EQ(Owned::live, live_before);
                }
            }
        }
    }
}

// Random answers: no crash, no read outside the slice (the sanitizers watch),
// and either a permutation or the total-order panic.
TEST(Sort, InconsistentComparison) {
    std::mt19937_64 rng(7);
    int panics = 0;
    for (usize n : {5u, 20u, 21u, 32u, 40u, 64u, 100u, 600u, 3000u}) {
        for (int round = 0; round < 8; ++round) {
            auto k = keys(Pattern::Random, n, rng);
            std::multiset<u64> want(k.begin(), k.end());
            for (bool stable : {true, false}) {
                auto v = owned(k);
                // The seed depends only on the round and the length, so both sorts draw from the
                // same sequence of answers and a failure can be repeated.
                std::mt19937_64 answers(static_cast<u64>(round) * 131 + n);
                auto random = [&answers](const Owned&, const Owned&) {
                    return (answers() & 1) != 0;
                };
                auto caught = zelk_test::catch_panic([&] {
                    if (stable)
                        zsl::sort_by(as_slice(v), random);
                    else
                        zsl::sort_unstable_by(as_slice(v), random);
                });
                // A panic is allowed but not required, as a sort may finish without noticing the
                // contradiction. If it does panic, it must be with this message.
                if (caught) {
                    ++panics;
                    EXPECT_EQ(caught->message,
                              "user-provided comparison function does not correctly implement a "
                              "total order");
                }
                ASSERT_EQ(values(v), want) << n;
            }
        }
    }
    // "Both orders are less" on every call.
    for (usize n : {21u, 33u, 100u, 1000u}) {
        for (bool stable : {true, false}) {
            auto v = owned(keys(Pattern::Random, n, rng));
            auto want = values(v);
            // Claims a < b and b < a at once, which no total order allows.
            auto always = [](const Owned&, const Owned&) { return true; };
            auto caught = zelk_test::catch_panic([&] {
                if (stable)
                    zsl::sort_by(as_slice(v), always);
                else
                    zsl::sort_unstable_by(as_slice(v), always);
            });
            if (caught) ++panics;
            ASSERT_EQ(values(v), want);
        }
    }
    // The checks above also hold if no sort ever panics, so this makes sure that at least one run
    // in either loop detected the bad ordering.
    EXPECT_GT(panics, 0) << "the merge checks never saw the violation";
}

}  // namespace
