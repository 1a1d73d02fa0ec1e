// The mutex core, the poisoning and non-poisoning mutexes, and poisoning.
#include "std/src/sync/poison/mutex.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "futex_spy.hpp"
#include "std/src/panicking.hpp"
#include "std/src/sync/nonpoison/mutex.hpp"

namespace {

namespace zs = zelk::std;
using RawMutex = zs::sys::sync::mutex::futex::Mutex;

// Waits until some thread has entered a futex wait on `word`, then a little
// longer so that it is asleep in the kernel.
void await_sleeper(const void* word, int n = 1) {
    while (futex_spy::count(word, futex_spy::WAIT) < n) usleep(1000);
    usleep(20000);
}

TEST(MutexCore, ZeroIsUnlockedAndUncontendedNeverEntersKernel) {
    static constinit RawMutex m;  // all-zero static storage
    futex_spy::reset();
    EXPECT_EQ(m.futex.load(), 0u);
    m.lock();
    EXPECT_EQ(m.futex.load(), 1u);
    EXPECT_FALSE(m.try_lock());
    m.unlock();
    EXPECT_EQ(m.futex.load(), 0u);
    EXPECT_TRUE(m.try_lock());
    m.unlock();
    EXPECT_EQ(futex_spy::total(), 0);
}

// The woken waiter holds the lock marked 2, so its unlock makes a wake call
// although nobody sleeps any more.
TEST(MutexCore, ContendedHandoverKeepsStateTwo) {
    RawMutex m;
    futex_spy::reset();
    m.lock();
    unsigned seen_by_waiter = 0;
    std::thread t([&] {
        m.lock();
        seen_by_waiter = m.futex.load();
        m.unlock();
    });
    await_sleeper(&m.futex);
    EXPECT_EQ(m.futex.load(), 2u);
    m.unlock();
    t.join();
    EXPECT_EQ(seen_by_waiter, 2u);
    EXPECT_EQ(m.futex.load(), 0u);
    EXPECT_EQ(futex_spy::count(&m.futex, futex_spy::WAKE), 2);
}

TEST(Mutex, EightThreadsIncrement) {
    zs::sync::poison::Mutex<long> m(0);
    constexpr int THREADS = 8, ITERS = 20000;
    std::vector<std::thread> ts;
    for (int i = 0; i < THREADS; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < ITERS; ++k) {
                auto g = m.lock().unwrap();
                // A non-atomic read-modify-write: lost updates show a broken lock.
                long v = *g;
                *g = v + 1;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(std::move(m).into_inner().unwrap(), long{THREADS} * ITERS);
}

// Stands in for a panic passing through: the handler counts the panic, the
// unwinding drops guards, the catcher lowers the count.
struct Panicking {
    Panicking() { EXPECT_TRUE(zs::panicking::panic_count::increase(true).is_none()); }
    ~Panicking() { zs::panicking::panic_count::decrease(); }
};

TEST(Poison, GuardDroppedWhilePanickingPoisons) {
    zs::sync::poison::Mutex<int> m(7);
    {
        auto g = m.lock().unwrap();
        *g = 8;
        Panicking p;
        EXPECT_TRUE(zs::panicking::panicking());
        // `g` goes out of scope first: dropped during the "unwinding".
        { auto moved = std::move(g); }
    }
    EXPECT_FALSE(zs::panicking::panicking());
    EXPECT_TRUE(m.is_poisoned());
    auto r = m.lock();
    ASSERT_TRUE(r.is_err());
    // The guard inside the error still reaches the data.
    auto g = std::move(r.error()).into_inner();
    EXPECT_EQ(*g, 8);
    *g = 9;
}

TEST(Poison, LockTakenDuringUnwindingDoesNotPoison) {
    zs::sync::poison::Mutex<int> m(1);
    {
        Panicking p;
        auto g = m.lock().unwrap();
        *g = 2;
    }
    EXPECT_FALSE(m.is_poisoned());
    EXPECT_TRUE(m.lock().is_ok());
}

TEST(Poison, ErrorsGiveTheDataBack) {
    zs::sync::poison::Mutex<int> m(5);
    {
        auto g = m.lock().unwrap();
        Panicking p;
        { auto moved = std::move(g); }
    }
    auto gm = m.get_mut();
    ASSERT_TRUE(gm.is_err());
    EXPECT_EQ(*gm.error().get_ref(), 5);
    **&gm.error().get_mut() = 6;
    auto tl = m.try_lock();
    ASSERT_TRUE(tl.is_err());
    ASSERT_TRUE(tl.error().is_poisoned());
    {
        auto g = std::move(tl.error()).into_poison_error().into_inner();
        EXPECT_EQ(*g, 6);
    }
    m.clear_poison();
    EXPECT_TRUE(m.lock().is_ok());
    auto inner = std::move(m).into_inner();
    ASSERT_TRUE(inner.is_ok());
    EXPECT_EQ(inner.value(), 6);
}

TEST(Mutex, TryLockWouldBlock) {
    zs::sync::poison::Mutex<int> m(0);
    auto g = m.lock().unwrap();
    int kind = -1;
    std::thread([&] {
        auto r = m.try_lock();
        kind = r.is_err() && r.error().is_would_block() ? 1 : 0;
    }).join();
    EXPECT_EQ(kind, 1);

    zs::sync::nonpoison::Mutex<int> n(0);
    auto ng = n.lock();
    EXPECT_TRUE(n.try_lock().is_err());
}

TEST(NonpoisonMutex, IgnoresPanicking) {
    zs::sync::nonpoison::Mutex<int> m(0);
    {
        auto g = m.lock();
        Panicking p;
        *g = 3;
        { auto moved = std::move(g); }
    }
    EXPECT_EQ(*m.lock(), 3);
}

}  // namespace
