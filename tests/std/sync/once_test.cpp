// One-time initialisation: Once, OnceLock, LazyLock and the single-threaded
// cells.
#include "std/src/sync/once.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/src/cell/lazy.hpp"
#include "core/src/cell/once.hpp"
#include "futex_spy.hpp"
#include "std/src/sync/lazy_lock.hpp"
#include "std/src/sync/once_lock.hpp"
#include "support/drop.hpp"
#include "support/panic.hpp"
#include "unwind.hpp"

namespace {

namespace zs = zelk::std;
namespace of = zs::sys::sync::once::futex;
using zs::sync::Once;
using zs::sync::OnceState;

using zelk_test::catch_panic;
// Shared by `call_once` and `wait`, which panic with the same text.
const std::string POISONED = "Once instance has previously been poisoned";

// The location prefix "file:line:" of a call on line `line` of this file.
std::string at_line(int line) { return std::string(__FILE__) + ":" + std::to_string(line) + ":"; }

// Counts the waits logged since the last `futex_spy::reset`, so a test must reset before it starts
// the waiter. An older entry for the same address would end the loop too early.
void await_sleepers(const void* word, int n) {
    while (futex_spy::count(word, futex_spy::WAIT) < n) usleep(1000);
    // The spy logs a call before passing it to the kernel, so the count alone does not mean that
    // the thread is asleep yet.
    usleep(20000);
}

TEST(Once, CompletesWithoutKernelWhenNobodyWaits) {
    Once once;
    EXPECT_EQ(once.inner.state_and_queued.load(), 3u);  // not all-zero
    futex_spy::reset();
    int runs = 0;
    once.call_once([&] { ++runs; });
    once.call_once([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(once.is_completed());
    // The total covers wakes as well as waits, so completing a once that has no waiters must skip
    // the wake call too.
    EXPECT_EQ(futex_spy::total(), 0);
}

// Sixteen racers: one runs the function; the others return only after it
// has returned, and see what it wrote.
TEST(Once, SixteenThreadsRace) {
    // Repeated on a fresh once, since a single round may not make the threads overlap.
    for (int round = 0; round < 50; ++round) {
        Once once;
        std::atomic<int> runs{0};
        long data = 0;  // plain: published by the once
        std::atomic<int> stale{0};
        std::vector<std::thread> ts;
        for (int i = 0; i < 16; ++i)
            ts.emplace_back([&] {
                once.call_once([&] {
                    runs.fetch_add(1);
                    // Rounds 0, 5, 10 and so on hold the function for 2 ms, so the other threads
                    // arrive while it runs. The remaining rounds finish quickly and test arrival
                    // around the moment of completion.
                    usleep(round % 5 == 0 ? 2000 : 0);
                    // Written after the pause, so a thread let through too early would still read
                    // 0.
                    data = 42;
                });
                if (data != 42) stale.fetch_add(1);
            });
        for (auto& t : ts) t.join();
        EXPECT_EQ(runs.load(), 1);
        EXPECT_EQ(stale.load(), 0);
    }
}

TEST(Once, PoisonedByStateAndRecoveredByForce) {
    Once once;
    // The function returns normally, but `poison` makes the call end with the once poisoned
    // instead of complete.
    once.call_once_force([](OnceState& s) {
        EXPECT_FALSE(s.is_poisoned());
        s.poison();
    });
    EXPECT_FALSE(once.is_completed());
    // The mask drops the bits outside the state, such as the queued mark, so only the state itself
    // is compared.
    EXPECT_EQ(once.inner.state_and_queued.load() & of::STATE_MASK, of::POISONED);
    // The panic names the caller's location.
    int line = 0;
    // The assignment and the call must stay on one source line, because the panic's location is
    // compared with the recorded number. The comma operator makes sure that the assignment happens
    // first.
    auto c = catch_panic([&] { line = __LINE__, once.call_once([] {}); });
    ASSERT_TRUE(c);
    EXPECT_EQ(c->message, POISONED);
    EXPECT_EQ(c->location.rfind(at_line(line), 0), 0u) << c->location;
    auto w = catch_panic([&] { line = __LINE__, once.wait(); });
    ASSERT_TRUE(w);
    EXPECT_EQ(w->message, POISONED);
    EXPECT_EQ(w->location.rfind(at_line(line), 0), 0u) << w->location;
    bool saw_poisoned = false;
    // Forcing is the way out of the poisoned state: the function runs, is told of the poison and,
    // as it does not poison again, completes the once.
    once.call_once_force([&](OnceState& s) { saw_poisoned = s.is_poisoned(); });
    EXPECT_TRUE(saw_poisoned);
    EXPECT_TRUE(once.is_completed());
    // Returns at once now, where the same call panicked while the once was poisoned.
    once.wait();
}

// Waiters asleep while the initialiser poisons the once: a forcing waiter
// takes over and sees `poisoned`; a plain waiter panics.
TEST(Once, WaitersOfAPoisonedOnce) {
    Once once;
    futex_spy::reset();
    std::atomic<bool> release{false};
    // Keeps the once running until `release` is set, which gives the forcing thread time to queue
    // up behind it.
    std::thread runner([&] {
        once.call_once_force([&](OnceState& s) {
            while (!release.load()) usleep(1000);
            s.poison();
        });
    });
    while (once.inner.state_and_queued.load() == of::INCOMPLETE) usleep(1000);
    // -1 means that the forcing function never ran; otherwise the flag is stored as 0 or 1.
    std::atomic<int> forced_saw{-1};
    std::thread forcer(
        [&] { once.call_once_force([&](OnceState& s) { forced_saw = s.is_poisoned(); }); });
    // The release has to wait for this. A thread that arrived after the poisoning would find the
    // once poisoned without sleeping, and the hand-over would go untested.
    await_sleepers(&once.inner.state_and_queued, 1);
    // The sleeper has added the queued mark to the running state, which tells the runner that
    // somebody needs waking.
    EXPECT_EQ(once.inner.state_and_queued.load(), of::RUNNING | of::QUEUED);
    release = true;
    runner.join();
    forcer.join();
    EXPECT_EQ(forced_saw.load(), 1);
    EXPECT_TRUE(once.is_completed());
}

// A plain waiter asleep while the initialiser poisons the once panics.
TEST(Once, PlainWaiterPanicsWhenPoisoned) {
    Once once;
    std::atomic<bool> started{false};
    std::thread runner([&] {
        once.call_once_force([&](OnceState& s) {
            // Set inside the function, so once the main thread sees it the once is certainly
            // running.
            started = true;
            // Leaves the main thread time to go to sleep on the once before it is poisoned.
            usleep(50000);
            s.poison();
        });
    });
    while (!started.load()) usleep(1000);
    auto c = catch_panic([&] { once.call_once([] {}); });  // sleeps, then finds it poisoned
    // Joined before the assertion, because a failing ASSERT returns from the test, and destroying
    // a thread that is still joinable ends the program.
    runner.join();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->message, POISONED);
}

// `wait` on a never-started once, and `wait_force` on a poisoned one, block
// until another thread completes it.
TEST(Once, WaitBlocksUntilSomeoneCompletes) {
    // The two rounds cover the two idle states: never started, and left poisoned by an earlier
    // call. In neither is a function running, so the waiter sleeps until somebody else starts and
    // finishes one.
    for (bool poisoned_first : {false, true}) {
        Once once;
        if (poisoned_first) once.call_once_force([](OnceState& s) { s.poison(); });
        // Reset after the poisoning call and before the waiter starts, so that the waiter's own
        // sleep is what gets counted.
        futex_spy::reset();
        std::atomic<bool> done{false};
        std::thread w([&] {
            if (poisoned_first)
                once.wait_force();
            else
                once.wait();
            done = true;
        });
        await_sleepers(&once.inner.state_and_queued, 1);
        // The waiter has slept by now, so a true value here would mean that it returned without a
        // completed once.
        EXPECT_FALSE(done.load());
        // The forcing form serves both rounds, since a plain `call_once` would panic on the
        // poisoned once.
        once.call_once_force([](OnceState&) {});
        w.join();
        EXPECT_TRUE(done.load());
    }
}

// A panicking initialiser leaves the once poisoned: `call_once` then panics,
// `call_once_force` runs with `poisoned` set.
TEST(Once, PanickingInitialiserPoisons) {
    Once once;
    EXPECT_TRUE(unwind::panics([&] { once.call_once([] { unwind::raise_panic(); }); }));
    // Compared without the mask: nobody waited, so no queued mark may be left beside the state.
    EXPECT_EQ(once.inner.state_and_queued.load(), of::POISONED);
    auto c = catch_panic([&] { once.call_once([] {}); });
    ASSERT_TRUE(c);
    EXPECT_EQ(c->message, POISONED);
    // The refused call changes nothing, so each later `call_once` would panic in the same way
    // until a forced call succeeds.
    EXPECT_EQ(once.inner.state_and_queued.load(), of::POISONED);
    bool saw = false;
    once.call_once_force([&](OnceState& s) { saw = s.is_poisoned(); });
    EXPECT_TRUE(saw);
    EXPECT_TRUE(once.is_completed());
}

// Sleepers are woken when the initialiser panics; a forcing one takes over.
TEST(Once, ForcingWaiterTakesOverFromPanickedInitialiser) {
    Once once;
    futex_spy::reset();
    std::atomic<bool> release{false};
    std::atomic<bool> runner_panicked{false};
    std::thread runner([&] {
        // The panic is caught on the runner's own thread, as nothing further up that stack would
        // catch it. The result is kept for the main thread to check after the join.
        runner_panicked = unwind::panics([&] {
            once.call_once([&] {
                while (!release.load()) usleep(1000);
                unwind::raise_panic();
            });
        });
    });
    while (once.inner.state_and_queued.load() == of::INCOMPLETE) usleep(1000);
    std::atomic<int> forced_saw{-1};
    std::thread forcer(
        [&] { once.call_once_force([&](OnceState& s) { forced_saw = s.is_poisoned(); }); });
    // The forcing thread must be asleep before the panic, so that only a wake from the unwinding
    // path can let it continue.
    await_sleepers(&once.inner.state_and_queued, 1);
    release = true;
    runner.join();
    forcer.join();
    EXPECT_TRUE(runner_panicked.load());
    EXPECT_EQ(forced_saw.load(), 1);
    EXPECT_TRUE(once.is_completed());
    // A lower bound, because the forcing thread may make a wake call of its own when it completes
    // the once.
    EXPECT_GE(futex_spy::count(&once.inner.state_and_queued, futex_spy::WAKE), 1);
}

TEST(Once, PlainWaiterPanicsWhenInitialiserPanics) {
    Once once;
    std::atomic<bool> started{false};
    std::thread runner([&] {
        // Checks on the runner's thread that the panic still reaches the caller after the once has
        // been marked and its waiters woken.
        EXPECT_TRUE(unwind::panics([&] {
            once.call_once([&] {
                started = true;
                // Gives the main thread time to queue up, so that it meets the panic as a sleeper
                // and not as a late arrival.
                usleep(50000);
                unwind::raise_panic();
            });
        }));
    });
    while (!started.load()) usleep(1000);
    auto c = catch_panic([&] { once.call_once([] {}); });
    runner.join();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->message, POISONED);
}

TEST(OnceLock, PanickingInitialiserLeavesItEmptyForTheNextOne) {
    zs::sync::OnceLock<int> cell;
    EXPECT_TRUE(unwind::panics([&] { cell.get_or_init([]() -> int { unwind::raise_panic(); }); }));
    EXPECT_EQ(cell.get(), nullptr);
    // Unlike a plain `call_once`, the next initialiser is not refused after a panic: it runs and
    // its value is stored.
    EXPECT_EQ(cell.get_or_init([] { return 4; }), 4);
}

TEST(LazyLock, PanickedFunctionPoisonsEveryLaterAccess) {
    zs::sync::LazyLock<int> lazy([]() -> int { unwind::raise_panic(); });
    EXPECT_TRUE(unwind::panics([&] { (void)*lazy; }));
    // `get` neither runs the function nor panics on a poisoned lock; it reports that there is no
    // value.
    EXPECT_EQ(lazy.get(), nullptr);
    // Every later access, in any thread, panics inside its own initialiser,
    // which leaves the lock poisoned for the next one.
    for (int i = 0; i < 3; ++i) {
        // The first access let the function's own panic through. From here on the function is not
        // run again, and the message is the lock's own.
        auto c = catch_panic([&] { (void)*lazy; });
        ASSERT_TRUE(c);
        EXPECT_EQ(c->message, "LazyLock instance has previously been poisoned");
    }
    bool other_panicked = false;
    std::thread([&] { other_panicked = unwind::panics([&] { (void)*lazy; }); }).join();
    EXPECT_TRUE(other_panicked);
    EXPECT_EQ(lazy.get(), nullptr);
}

TEST(OnceLock, RacingInitialisersStoreOneValue) {
    zs::sync::OnceLock<std::string> cell;
    EXPECT_EQ(cell.get(), nullptr);
    std::atomic<int> runs{0};
    std::vector<std::thread> ts;
    // Sized before the threads start, so each writes its own element and the vector never moves
    // them.
    std::vector<const std::string*> seen(16);
    for (int i = 0; i < 16; ++i)
        ts.emplace_back([&, i] {
            // The result is a reference into the cell, so keeping its address shows later whether
            // every thread got the same object and not merely an equal one.
            seen[i] = &cell.get_or_init([&] {
                runs.fetch_add(1);
                return std::string("value ") + std::to_string(i);
            });
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(runs.load(), 1);
    for (auto* p : seen) EXPECT_EQ(p, cell.get());
    // Any of the sixteen threads may win, so only the part of the text common to them all can be
    // checked.
    EXPECT_EQ(cell.get()->rfind("value ", 0), 0u);
}

TEST(OnceLock, FailedTryInitLeavesItEmptyAndRetries) {
    zs::sync::OnceLock<int> cell;
    int calls = 0;
    // The error goes back to the caller and is not remembered, so the second attempt below starts
    // from an empty cell.
    auto r = cell.get_or_try_init([&]() -> zelk::Result<int, const char*> {
        ++calls;
        return zelk::Err("nope");
    });
    ASSERT_TRUE(r.is_err());
    EXPECT_STREQ(r.error(), "nope");
    EXPECT_EQ(cell.get(), nullptr);
    auto r2 = cell.get_or_try_init([&]() -> zelk::Result<int, const char*> {
        ++calls;
        return zelk::Ok(7);
    });
    ASSERT_TRUE(r2.is_ok());
    EXPECT_EQ(*r2.value(), 7);
    EXPECT_EQ(calls, 2);
    // The cell already holds 7, so the function that would give 8 is not used.
    EXPECT_EQ(cell.get_or_init([] { return 8; }), 7);
    // Setting a full cell fails and hands back the rejected 9, leaving the 7 in place for `take`.
    auto s = cell.set(9);
    ASSERT_TRUE(s.is_err());
    EXPECT_EQ(s.error(), 9);
    // Taking moves the value out and leaves the cell empty, so a later `set` succeeds again.
    auto taken = cell.take();
    ASSERT_TRUE(taken.is_some());
    EXPECT_EQ(*taken, 7);
    EXPECT_EQ(cell.get(), nullptr);
    EXPECT_TRUE(cell.set(10).is_ok());
    EXPECT_EQ(*cell.get(), 10);
}

std::atomic<int> lazy_calls{0};
// The first call after a reset gives 1 * 100 = 100. A second would give 200, so a repeated
// computation shows in the value as well as in the counter.
int compute() { return ++lazy_calls * 100; }

TEST(LazyLock, ComputedOnceAcrossThreads) {
    // Constant-initialised, as the library's own statics are.
    static constinit zs::sync::LazyLock<int> lazy_static(compute);
    (void)lazy_static;
    zs::sync::LazyLock<int> LAZY(compute);
    // The counter is global, so it is cleared before the threads start; otherwise an earlier run
    // of this test in the same process would change the expected 100.
    lazy_calls = 0;
    // `get` does not force the value, so the threads below still race to compute it.
    EXPECT_EQ(LAZY.get(), nullptr);
    std::vector<std::thread> ts;
    std::atomic<int> bad{0};
    for (int i = 0; i < 16; ++i)
        ts.emplace_back([&] {
            if (*LAZY != 100) bad.fetch_add(1);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(lazy_calls, 1);
}

TEST(LazyLock, OwnsNonTrivialValues) {
    // Forty characters exceed the inline buffer of the common standard libraries, so the string
    // owns heap memory that the lock has to release.
    zs::sync::LazyLock<std::string, std::string (*)()> l([] { return std::string(40, 'x'); });
    EXPECT_EQ(l->size(), 40u);
}

// The inner initialisation wins; the outer value is dropped before the panic.
TEST(OnceCell, ReentrantInitPanicsAfterDroppingOuterValue) {
    // Static because `Noisy` is a local class, and its member functions cannot use the test's
    // automatic variables.
    static std::vector<std::string> events;
    struct Noisy {
        zelk::core::cell::OnceCell<Noisy>* cell;
        int id;
        Noisy(zelk::core::cell::OnceCell<Noisy>* c, int i) : cell(c), id(i) {}
        // The source's id becomes 0, so a moved-from object is dropped silently and each value is
        // logged once, however often it moves on its way into the cell.
        Noisy(Noisy&& o) : cell(o.cell), id(std::exchange(o.id, 0)) {}
        ~Noisy() {
            if (id == 0) return;
            Noisy* in = cell->get();
            // Looks into the cell at the moment of the drop, which records that the inner value
            // was already stored. -1 stands for an empty cell.
            events.push_back("drop " + std::to_string(id) + ", cell holds " +
                             std::to_string(in ? in->id : -1));
        }
    };
    events.clear();
    {
        zelk::core::cell::OnceCell<Noisy> cell;
        auto c = catch_panic([&] {
            // The outer call finds the cell empty and runs its function. The inner call stores
            // value 1, then the outer function returns value 2, finds the cell full, drops the 2
            // and panics.
            cell.get_or_init([&] {
                cell.get_or_init([&] { return Noisy(&cell, 1); });
                return Noisy(&cell, 2);
            });
        });
        ASSERT_TRUE(c);
        EXPECT_EQ(c->message, "reentrant init");
        // Exactly one drop so far: had value 2 replaced value 1, or had it been dropped after the
        // cell was emptied, the text would differ.
        EXPECT_EQ(events, std::vector<std::string>{"drop 2, cell holds 1"});
        ASSERT_NE(cell.get(), nullptr);
        EXPECT_EQ(cell.get()->id, 1);
    }
    EXPECT_EQ(events.size(), 2u);  // the cell dropped the inner value
}

TEST(OnceCell, TryInitAndSet) {
    zelk::core::cell::OnceCell<int> cell;
    // A failed attempt leaves the cell empty, so the `set` of 4 below is the first to store a
    // value; the 5 and the 6 then come too late.
    auto r = cell.get_or_try_init([]() -> zelk::Result<int, int> { return zelk::Err(3); });
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error(), 3);
    EXPECT_EQ(cell.get(), nullptr);
    EXPECT_TRUE(cell.set(4).is_ok());
    EXPECT_TRUE(cell.set(5).is_err());
    EXPECT_EQ(cell.get_or_init([] { return 6; }), 4);
}

TEST(LazyCell, ForcesOnceAndPoisonsOnReentry) {
    int calls = 0;
    auto f = [&] { return ++calls; };
    zelk::core::cell::LazyCell<int, decltype(f)> c(f);
    EXPECT_EQ(c.get(), nullptr);
    // The first dereference runs the function and the second reads the stored result; a second run
    // would give 2.
    EXPECT_EQ(*c, 1);
    EXPECT_EQ(*c, 1);
    EXPECT_EQ(calls, 1);

    // A lambda converts to a plain function pointer only if it captures nothing, so it reaches the
    // cell through this static pointer, which must be set before the cell is forced.
    static zelk::core::cell::LazyCell<int, int (*)()>* self = nullptr;
    zelk::core::cell::LazyCell<int, int (*)()> r([]() -> int { return *self->operator->(); });
    self = &r;
    // Forcing runs the function, which dereferences the same cell while its value is still being
    // computed. The nested access finds the cell without a value or a function to run, and panics
    // with the poison message.
    auto reentered = catch_panic([&] { r.force(); });
    ASSERT_TRUE(reentered);
    EXPECT_EQ(reentered->message, "LazyCell instance has previously been poisoned");

    zelk::core::cell::LazyCell<int, int (*)()> p([]() -> int { unwind::raise_panic(); });
    EXPECT_TRUE(unwind::panics([&] { p.force(); }));
    EXPECT_EQ(p.get(), nullptr);
    // The first force passed on the function's own panic. The function is not run a second time,
    // so this one reports the poisoning.
    auto again = catch_panic([&] { p.force(); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message, "LazyCell instance has previously been poisoned");
}

// A value whose drop panics is dropped once: the lock lets it go first.
TEST(PanickingDrop, OnceLockAndLazyLockDropTheirValueOnce) {
    using zelk_test::PanickyDrop;
    zelk_test::expect_each_value_dropped_once({
        {"OnceLock",
         [](int* d) {
             // The lock is local to the lambda, so its destructor, and with it the value's
             // panicking drop, runs as the lambda ends.
             zs::sync::OnceLock<PanickyDrop> l;
             (void)l.set(PanickyDrop(d, true));
         }},
        {"LazyLock",
         [](int* d) {
             auto f = [d] { return PanickyDrop(d, true); };
             // The lock has to be forced here, because one that was never forced holds no value to
             // drop.
             zs::sync::LazyLock<PanickyDrop, decltype(f)> l(f);
             (void)l.force();
         }},
    });
}

}  // namespace
