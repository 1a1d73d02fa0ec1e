// The reader-writer lock core and its typed wrappers.
#include "std/src/sync/poison/rwlock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "futex_spy.hpp"
#include "std/src/sync/mod.hpp"
#include "std/src/sync/nonpoison/rwlock.hpp"
#include "support/panic.hpp"
#include "unwind.hpp"

namespace {

using zelk::Option;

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
    std::atomic<bool> done{false};
    std::thread r([&] {
        l.read();
        l.read_unlock();
        done = true;
    });
    await_sleeper(&l.state);
    l.state.fetch_or(rw::WRITERS_WAITING);
    unsigned notify_before = l.writer_notify.load();
    l.write_unlock();
    for (int i = 0; i < 2000 && !done.load(); ++i) usleep(1000);
    if (!done.load()) {
        ADD_FAILURE() << "the reader was left asleep";
        l.state.store(0);  // let it go, so that the test ends
        zs::sys::pal::unix::futex::futex_wake_all(&l.state);
    }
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
    auto c = zelk_test::catch_panic([&] { l.read(); });
    ASSERT_TRUE(c);
    EXPECT_EQ(c->message, "too many active read locks on RwLock");
    EXPECT_EQ(l.state.load(), rw::MAX_READERS);
    l.read_unlock();
    EXPECT_EQ(l.state.load(), rw::MAX_READERS - 1);
}

TEST(RwLockCore, WakeWithLockedStateIsAnAssertion) {
    rw::RwLock l;
    auto c = zelk_test::catch_panic([&] { l.wake_writer_or_readers(1); });
    ASSERT_TRUE(c);
    EXPECT_EQ(c->message, "assertion failed: is_unlocked(state)");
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

// A write guard taken before a panic and downgraded while it unwinds (in a
// drop on the way out) poisons the lock as its release would.
TEST(RwLock, DowngradeWhilePanickingPoisons) {
    using zs::sync::poison::RwLockWriteGuard;
    zs::sync::poison::RwLock<int> l(1);
    struct DowngradesOnTheWayOut {
        Option<RwLockWriteGuard<int>> w;
        ~DowngradesOnTheWayOut() {
            auto r = RwLockWriteGuard<int>::downgrade(std::move(*w.take()));
            EXPECT_EQ(*r, 2);
        }
    };
    EXPECT_TRUE(unwind::panics([&] {
        DowngradesOnTheWayOut d{Option<RwLockWriteGuard<int>>(l.write().unwrap())};
        **d.w = 2;
        unwind::raise_panic();
    }));
    EXPECT_TRUE(l.is_poisoned());
    // Downgrading without a panic leaves it alone.
    zs::sync::poison::RwLock<int> calm(1);
    { auto r = RwLockWriteGuard<int>::downgrade(calm.write().unwrap()); }
    EXPECT_FALSE(calm.is_poisoned());
}

// Only a writer poisons the lock.
TEST(RwLock, WriterPoisonsReaderDoesNot) {
    zs::sync::RwLock<int> l(1);
    EXPECT_TRUE(unwind::panics([&] {
        auto r = l.read().unwrap();
        unwind::raise_panic();
    }));
    EXPECT_FALSE(l.is_poisoned());
    EXPECT_TRUE(unwind::panics([&] {
        auto w = l.write().unwrap();
        *w = 2;
        unwind::raise_panic();
    }));
    EXPECT_TRUE(l.is_poisoned());
    auto r = l.read();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*std::move(r.error()).into_inner(), 2);
}

}  // namespace
