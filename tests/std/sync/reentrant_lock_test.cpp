// The re-entrant lock: nesting by the owner, exclusion of other threads.
#include "std/src/sync/reentrant_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

namespace zs = zelk::std;

// Takes one lock from its owner and from a second thread, reading the owner and count fields
// directly to see that nested guards are counted and that the lock is free once the count is back
// at zero.
TEST(ReentrantLock, NestsOnOwnerAndBlocksOthers) {
    static constinit zs::sync::ReentrantLock<int> l(5);
    std::atomic<bool> other_has_it{false};
    std::thread t;
    {
        auto a = l.lock();
        auto b = l.lock();
        EXPECT_EQ(l.lock_count, 2u);
        EXPECT_EQ(l.owner.load(), zs::thread::current::id::get_or_init().as_u64());
        t = std::thread([&] {
            EXPECT_TRUE(l.try_lock().is_none());
            auto g = l.lock();
            other_has_it = true;
            EXPECT_EQ(*g, 5);
        });
        { auto c = std::move(a); }
        usleep(30000);
        EXPECT_FALSE(other_has_it.load());  // count is 1, still ours
        EXPECT_TRUE(l.try_lock().is_some());
    }
    t.join();
    EXPECT_TRUE(other_has_it.load());
    EXPECT_EQ(l.owner.load(), 0u);
    EXPECT_EQ(l.lock_count, 0u);
}

TEST(ReentrantLock, CountOverflowPanics) {
    zs::sync::ReentrantLock<int> l(0);
    auto g = l.lock();
    // Setting the field to 0xFFFFFFFE stands in for billions of locks: the next one makes it
    // 0xFFFFFFFF.
    l.lock_count = 0xFFFFFFFE;
    auto g2 = l.lock();  // reaches the maximum
    EXPECT_DEATH(l.lock(), "panicked at .*\nlock count overflow in reentrant mutex\n");
    // The death happened in a child process, so here g and g2 are still alive and their drops need
    // a count of 2 to end at zero.
    l.lock_count = 2;
}

}  // namespace
