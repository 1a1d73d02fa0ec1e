// Condition variables (timed waits included), the barrier and the futex
// wrapper's timeouts.
#include "std/src/sync/poison/condvar.hpp"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "futex_spy.hpp"
#include "std/src/sync/barrier.hpp"
#include "std/src/sync/nonpoison/condvar.hpp"

namespace {

namespace zs = zelk::std;
namespace fx = zs::sys::pal::unix::futex;
using fx::Deadline;
using fx::Timeout;

double now_s() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TEST(Futex, DeadlineArithmetic) {
    constexpr int64_t MAX = INT64_MAX;
    const struct {
        Deadline now;
        Timeout t;
        bool some;
        Deadline want;
    } cases[] = {
        {{5, 0}, {0, 0}, true, {5, 0}},
        {{5, 999'999'999}, {0, 1}, true, {6, 0}},
        {{5, 500'000'000}, {1, 700'000'000}, true, {7, 200'000'000}},
        {{0, 0}, {uint64_t(MAX), 999'999'999}, true, {MAX, 999'999'999}},
        // Seconds that do not fit a signed 64-bit value.
        {{0, 0}, {uint64_t(MAX) + 1, 0}, false, {}},
        {{0, 0}, {UINT64_MAX, 999'999'999}, false, {}},
        // The sum overflows, directly or through the carried second.
        {{1, 0}, {uint64_t(MAX), 0}, false, {}},
        {{MAX, 999'999'999}, {0, 1}, false, {}},
    };
    for (const auto& c : cases) {
        auto d = fx::deadline_after(c.now, c.t);
        ASSERT_EQ(d.is_some(), c.some) << c.now.sec << " + " << c.t.secs;
        if (c.some) {
            EXPECT_EQ(d->sec, c.want.sec);
            EXPECT_EQ(d->nsec, c.want.nsec);
        }
    }
}

TEST(Futex, WaitReturnsAtOnceOnOtherValueAndTimesOut) {
    fx::Futex w{1};
    EXPECT_TRUE(fx::futex_wait(&w, 0, zelk::Some(Timeout{10, 0})));
    double t0 = now_s();
    EXPECT_FALSE(fx::futex_wait(&w, 1, zelk::Some(Timeout{0, 50'000'000})));
    EXPECT_GE(now_s() - t0, 0.049);
    EXPECT_FALSE(fx::futex_wake(&w));  // nobody sleeps
}

// A timeout whose deadline overflows means no timeout at all.
TEST(Futex, OverflowingTimeoutWaitsUntilWoken) {
    fx::Futex w{0};
    futex_spy::reset();
    std::atomic<int> result{-1};
    std::thread t([&] {
        result = fx::futex_wait(&w, 0, zelk::Some(Timeout{UINT64_MAX, 999'999'999}));
    });
    while (futex_spy::count(&w, futex_spy::WAIT) < 1) usleep(1000);
    usleep(50000);
    EXPECT_EQ(result.load(), -1);  // still asleep
    w.store(1);
    while (!fx::futex_wake(&w) && result.load() == -1) usleep(1000);
    t.join();
    EXPECT_EQ(result.load(), 1);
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

TEST(Condvar, WaitTimeoutReturnsFalseWithMutexHeld) {
    zs::sync::poison::Mutex<int> m(0);
    zs::sync::poison::Condvar cv;
    auto g = m.lock().unwrap();
    double t0 = now_s();
    auto r = cv.wait_timeout(std::move(g), Timeout{0, 30'000'000}).unwrap();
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
        while (!*g) woken = cv.wait_timeout(g, Timeout{UINT64_MAX, 0});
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
