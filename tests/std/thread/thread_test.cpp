// Threads in-process: spawning and joining, names, identifiers, the current
// thread, parking, sleeping, spawn hooks and scopes.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "alloc/src/string.hpp"
#include "core/src/fmt/mod.hpp"
#include "std/src/panicking.hpp"
#include "std/src/sys/thread/unix.hpp"
#include "std/src/thread/mod.hpp"
#include "support/panic.hpp"

namespace {

namespace zt = zelk::std::thread;
namespace zc = zelk::core;
using zelk::Str;
using Duration = zelk::core::time::Duration;

std::string str(Str s) { return std::string(s.ptr, s.len); }

template <class T>
std::string debug(const T& v) {
    zelk::alloc::string::String s;
    struct W {
        zelk::alloc::string::String* s;
        zc::fmt::Result write_str(Str t) {
            s->push_str(t);
            return zc::fmt::OK;
        }
    } w{&s};
    (void)zc::fmt::write(w, zc::fmt::format_args<"{:?}">(v));
    return str(s.as_str());
}

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(Spawn, JoinReturnsTheValue) {
    int captured = 20;
    auto h = zt::spawn([captured] { return captured + 22; });
    auto r = std::move(h).join();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 42);
    // A closure that returns nothing joins with the unit value.
    std::atomic<bool> ran{false};
    EXPECT_TRUE(zt::spawn([&] { ran = true; }).join().is_ok());
    EXPECT_TRUE(ran);
}

TEST(Spawn, PanicReachesTheJoinerAsPayload) {
    // Silence the report; the payload is what matters here.
    zelk::std::panicking::set_hook(
        zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo&) {}));
    auto h = zt::spawn([]() -> int { zc::panicking::panic("thread failed"); });
    auto r = std::move(h).join();
    (void)zelk::std::panicking::take_hook();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(str(zelk::std::panicking::payload_as_str(r.error().as_ref())), "thread failed");
    // The joiner itself is not panicking.
    EXPECT_FALSE(zelk::std::panicking::panicking());
    // Re-raising it in the joiner carries the same payload.
    auto again = zelk::std::panic::catch_unwind(
        [&] { zelk::std::panic::resume_unwind(std::move(r.error())); });
    ASSERT_TRUE(again.is_err());
    EXPECT_EQ(str(zelk::std::panicking::payload_as_str(again.error().as_ref())), "thread failed");
}

TEST(Spawn, ResultIsDroppedWhenNobodyJoins) {
    static std::atomic<int> drops{0};
    struct Counted {
        bool live = true;
        Counted() = default;
        Counted(Counted&& o) : live(std::exchange(o.live, false)) {}
        ~Counted() {
            if (live) drops++;
        }
    };
    std::atomic<bool> go{false};
    {
        auto h = zt::spawn([&] {
            while (!go) zt::yield_now();
            return Counted{};
        });
        // Dropping the handle detaches the thread.
    }
    go = true;
    for (int i = 0; i < 2000 && drops == 0; ++i) zt::sleep(Duration::from_millis(1));
    EXPECT_EQ(drops, 1);
}

TEST(Spawn, IdsAreUniqueAcrossWavesOfThreads) {
    // 10,000 threads, 100 at a time, each reporting the id it sees.
    std::set<zelk::u64> seen;
    for (int wave = 0; wave < 100; ++wave) {
        std::vector<zt::JoinHandle<zelk::u64>> hs;
        for (int i = 0; i < 100; ++i)
            hs.push_back(zt::spawn([] { return zt::current::current().id().as_u64(); }));
        for (auto& h : hs) {
            zelk::u64 handle_id = h.thread().id().as_u64();
            auto r = std::move(h).join();
            ASSERT_TRUE(r.is_ok());
            EXPECT_EQ(r.value(), handle_id);
            EXPECT_NE(r.value(), 0u);
            seen.insert(r.value());
        }
    }
    EXPECT_EQ(seen.size(), 10000u);
    // Identifiers only grow: a new one is above every one seen.
    EXPECT_GT(zt::ThreadId::new_().as_u64(), *seen.rbegin());
}

// The counter step on counters of our own: the process-wide one would need
// 2^64 identifiers to reach its end.
TEST(ThreadIdCounter, FirstIsOneAndTheEndPanicsWithoutWrapping) {
    constexpr zelk::u64 kMax = ~zelk::u64{0};
    struct Case {
        zelk::u64 start;
        const char* outcome;  // the identifier, or the panic message
    };
    const Case cases[] = {
        {0, "1"},
        {41, "42"},
        {kMax - 1, "18446744073709551615"},
        {kMax, "failed to generate unique thread ID: bitspace exhausted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        std::atomic<zelk::u64> counter{c.start};
        std::string got;
        std::string msg = zelk_test::panic_message(
            [&] { got = std::to_string(zt::ThreadId::next_from(counter).as_u64()); });
        EXPECT_EQ(got.empty() ? msg : got, c.outcome);
        // An exhausted counter stays at the end, so later calls panic too.
        EXPECT_EQ(counter.load(), c.start == kMax ? kMax : c.start + 1);
    }
}

TEST(Names, StoredWholeButTheOsGetsFifteenBytes) {
    const char* name = "twenty-byte-name-xyz";  // 20 bytes
    auto h = std::move(zt::Builder().name(Str::from_cstr(name)))
                 .spawn([] {
                     char os[64] = {};
                     pthread_getname_np(pthread_self(), os, sizeof os);
                     zelk::Option<Str> n = zt::current::current().name();
                     return std::string(os) + "|" + (n.is_some() ? str(*n) : "none");
                 })
                 .expect("spawn");
    EXPECT_EQ(str(*h.thread().name()), name);
    auto r = std::move(h).join();
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), "twenty-byte-nam|twenty-byte-name-xyz");
}

TEST(Names, InteriorNulPanicsInTheParent) {
    std::atomic<bool> ran{false};
    auto c = zelk_test::catch_panic(
        [&] { (void)zt::Builder().name(Str("bad\0name", 8)).spawn([&] { ran = true; }); });
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->message, "thread name may not contain interior null bytes");
    EXPECT_FALSE(ran);
    // A later name replaces an earlier one.
    auto h = zt::Builder().name("first").name("second").spawn([] {}).expect("spawn");
    EXPECT_EQ(str(*h.thread().name()), "second");
    (void)std::move(h).join();
}

TEST(Names, UnnamedThreadHasNoName) {
    auto r = zt::spawn([] { return zt::current::current().name().is_none(); }).join();
    ASSERT_TRUE(r.is_ok());
    EXPECT_TRUE(r.value());
}

TEST(Debug, IdAndHandle) {
    EXPECT_EQ(debug(zt::ThreadId::from_u64(5)), "ThreadId(5)");
    auto h = zt::Builder().name("dbg \"q\"").spawn([] { zt::park(); }).expect("spawn");
    zelk::u64 id = h.thread().id().as_u64();
    EXPECT_EQ(debug(h.thread()), "Thread { id: ThreadId(" + std::to_string(id) +
                                     "), name: Some(\"dbg \\\"q\\\"\"), .. }");
    h.thread().unpark();
    (void)std::move(h).join();
    auto u = zt::spawn([] { return debug(zt::current::current()); });
    zelk::u64 uid = u.thread().id().as_u64();
    EXPECT_EQ(std::move(u).join().value(),
              "Thread { id: ThreadId(" + std::to_string(uid) + "), name: None, .. }");
}

TEST(Current, SameRecordEveryTime) {
    zt::Thread a = zt::current::current();
    zt::Thread b = zt::current::current();
    EXPECT_EQ(a.as_raw(), b.as_raw());
    EXPECT_EQ(a.id().as_u64(), zt::current::id::get());
    // Outside start-up nothing is the main thread.
    EXPECT_EQ(zt::current::with_current_name([](zelk::Option<Str> n) { return n.is_none(); }),
              zelk::std::thread::MAIN_THREAD_ID.load() == 0);
}

// After the thread-local clean-up has run, `current` panics while the
// identifier stays; `current_or_unnamed` hands out an unnamed handle.
pthread_key_t late_key;
std::string late_report;

TEST(Current, AfterTheThreadLocalCleanUp) {
    // Created after the library's guard key, so its destructor runs later.
    (void)zt::spawn([] { (void)zt::current::current(); }).join();
    ASSERT_EQ(pthread_key_create(
                  &late_key,
                  [](void*) {
                      zelk::u64 id = zt::current::id::get();
                      std::string msg =
                          zelk_test::panic_message([] { (void)zt::current::current(); });
                      zt::Thread t = zt::current::current_or_unnamed();
                      late_report = msg + "|" + (t.id().as_u64() == id ? "same id" : "other id") +
                                    "|" + (t.name().is_none() ? "unnamed" : "named");
                  }),
              0);
    auto h = zt::Builder()
                 .name("late")
                 .spawn([] {
                     (void)zt::current::current();
                     pthread_setspecific(late_key, reinterpret_cast<void*>(1));
                 })
                 .expect("spawn");
    (void)std::move(h).join();
    pthread_key_delete(late_key);
    EXPECT_EQ(late_report,
              "use of std::thread::current() is not possible after the thread's local data has "
              "been destroyed|same id|unnamed");
}

TEST(Park, UnparkBeforeParkCountsOnce) {
    zt::Thread me = zt::current::current();
    me.unpark();
    me.unpark();
    double t0 = now_s();
    zt::park();  // returns at once: the token was there
    EXPECT_LT(now_s() - t0, 1.0);
    // The token is used up: a timed park now waits (or returns early, but
    // never with the token).
    EXPECT_EQ(me.as_raw()->parker.load(), zt::parker::EMPTY);
    zt::park_timeout(Duration::from_millis(20));
    EXPECT_EQ(me.as_raw()->parker.load(), zt::parker::EMPTY);
}

TEST(Park, UnparkWakesAParkedThreadAndPublishesWrites) {
    int data = 0;
    std::atomic<bool> done{false};
    auto h = zt::spawn([&] {
        while (!done.load(std::memory_order_relaxed)) zt::park();
        return data;
    });
    // Wait until it sleeps on the futex, then write and wake it.
    while (h.thread().as_raw()->parker.load() != zt::parker::PARKED) zt::yield_now();
    data = 7;
    done.store(true, std::memory_order_relaxed);
    h.thread().unpark();
    EXPECT_EQ(std::move(h).join().value(), 7);
}

TEST(Park, TimeoutReturnsWithoutUnpark) {
    double t0 = now_s();
    zt::park_timeout(Duration::from_millis(30));
    zt::park_timeout_ms(30);
    // Early returns are allowed, but without an unpark this should not hang.
    EXPECT_LT(now_s() - t0, 5.0);
}

void on_usr1(int) {}

TEST(Sleep, ZeroAndInterrupted) {
    double t0 = now_s();
    zt::sleep(Duration());
    zt::sleep_ms(0);
    EXPECT_LT(now_s() - t0, 0.5);
    // A handler that interrupts the sleep does not shorten it.
    struct sigaction sa {};
    sa.sa_handler = on_usr1;  // no SA_RESTART
    struct sigaction old {};
    sigaction(SIGUSR1, &sa, &old);
    std::atomic<bool> started{false};
    auto h = zt::spawn([&] {
        started = true;
        double s = now_s();
        zt::sleep(Duration::from_millis(300));
        return now_s() - s;
    });
    while (!started) zt::yield_now();
    for (int i = 0; i < 5; ++i) {
        zt::sleep_ms(20);
        pthread_kill(h.as_pthread_t(), SIGUSR1);
    }
    double slept = std::move(h).join().value();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(slept, 0.3);
}

TEST(Sleep, UntilADeadline) {
    auto start = zelk::std::time::Instant::now();
    auto deadline = start + Duration::from_millis(50);
    zt::sleep_until(deadline);
    EXPECT_GE(zelk::std::time::Instant::now(), deadline);
    // A deadline in the past returns at once.
    zt::sleep_until(start);
}

TEST(StackSize, RaisedToTheMinimumAndKeptWhenLarger) {
    for (zelk::usize requested : {zelk::usize{1}, zelk::usize{4096}, zelk::usize{8 << 20}}) {
        SCOPED_TRACE(requested);
        auto h = zt::Builder()
                     .stack_size(requested)
                     .spawn([] {
                         pthread_attr_t attr;
                         pthread_getattr_np(pthread_self(), &attr);
                         size_t size = 0;
                         pthread_attr_getstacksize(&attr, &size);
                         pthread_attr_destroy(&attr);
                         return size;
                     })
                     .expect("spawn");
        size_t got = std::move(h).join().value();
        EXPECT_GE(got, requested);
        EXPECT_GE(got, static_cast<size_t>(PTHREAD_STACK_MIN));
    }
}

TEST(StackSize, BeyondTheAddressSpaceIsAnErrorAndDropsThePackage) {
    struct Case {
        zelk::usize size;
        bool invalid;  // "invalid stack size", else the system's refusal
    };
    for (Case c : {Case{~zelk::usize{0}, true}, Case{~zelk::usize{0} - (1 << 20), false},
                   Case{zelk::usize{1} << 46, false}}) {
        SCOPED_TRACE(c.size);
        auto owned = std::make_shared<int>(0);
        auto r = zt::Builder().stack_size(c.size).spawn([owned] { return *owned; });
        ASSERT_TRUE(r.is_err());
        if (c.invalid) {
            EXPECT_EQ(r.error().kind(), zelk::std::io::ErrorKind::InvalidInput);
            EXPECT_EQ(debug(r.error()).find("invalid stack size") != std::string::npos, true)
                << debug(r.error());
        }
        EXPECT_EQ(owned.use_count(), 1);
    }
}

// Threads whose handles were dropped are joined by later spawns once they
// are gone, and their stacks reused; a live one keeps its stack untouched.
TEST(Stacks, DetachedThreadsGiveTheirStacksBack) {
    namespace unix = zelk::std::sys::thread::unix;
    std::atomic<bool> release{false};
    std::atomic<int> canary_ok{-1};
    (void)zt::spawn([&] {
        volatile unsigned char canary[8192];
        for (unsigned i = 0; i < sizeof canary; ++i) canary[i] = static_cast<unsigned char>(i * 7);
        while (!release.load()) zt::park_timeout(Duration::from_millis(1));
        bool same = true;
        for (unsigned i = 0; i < sizeof canary; ++i)
            same = same && canary[i] == static_cast<unsigned char>(i * 7);
        canary_ok = same ? 1 : 0;
    });
    constexpr int kDetached = 40;
    std::atomic<int> ran{0};
    for (int i = 0; i < kDetached; ++i) (void)zt::spawn([&] { ran.fetch_add(1); });
    while (ran.load() < kDetached) zt::yield_now();
    EXPECT_GE(unix::pool_counts().detached, 1u);
    // Later threads that scribble over their stacks reap the ended ones.
    auto scribble = [] {
        volatile unsigned char junk[64 << 10];
        for (unsigned i = 0; i < sizeof junk; i += 64) junk[i] = 0xa5;
        return junk[128];
    };
    double deadline = now_s() + 20;
    while (unix::pool_counts().detached > 1 && now_s() < deadline)
        EXPECT_EQ(zt::spawn(scribble).join().value(), 0xa5);
    unix::PoolCounts c = unix::pool_counts();
    EXPECT_EQ(c.detached, 1u);  // the live one
    EXPECT_LE(c.cached, 8u);
    release = true;
    while (canary_ok.load() < 0 && now_s() < deadline) zt::sleep_ms(1);
    EXPECT_EQ(canary_ok.load(), 1);
    while (unix::pool_counts().detached > 0 && now_s() < deadline) {
        (void)zt::spawn([] {}).join();
        zt::sleep_ms(1);
    }
    EXPECT_EQ(unix::pool_counts().detached, 0u);
}

// Spawners on several threads at once, joining some children and dropping
// the others: no stack goes to two live threads, and every detached one
// comes back.
TEST(Stacks, ConcurrentSpawnersShareThePool) {
    namespace unix = zelk::std::sys::thread::unix;
    constexpr int kSpawners = 6, kEach = 150;
    std::atomic<int> ran{0}, clobbered{0};
    auto child = [&ran, &clobbered](int tag) {
        volatile int mark[1024];
        for (int i = 0; i < 1024; ++i) mark[i] = tag;
        zt::yield_now();
        for (int i = 0; i < 1024; ++i)
            if (mark[i] != tag) {
                clobbered.fetch_add(1);
                break;
            }
        ran.fetch_add(1);
    };
    std::vector<zt::JoinHandle<void>> spawners;
    for (int s = 0; s < kSpawners; ++s)
        spawners.push_back(zt::spawn([&child, s] {
            for (int i = 0; i < kEach; ++i) {
                auto h = zt::spawn([&child, tag = s * kEach + i] { child(tag); });
                if (i % 2 == 0) (void)std::move(h).join();
            }
        }));
    for (auto& h : spawners) (void)std::move(h).join();
    double deadline = now_s() + 30;
    while (ran.load() < kSpawners * kEach && now_s() < deadline) zt::sleep_ms(1);
    EXPECT_EQ(ran.load(), kSpawners * kEach);
    EXPECT_EQ(clobbered.load(), 0);
    while (unix::pool_counts().detached > 0 && now_s() < deadline) {
        (void)zt::spawn([] {}).join();
        zt::sleep_ms(1);
    }
    EXPECT_EQ(unix::pool_counts().detached, 0u);
    EXPECT_LE(unix::pool_counts().cached, 8u);
}

// Kept stacks are bounded in bytes as well as in number: a few threads with
// big stacks do not leave them all mapped.
TEST(Stacks, KeptStacksAreBoundedInBytes) {
    namespace unix = zelk::std::sys::thread::unix;
    constexpr int kThreads = 5;
    unix::PoolCounts before = unix::pool_counts();
    std::atomic<int> arrived{0};
    std::vector<zt::JoinHandle<void>> hs;
    for (int i = 0; i < kThreads; ++i)
        hs.push_back(zt::Builder()
                         .stack_size(16 << 20)
                         .spawn([&] {
                             arrived.fetch_add(1);
                             while (arrived.load() < kThreads) zt::yield_now();
                         })
                         .expect("spawn"));
    for (auto& h : hs) (void)std::move(h).join();
    unix::PoolCounts c = unix::pool_counts();
    EXPECT_LE(c.cached_bytes, zelk::usize{40} << 20);
    // From an empty cache some are kept, but not all five (80 MiB).
    if (before.cached == 0) {
        EXPECT_GE(c.cached, 1u);
        EXPECT_LT(c.cached, static_cast<zelk::usize>(kThreads));
    }
}

// A handle dropped after its thread is gone gives the stack back at once.
TEST(Stacks, HandleOfAnEndedThreadGivesItsStackBackWhenDropped) {
    namespace unix = zelk::std::sys::thread::unix;
    std::atomic<pid_t> tid{0};
    {
        auto h = zt::spawn([&] { tid = gettid(); });
        // Until the kernel no longer knows the thread.
        while (tid.load() == 0 || syscall(SYS_tgkill, getpid(), tid.load(), 0) == 0)
            zt::sleep_ms(1);
        unix::PoolCounts before = unix::pool_counts();
        { auto dropped = std::move(h); }
        unix::PoolCounts after = unix::pool_counts();
        EXPECT_EQ(after.detached, before.detached);
        EXPECT_EQ(after.cached, std::min<zelk::usize>(before.cached + 1, 8));
    }
}

// Hooks run in the parent, newest first, and their closures in the child in
// the same order, before the child's main function; children inherit them.
std::vector<std::string>* events;
std::atomic<int> hook_lock{0};
void record(const std::string& e) {
    while (hook_lock.exchange(1)) {
    }
    events->push_back(e);
    hook_lock = 0;
}

TEST(SpawnHooks, ParentThenChildInOrderAndInherited) {
    std::vector<std::string> log;
    events = &log;
    auto outer = zt::spawn([] {
        zt::add_spawn_hook([](const zt::Thread& t) {
            std::string n = t.name().is_some() ? str(*t.name()) : "?";
            record("hook A for " + n);
            return [n] { record("closure A in " + n); };
        });
        zt::add_spawn_hook([](const zt::Thread& t) {
            std::string n = t.name().is_some() ? str(*t.name()) : "?";
            record("hook B for " + n);
            return [n] { record("closure B in " + n); };
        });
        auto child = zt::Builder()
                         .name("child")
                         .spawn([] {
                             record("main of child");
                             // Inherited: the grandchild gets both hooks too.
                             (void)zt::Builder().name("grandchild").spawn([] {}).expect("s").join();
                         })
                         .expect("spawn");
        record("spawned");
        (void)std::move(child).join();
    });
    (void)std::move(outer).join();
    std::vector<std::string> want = {
        "hook B for child",        "hook A for child",      "spawned",
        "closure B in child",      "closure A in child",    "main of child",
        "hook B for grandchild",   "hook A for grandchild", "closure B in grandchild",
        "closure A in grandchild",
    };
    // "spawned" races with the child, which may run any part of its start
    // before the parent records it; only the hooks, which run in the parent
    // before the spawn returns, are sure to come first. Compare it apart.
    auto pos = std::find(log.begin(), log.end(), "spawned");
    ASSERT_NE(pos, log.end());
    EXPECT_GE(pos - log.begin(), 2);
    log.erase(pos);
    want.erase(want.begin() + 2);
    EXPECT_EQ(log, want);
    // The test's own thread has no hooks: nothing is recorded.
    log.clear();
    (void)zt::spawn([] {}).join();
    EXPECT_TRUE(log.empty());
}

TEST(SpawnHooks, LongListIsDroppedWithoutRecursion) {
    // 100,000 nodes freed at thread exit on a small stack.
    auto h = zt::Builder()
                 .stack_size(64 << 10)
                 .spawn([] {
                     for (int i = 0; i < 100000; ++i)
                         zt::add_spawn_hook([](const zt::Thread&) { return [] {}; });
                 })
                 .expect("spawn");
    EXPECT_TRUE(std::move(h).join().is_ok());
}

TEST(Scope, ThreadsBorrowAndAllEndBeforeReturn) {
    std::atomic<int> sum{0};
    int values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int got = zt::scope([&](zt::Scope& s) {
        for (int& v : values)
            (void)s.spawn([&sum, p = &v] {
                zt::sleep_ms(5);
                sum += *p;
            });
        auto h = s.spawn([] { return 100; });
        return std::move(h).join().value();
    });
    EXPECT_EQ(got, 100);
    EXPECT_EQ(sum, 36);
}

TEST(Scope, UnjoinedPanicMakesTheScopePanic) {
    zelk::std::panicking::set_hook(
        zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo&) {}));
    // Joined: the scope itself is fine.
    auto joined = zelk::std::panic::catch_unwind([] {
        zt::scope([](zt::Scope& s) {
            auto h = s.spawn([] { zc::panicking::panic("inner"); });
            EXPECT_TRUE(std::move(h).join().is_err());
        });
    });
    (void)zelk::std::panicking::take_hook();
    EXPECT_TRUE(joined.is_ok());
    // The hook sees the thread's panic first, then the scope's.
    auto c = zelk_test::catch_panic([] {
        zt::scope([](zt::Scope& s) { (void)s.spawn([] { zc::panicking::panic("inner"); }); });
    });
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->message, "a scoped thread panicked");
}

TEST(Scope, DebugForm) {
    zt::scope([](zt::Scope& s) {
        std::string d = debug(s);
        EXPECT_EQ(d.rfind("Scope { num_running_threads: 0, a_thread_panicked: false, main_thread: "
                          "Thread { id: ThreadId(",
                          0),
                  0u)
            << d;
        const std::string tail = "), name: None, .. }, .. }";
        ASSERT_GE(d.size(), tail.size());
        EXPECT_EQ(d.substr(d.size() - tail.size()), tail) << d;
    });
}

}  // namespace
