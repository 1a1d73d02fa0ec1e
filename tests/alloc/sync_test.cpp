// Arc and Weak: the block's layout and allocation, the counts, when the value
// is dropped and when the block is freed, uniqueness, and races between
// clones, drops and upgrades on several threads.
#include "alloc/src/sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "alloc_spy.hpp"
#include "support/panic.hpp"

namespace {

namespace zs = zelk::alloc::sync;
using zelk::core::alloc::Layout;
using zs::Arc;
using zs::Weak;

// Atomic because the concurrent test constructs and drops values on several threads. Tests compare
// it with absolute numbers, so each has to bring it back to 0.
std::atomic<long> live{0};

// Declaring the move constructor removes the implicit copy constructor, so code that copied the
// value instead of sharing it would not compile.
struct Counted {
    int value;
    explicit Counted(int v) : value(v) { ++live; }
    // A moved-from object still gets destroyed later, so a move has to count as one more live
    // object.
    Counted(Counted&& o) : value(o.value) { ++live; }
    ~Counted() { --live; }
};

// Size is a multiple of Align in the uses below, so there is no tail padding and sizeof equals
// Size.
template <size_t Align, size_t Size>
struct alignas(Align) Blob {
    unsigned char bytes[Size];
};

// Creates and drops one Arc under the spy, then compares three views of the same block: the
// address of the value, the sizes passed to the allocator, and the C++ layout of ArcInner.
template <class T>
void check_layout() {
    spy::start();
    {
        Arc<T> a = Arc<T>::make();
        auto at = reinterpret_cast<uintptr_t>(a.as_ptr());
        // The two counts take 16 bytes and the value starts at the next multiple of its alignment:
        // 16 for alignment 4, 32 for alignment 32.
        size_t offset = (16 + alignof(T) - 1) / alignof(T) * alignof(T);
        // The block is aligned for the counts as well, so 8 is the least even for a byte-aligned
        // value.
        size_t box_align = alignof(T) > 8 ? alignof(T) : 8;
        EXPECT_EQ((at - offset) % box_align, 0u) << alignof(T);
        EXPECT_EQ(__builtin_offsetof(zs::ArcInner<T>, data), offset);
    }
    auto calls = spy::stop();
    // The total is padded to the block's alignment. For 12 bytes aligned to 4 it is 16 + 12 = 28,
    // rounded up to 32.
    Layout l = zs::arcinner_layout_for_value_layout(Layout::new_<T>());
    std::vector<spy::Call> want{{spy::Call::Alloc, l.size(), 0, l.align()},
                                {spy::Call::Dealloc, 0, l.size(), l.align()}};
    EXPECT_EQ(calls, want) << spy::describe(calls);
    EXPECT_EQ(sizeof(zs::ArcInner<T>), l.size());
    EXPECT_EQ(alignof(zs::ArcInner<T>), l.align());
}

TEST(Arc, BlockIsLaidOutByTheCountedBoxLayout) {
    check_layout<Blob<1, 3>>();
    check_layout<Blob<2, 2>>();
    check_layout<Blob<4, 12>>();
    check_layout<Blob<8, 8>>();
    check_layout<Blob<16, 48>>();
    check_layout<Blob<32, 32>>();
    check_layout<Blob<64, 8 * 64>>();
}

TEST(Arc, ValueDropsWithTheLastStrongAndBlockWithTheLastWeak) {
    spy::start();
    // Declared outside the inner scope so that it outlives both strong handles and becomes the
    // last thing holding the block.
    Weak<Counted> w;
    {
        Arc<Counted> a = Arc<Counted>::make(7);
        Arc<Counted> b = a;
        EXPECT_EQ(Arc<Counted>::strong_count(a), 2u);
        // The count reported here covers explicit Weak handles, so it is 0 while two strong ones
        // exist.
        EXPECT_EQ(Arc<Counted>::weak_count(a), 0u);
        w = Arc<Counted>::downgrade(b);
        Weak<Counted> w2 = w;
        EXPECT_EQ(Arc<Counted>::weak_count(a), 2u);
        EXPECT_TRUE(Arc<Counted>::ptr_eq(a, b));
        EXPECT_EQ(live.load(), 1);
    }
    // Both strong handles and w2 are gone. The value was dropped although w still refers to the
    // block.
    EXPECT_EQ(live.load(), 0);
    EXPECT_EQ(w.strong_count(), 0u);
    EXPECT_TRUE(w.upgrade().is_none());
    auto before = spy::calls().size();
    EXPECT_EQ(spy::calls().back().kind, spy::Call::Alloc);  // the block is still there
    // Assigning an empty Weak releases the old reference, which must cause exactly one more
    // allocator call, the free.
    w = Weak<Counted>();
    auto calls = spy::stop();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().kind, spy::Call::Dealloc);
}

TEST(Arc, EmptyWeakAllocatesNothingAndNeverUpgrades) {
    spy::start();
    {
        // A default Weak refers to no block, so copying, upgrading and dropping it must all cope
        // without counts to touch.
        Weak<int> w;
        Weak<int> copy = w;
        EXPECT_TRUE(copy.upgrade().is_none());
        EXPECT_EQ(w.strong_count(), 0u);
    }
    EXPECT_TRUE(spy::stop().empty());
}

TEST(Arc, GetMutOnlyWhenNothingElseShares) {
    Arc<int> a = Arc<int>::new_(1);
    ASSERT_NE(Arc<int>::get_mut(a), nullptr);
    *Arc<int>::get_mut(a) = 2;
    {
        Arc<int> b = a;
        EXPECT_EQ(Arc<int>::get_mut(a), nullptr);
    }
    {
        Weak<int> w = Arc<int>::downgrade(a);
        // A weak handle is enough to refuse mutable access, since it could be upgraded while the
        // pointer is in use.
        EXPECT_EQ(Arc<int>::get_mut(a), nullptr);
    }
    EXPECT_NE(Arc<int>::get_mut(a), nullptr);
    EXPECT_EQ(*a, 2);
    EXPECT_EQ(Arc<int>::weak_count(a), 0u);  // the check left the weak count as it was
}

TEST(Arc, TryUnwrapGivesTheValueBackOnlyWhenUnique) {
    spy::start();
    Arc<Counted> a = Arc<Counted>::make(5);
    Arc<Counted> b = a;
    auto shared = Arc<Counted>::try_unwrap(std::move(a));
    // b still shares the value, so the attempt fails and the error hands the Arc back with its
    // reference intact.
    ASSERT_TRUE(shared.is_err());
    a = std::move(shared.error());
    // Overwriting b releases its share and leaves a as the sole strong owner of the first block.
    b = Arc<Counted>::make(0);
    // Unlike get_mut, try_unwrap tolerates weak handles, because the value is moved out and they
    // simply stop upgrading.
    Weak<Counted> w = Arc<Counted>::downgrade(a);
    auto r = Arc<Counted>::try_unwrap(std::move(a));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().value, 5);
    EXPECT_TRUE(w.upgrade().is_none());
    // The block of b is in both counts, so the difference is the freed block alone.
    long blocks = spy::live_blocks;
    w = Weak<Counted>();
    EXPECT_EQ(spy::live_blocks, blocks - 1);  // the weak reference kept the block
    spy::stop();
}

TEST(Arc, RawPointersCarryOneStrongReference) {
    Arc<Counted> a = Arc<Counted>::make(3);
    // a keeps its own reference and the raw pointer carries a second. The increment makes three,
    // and from_raw takes over the raw one without adding to the count. After the decrement, a and
    // back remain.
    const Counted* p = Arc<Counted>::into_raw(a);
    Arc<Counted>::increment_strong_count(p);
    Arc<Counted> back = Arc<Counted>::from_raw(p);
    EXPECT_EQ(back->value, 3);
    EXPECT_EQ(Arc<Counted>::strong_count(back), 3u);
    Arc<Counted>::decrement_strong_count(p);
    EXPECT_EQ(Arc<Counted>::strong_count(back), 2u);
}

struct Throws {
    Throws() { zelk::core::panicking::panic("constructor failed"); }
};

// The block is allocated before the value is constructed in it, so a panic in between has to
// release it on the way out.
TEST(Arc, PanickingConstructorFreesTheBlock) {
    spy::start();
    long blocks = spy::live_blocks;
    EXPECT_EQ(zelk_test::panic_message([] { (void)Arc<Throws>::make(); }), "constructor failed");
    EXPECT_EQ(spy::live_blocks, blocks);
    spy::stop();
}

TEST(ArcDeathTest, CountOverflowAborts) {
    Arc<int> a = Arc<int>::new_(1);
    // Steps back from the value to the start of the block to reach the counts.
    auto* inner = reinterpret_cast<zs::ArcInner<int>*>(reinterpret_cast<char*>(a.as_ptr()) -
                                                       __builtin_offsetof(zs::ArcInner<int>, data));
    // The count is set directly, since cloning that many times is not practical. The store happens
    // in the child process, so the counts of the parent remain true.
    EXPECT_DEATH(
        {
            inner->strong.store(zs::MAX_REFCOUNT + 1);
            Arc<int> b = a;
        },
        "");
    EXPECT_DEATH(
        {
            Weak<int> w = Arc<int>::downgrade(a);
            inner->weak.store(zs::MAX_REFCOUNT + 1);
            Weak<int> w2 = w;
        },
        "");
}

// Threads clone, drop, downgrade and upgrade one value while the owner lets
// go: the value is dropped exactly once, after every upgrade that succeeded.
TEST(Arc, ConcurrentClonesDropsAndUpgrades) {
    for (int round = 0; round < 20; ++round) {
        // The round number is the stored value, so a thread reading a freed or foreign block would
        // most likely see a different number.
        Arc<Counted> a = Arc<Counted>::make(round);
        Weak<Counted> w = Arc<Counted>::downgrade(a);
        std::atomic<int> bad{0};
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; ++t) {
            // The clone is taken on this thread, before the owner lets go, so four strong
            // references are sure to exist when a is replaced.
            Arc<Counted> mine = a;
            ts.emplace_back([mine = std::move(mine), &bad, round]() mutable {
                for (int i = 0; i < 2000; ++i) {
                    Arc<Counted> c = mine;
                    if (c->value != round) ++bad;
                }
            });
            ts.emplace_back([w, &bad, round] {
                for (int i = 0; i < 2000; ++i) {
                    auto up = w.upgrade();
                    // Once the last strong reference is gone no later upgrade can succeed, so the
                    // loop ends.
                    if (up.is_none()) break;
                    if ((*up)->value != round) ++bad;
                }
            });
        }
        // Lets go while the threads are still working. From here the value lives on the clones and
        // on upgrades in progress, and any of those threads may be the one that drops it.
        a = Arc<Counted>::make(-1);
        // The handles captured by the threads go away with them, so the counts are settled only
        // after the joins.
        for (auto& t : ts) t.join();
        EXPECT_EQ(bad.load(), 0);
        EXPECT_TRUE(w.upgrade().is_none());
        EXPECT_EQ(live.load(), 1);  // only the replacement
    }
}

}  // namespace
