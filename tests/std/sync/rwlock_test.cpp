// The reader-writer lock core and its typed wrappers.
#include "std/src/sync/poison/rwlock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "futex_spy.hpp"
#include "std/src/panicking.hpp"
#include "std/src/sync/mod.hpp"
#include "std/src/sync/nonpoison/rwlock.hpp"

namespace {

namespace zs = zelk::std;
namespace rw = zs::sys::sync::rwlock::futex;

void await_sleeper(const void* word, int n = 1) {
    while (futex_spy::count(word, futex_spy::WAIT) < n) usleep(1000);
    usleep(20000);
}

TEST(RwLockCore, UncontendedStates) {
    static constinit rw::RwLock l;
    futex_spy::reset();
    l.read();
    l.read();
    EXPECT_EQ(l.state.load(), 2u);
    EXPECT_FALSE(l.try_write());
    l.read_unlock();
    l.read_unlock();
    l.write();
    EXPECT_EQ(l.state.load(), rw::WRITE_LOCKED);
    EXPECT_FALSE(l.try_read());
    l.write_unlock();
    EXPECT_EQ(l.state.load(), 0u);
    EXPECT_EQ(futex_spy::total(), 0);
}

// A pair of counters that writers keep equal; readers check it.
TEST(RwLock, ReadersAndWritersKeepInvariant) {
    struct Pair {
        long a = 0, b = 0;
    };
    zs::sync::poison::RwLock<Pair> l;
    constexpr int WRITERS = 3, READERS = 5, ITERS = 20000;
    std::atomic<int> bad{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < WRITERS; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < ITERS; ++k) {
                auto g = l.write().unwrap();
                g->a += 1;
                std::atomic_signal_fence(std::memory_order_seq_cst);
                g->b += 1;
            }
        });
    for (int i = 0; i < READERS; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < ITERS; ++k) {
                auto g = l.read().unwrap();
                if (g->a != g->b) bad.fetch_add(1);
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(bad.load(), 0);
    auto g = l.read().unwrap();
    EXPECT_EQ(g->a, long{WRITERS} * ITERS);
    EXPECT_EQ(g->b, g->a);
}

// A reader that arrives while a writer waits does not take the lock on the
// fast path; it sleeps until the writer has been and gone.
TEST(RwLockCore, ReaderDefersToWaitingWriter) {
    rw::RwLock l;
    futex_spy::reset();
    l.read();
    std::atomic<int> order{0};
    int writer_at = 0, reader_at = 0;
    std::thread w([&] {
        l.write();
        writer_at = ++order;
        l.write_unlock();
    });
    await_sleeper(&l.writer_notify);
    EXPECT_TRUE(rw::has_writers_waiting(l.state.load()));
    EXPECT_FALSE(l.try_read());
    std::thread r([&] {
        l.read();
        reader_at = ++order;
        l.read_unlock();
    });
    await_sleeper(&l.state);
    l.read_unlock();
    w.join();
    r.join();
    EXPECT_EQ(writer_at, 1);
    EXPECT_EQ(reader_at, 2);
    EXPECT_EQ(l.state.load(), 0u);
}

// With both kinds waiting, the write unlock wakes one writer, which runs with
// the readers-waiting bit still set.
TEST(RwLockCore, WriterPreferredAndReadersBitKept) {
    rw::RwLock l;
    futex_spy::reset();
    l.write();
    unsigned state_in_writer = 0;
    std::thread w([&] {
        l.write();
        state_in_writer = l.state.load();
        l.write_unlock();
    });
    await_sleeper(&l.writer_notify);
    std::thread r([&] {
        l.read();
        l.read_unlock();
    });
    await_sleeper(&l.state);
    l.write_unlock();
    w.join();
    r.join();
    EXPECT_EQ(state_in_writer, rw::WRITE_LOCKED | rw::READERS_WAITING | rw::WRITERS_WAITING);
    EXPECT_EQ(l.state.load(), 0u);
}

// If the writers-waiting bit is set but no writer sleeps, the readers are
// woken instead of being left asleep.
TEST(RwLockCore, NoWriterAsleepWakesReaders) {
    rw::RwLock l;
    futex_spy::reset();
    l.write();
    std::thread r([&] {
        l.read();
        l.read_unlock();
    });
    await_sleeper(&l.state);
    l.state.fetch_or(rw::WRITERS_WAITING);
    unsigned notify_before = l.writer_notify.load();
    l.write_unlock();
    r.join();
    EXPECT_EQ(l.writer_notify.load(), notify_before + 1);
    EXPECT_EQ(l.state.load(), 0u);
}

TEST(RwLockCore, MaximumReaders) {
    rw::RwLock l;
    l.state.store(rw::MAX_READERS - 1);
    l.read();  // the 0x3FFFFFFE-th reader
    EXPECT_EQ(l.state.load(), rw::MAX_READERS);
    EXPECT_FALSE(l.try_read());
    EXPECT_DEATH(l.read(), "panicked at .*\ntoo many active read locks on RwLock\n");
    l.read_unlock();
    EXPECT_EQ(l.state.load(), rw::MAX_READERS - 1);
}

TEST(RwLockCore, WakeWithLockedStateIsAnAssertion) {
    rw::RwLock l;
    EXPECT_DEATH(l.wake_writer_or_readers(1), "\nassertion failed: is_unlocked\\(state\\)\n");
}

TEST(RwLock, DowngradeLetsReadersIn) {
    zs::sync::nonpoison::RwLock<int> l(1);
    futex_spy::reset();
    auto w = l.write();
    *w = 2;
    int seen = 0;
    std::thread r([&] { seen = *l.read(); });
    await_sleeper(&l.raw().state);
    auto g = zs::sync::nonpoison::RwLockWriteGuard<int>::downgrade(std::move(w));
    r.join();
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(l.try_write().is_err());
    EXPECT_EQ(*g, 2);
}

TEST(RwLock, TryVariants) {
    zs::sync::poison::RwLock<int> l(0);
    {
        auto r = l.read().unwrap();
        EXPECT_TRUE(l.try_read().is_ok());
        auto w = l.try_write();
        ASSERT_TRUE(w.is_err());
        EXPECT_TRUE(w.error().is_would_block());
    }
    EXPECT_TRUE(l.try_write().is_ok());
}

// Only a writer that was not already panicking poisons the lock.
TEST(RwLock, WriterPoisonsReaderDoesNot) {
    namespace pc = zs::panicking::panic_count;
    zs::sync::RwLock<int> l(1);
    {
        auto r = l.read().unwrap();
        ASSERT_TRUE(pc::increase(true).is_none());
        { auto moved = std::move(r); }
        pc::decrease();
    }
    EXPECT_FALSE(l.is_poisoned());
    {
        auto w = l.write().unwrap();
        *w = 2;
        ASSERT_TRUE(pc::increase(true).is_none());
        { auto moved = std::move(w); }
        pc::decrease();
    }
    EXPECT_TRUE(l.is_poisoned());
    auto r = l.read();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*std::move(r.error()).into_inner(), 2);
}

}  // namespace
