// Condition variables (timed waits included), the barrier and the futex
// wrapper's timeouts.
#include "std/src/sync/poison/condvar.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "futex_spy.hpp"
#include "std/src/sync/barrier.hpp"
#include "std/src/sync/nonpoison/condvar.hpp"
#include "unwind.hpp"

namespace {

namespace zs = zelk::std;
namespace fx = zs::sys::pal::unix::futex;
using zelk::core::time::Duration;
using zs::sys::pal::unix::time::Timespec;

double now_s() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The deadline is now + timeout; whatever cannot be represented means no
// timeout at all.
TEST(Futex, DeadlineArithmetic) {
    constexpr int64_t MAX = INT64_MAX;
    constexpr uint64_t UMAX = uint64_t(INT64_MAX);
    const struct {
        Timespec now;
        Duration timeout;
        bool some;
        Timespec want;
    } cases[] = {
        {{5, 0}, Duration::new_(0, 0), true, {5, 0}},
        {{5, 500'000'000}, Duration::new_(1, 499'999'999), true, {6, 999'999'999}},
        // Nanoseconds that reach a whole second carry it.
        {{5, 500'000'000}, Duration::new_(1, 500'000'000), true, {7, 0}},
        {{5, 999'999'999}, Duration::new_(0, 999'999'999), true, {6, 999'999'998}},
        {{0, 0}, Duration::new_(UMAX, 999'999'999), true, {MAX, 999'999'999}},
        // The largest duration, and seconds just past the signed range: even
        // where the true sum would fit (a negative clock), there is none.
        {{0, 0}, zelk::core::time::MAX, false, {}},
        {{12345, 678}, zelk::core::time::MAX, false, {}},
        {{0, 0}, Duration::new_(UMAX + 1, 0), false, {}},
        {{-5, 0}, Duration::new_(UMAX + 1, 0), false, {}},
        // The seconds' sum overflows, or only the carried second does.
        {{1, 0}, Duration::new_(UMAX, 0), false, {}},
        {{MAX, 0}, Duration::new_(1, 0), false, {}},
        {{MAX, 999'999'999}, Duration::new_(0, 1), false, {}},
        {{MAX - 1, 999'999'999}, Duration::new_(0, 1), true, {MAX, 0}},
    };
    for (const auto& c : cases) {
        auto d = fx::deadline_after(c.now, c.timeout);
        ASSERT_EQ(d.is_some(), c.some) << c.now.tv_sec << "." << c.now.tv_nsec << " + "
                                       << c.timeout.as_secs() << "." << c.timeout.subsec_nanos();
        if (c.some) {
            EXPECT_EQ(d->tv_sec, c.want.tv_sec) << c.now.tv_sec << " + " << c.timeout.as_secs();
            EXPECT_EQ(d->tv_nsec, c.want.tv_nsec) << c.now.tv_sec << " + " << c.timeout.as_secs();
        }
    }
}

TEST(Futex, WaitReturnsAtOnceOnOtherValueAndTimesOut) {
    fx::Futex w{1};
    EXPECT_TRUE(fx::futex_wait(&w, 0, zelk::Some(Duration::from_secs(10))));
    double t0 = now_s();
    EXPECT_FALSE(fx::futex_wait(&w, 1, zelk::Some(Duration::from_millis(50))));
    EXPECT_GE(now_s() - t0, 0.049);
    // A zero timeout is a deadline already reached.
    EXPECT_FALSE(fx::futex_wait(&w, 1, zelk::Some(zelk::core::time::ZERO)));
    EXPECT_FALSE(fx::futex_wake(&w));  // nobody sleeps
}

// A timeout whose deadline overflows means no timeout at all.
TEST(Futex, OverflowingTimeoutWaitsUntilWoken) {
    fx::Futex w{0};
    futex_spy::reset();
    std::atomic<int> result{-1};
    std::thread t([&] { result = fx::futex_wait(&w, 0, zelk::Some(zelk::core::time::MAX)); });
    while (futex_spy::count(&w, futex_spy::WAIT) < 1) usleep(1000);
    usleep(50000);
    EXPECT_EQ(result.load(), -1);  // still asleep
    w.store(1);
    while (!fx::futex_wake(&w) && result.load() == -1) usleep(1000);
    t.join();
    EXPECT_EQ(result.load(), 1);
}

// An interrupted wait re-checks the word and sleeps again; only a changed
// value ends it.
TEST(Futex, InterruptedWaitSleepsAgain) {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the kernel reports EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    fx::Futex w{0};
    futex_spy::reset();
    std::atomic<int> result{-1};
    std::thread t([&] { result = fx::futex_wait(&w, 0, zelk::None); });
    while (futex_spy::count(&w, futex_spy::WAIT) < 1) usleep(1000);
    usleep(20000);
    pthread_kill(t.native_handle(), SIGUSR1);
    while (futex_spy::count(&w, futex_spy::WAIT) < 2 && result.load() == -1) usleep(1000);
    usleep(20000);
    EXPECT_EQ(result.load(), -1) << "the interrupted wait returned";
    w.store(1);
    while (result.load() == -1) {
        fx::futex_wake(&w);
        usleep(1000);
    }
    t.join();
    EXPECT_EQ(result.load(), 1);
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(Condvar, PingPong) {
    zs::sync::poison::Mutex<int> m(0);
    zs::sync::poison::Condvar cv;
    constexpr int ROUNDS = 2000;
    // Each side waits for its parity, then hands the turn over.
    auto player = [&](int parity) {
        for (int i = 0; i < ROUNDS; ++i) {
            auto g = m.lock().unwrap();
            g = cv.wait_while(std::move(g), [&](int& v) { return v % 2 != parity; }).unwrap();
            *g += 1;
            cv.notify_one();
        }
    };
    std::thread a(player, 0), b(player, 1);
    a.join();
    b.join();
    EXPECT_EQ(*m.lock().unwrap(), 2 * ROUNDS);
}

// A notification sent after the wait has unlocked the mutex but before it
// sleeps is not lost: here it is sent from inside the unlock's own wake,
// which a second thread blocked on the mutex makes the unlock call.
zs::sync::poison::Mutex<int> LOST_WAKE_MUTEX(0);
zs::sync::poison::Condvar LOST_WAKE_CONDVAR;

TEST(Condvar, NotifyBetweenUnlockAndSleepIsNotLost) {
    auto g = LOST_WAKE_MUTEX.lock().unwrap();
    futex_spy::reset();
    std::thread contender([] { (void)LOST_WAKE_MUTEX.lock().unwrap(); });
    while (futex_spy::count_op(futex_spy::WAIT) < 1) usleep(1000);
    futex_spy::ON_WAKE.store([] { LOST_WAKE_CONDVAR.notify_one(); });
    auto r = LOST_WAKE_CONDVAR.wait_timeout(std::move(g), Duration::from_secs(5)).unwrap();
    EXPECT_EQ(futex_spy::ON_WAKE.load(), nullptr) << "the unlock made no wake call";
    EXPECT_FALSE(r.result.timed_out()) << "the notification in the window was lost";
    { auto release = std::move(r.guard); }
    contender.join();
}

// A plain wait on a poisoned mutex hands the guard back inside the error.
TEST(Condvar, WaitReportsPoisoning) {
    zs::sync::poison::Mutex<int> m(5);
    zs::sync::poison::Condvar cv;
    EXPECT_TRUE(unwind::panics([&] {
        auto g = m.lock().unwrap();
        unwind::raise_panic();
    }));
    ASSERT_TRUE(m.is_poisoned());
    std::atomic<bool> woken{false};
    std::thread notifier([&] {
        while (!woken.load()) {
            cv.notify_one();
            usleep(1000);
        }
    });
    auto locked = m.lock();
    ASSERT_TRUE(locked.is_err());
    auto r = cv.wait(std::move(locked.error()).into_inner());
    woken.store(true);
    notifier.join();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*std::move(r.error()).into_inner(), 5);
}

TEST(Condvar, WaitTimeoutReturnsFalseWithMutexHeld) {
    zs::sync::poison::Mutex<int> m(0);
    zs::sync::poison::Condvar cv;
    auto g = m.lock().unwrap();
    double t0 = now_s();
    auto r = cv.wait_timeout(std::move(g), Duration::from_millis(30)).unwrap();
    EXPECT_GE(now_s() - t0, 0.029);
    EXPECT_TRUE(r.result.timed_out());
    bool other_got_it = true;
    std::thread([&] { other_got_it = m.try_lock().is_ok(); }).join();
    EXPECT_FALSE(other_got_it);
}

TEST(Condvar, HugeTimeoutIsWokenByNotify) {
    zs::sync::nonpoison::Mutex<bool> m(false);
    zs::sync::nonpoison::Condvar cv;
    std::atomic<int> woken{-1};
    std::thread t([&] {
        auto g = m.lock();
        while (!*g) woken = cv.wait_timeout(g, Duration::new_(UINT64_MAX, 0));
    });
    usleep(30000);
    {
        auto g = m.lock();
        *g = true;
        cv.notify_all();
    }
    t.join();
    EXPECT_EQ(woken.load(), 1);
}

// The timeout bounds the whole wait, across notifications that leave the
// predicate true; a predicate that turns false ends it early.
TEST(Condvar, WaitTimeoutWhile) {
    using zs::sync::poison::Condvar;
    using zs::sync::poison::Mutex;
    {
        Mutex<int> m(0);
        Condvar cv;
        std::atomic<bool> stop{false}, gave_up{false};
        // Wakes the waiter every few milliseconds without changing the value.
        std::thread pinger([&] {
            for (int i = 0; i < 1000 && !stop.load(); ++i) {
                cv.notify_all();
                usleep(5000);
            }
            gave_up = !stop.load();
        });
        double t0 = now_s();
        auto r = cv.wait_timeout_while(m.lock().unwrap(), Duration::from_millis(60), [](int& v) {
                       return v == 0;
                   }).unwrap();
        double waited = now_s() - t0;
        stop = true;
        pinger.join();
        EXPECT_TRUE(r.result.timed_out());
        EXPECT_GE(waited, 0.059);
        EXPECT_FALSE(gave_up.load()) << "the wait outlived the notifications";
        bool other_got_it = true;
        std::thread([&] { other_got_it = m.try_lock().is_ok(); }).join();
        EXPECT_FALSE(other_got_it);
    }
    for (Duration limit : {zelk::core::time::MAX, Duration::from_secs(30)}) {
        Mutex<int> m(0);
        Condvar cv;
        std::thread setter([&] {
            usleep(20000);
            *m.lock().unwrap() = 5;
            cv.notify_one();
        });
        auto r =
            cv.wait_timeout_while(m.lock().unwrap(), limit, [](int& v) { return v == 0; }).unwrap();
        EXPECT_FALSE(r.result.timed_out());
        EXPECT_EQ(*r.guard, 5);
        setter.join();  // it released the lock before notifying
    }
    {
        Mutex<int> m(1);
        Condvar cv;
        // A zero timeout tests the predicate and does not sleep.
        for (int blocking : {0, 1}) {
            auto r = cv.wait_timeout_while(m.lock().unwrap(), zelk::core::time::ZERO, [&](int& v) {
                           return v == blocking;
                       }).unwrap();
            EXPECT_EQ(r.result.timed_out(), blocking == 1);
        }
    }
}

TEST(NonpoisonCondvar, WaitTimeoutWhile) {
    zs::sync::nonpoison::Mutex<int> m(0);
    zs::sync::nonpoison::Condvar cv;
    {
        auto g = m.lock();
        double t0 = now_s();
        EXPECT_FALSE(
            cv.wait_timeout_while(g, Duration::from_millis(30), [](int& v) { return v == 0; }));
        EXPECT_GE(now_s() - t0, 0.029);
        EXPECT_TRUE(m.try_lock().is_err());  // still held
    }
    std::thread setter([&] {
        usleep(20000);
        *m.lock() = 1;
        cv.notify_all();
    });
    auto g = m.lock();
    EXPECT_TRUE(cv.wait_timeout_while(g, zelk::core::time::MAX, [](int& v) { return v == 0; }));
    EXPECT_EQ(*g, 1);
    setter.join();
}

TEST(Barrier, GenerationsReleaseTogetherWithOneLeader) {
    constexpr int N = 6, GENERATIONS = 300;
    zs::sync::Barrier b(N);
    std::atomic<int> arrived{0}, leaders{0}, early{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < N; ++i)
        ts.emplace_back([&] {
            for (int g = 0; g < GENERATIONS; ++g) {
                arrived.fetch_add(1);
                if (b.wait().is_leader()) leaders.fetch_add(1);
                // Everyone of this generation has arrived before anyone leaves.
                if (arrived.load() < (g + 1) * N) early.fetch_add(1);
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(leaders.load(), GENERATIONS);
    EXPECT_EQ(early.load(), 0);
}

TEST(Barrier, ZeroOrOneNeverBlocks) {
    for (size_t n : {size_t{0}, size_t{1}}) {
        zs::sync::Barrier b(n);
        EXPECT_TRUE(b.wait().is_leader());
        EXPECT_TRUE(b.wait().is_leader());
    }
}

}  // namespace
