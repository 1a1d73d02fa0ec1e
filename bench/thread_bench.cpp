// Spawning and parking against pthread, ::std::thread and a raw futex.
// Runs under the runtime entry, as a compiled program does, so that each
// spawned thread pays for its alternate signal stack and guard record.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <ctime>

#include "std/src/rt.hpp"
#include "std/src/sys/thread_local/native/eager.hpp"
#include "std/src/thread/local.hpp"
#include "std/src/thread/mod.hpp"
#include "std/src/time.hpp"
#include "support/ratio.hpp"

namespace {

namespace zt = zelk::std::thread;

// ---- spawn + join of an empty closure -------------------------------------

void spawn_join_ours() {
    auto r = zt::spawn([] {}).join();
    benchmark::DoNotOptimize(r.is_ok());
}
void spawn_join_pthread() {
    pthread_t t;
    pthread_create(
        &t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_join(t, nullptr);
}
void spawn_join_std_thread() {
    std::thread t([] {});
    t.join();
}

template <void (*Op)()>
void BM_each(benchmark::State& st) {
    for (auto _ : st) Op();
}
BENCHMARK(BM_each<spawn_join_ours>)->Name("BM_spawn_join_ours")->UseRealTime();
BENCHMARK(BM_each<spawn_join_pthread>)->Name("BM_spawn_join_pthread")->UseRealTime();
BENCHMARK(BM_each<spawn_join_std_thread>)->Name("BM_spawn_join_std_thread")->UseRealTime();

// Both sides in every iteration, in turns: on a virtual machine, wake-up
// costs move separately timed runs by tens of percent.
template <class Ours, class Peer>
void alternate(benchmark::State& st, Ours ours_op, Peer peer_op, const char* peer_name) {
    zelk_bench::alternate(st, ours_op, peer_op, 1, peer_name);
}

void BM_spawn_join_alternating(benchmark::State& st) {
    alternate(st, spawn_join_ours, spawn_join_pthread, "pthread_ns");
}
BENCHMARK(BM_spawn_join_alternating)->UseRealTime();

// ---- park/unpark round trip between two threads ----------------------------

// Pins the calling thread to the `which`-th processor it may run on (the
// last one if there are fewer); returns the previous set.
cpu_set_t pin_to(int which) {
    cpu_set_t old;
    CPU_ZERO(&old);
    sched_getaffinity(0, sizeof old, &old);
    int seen = 0, chosen = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &old)) continue;
        chosen = c;
        if (seen++ == which) break;
    }
    if (chosen >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(chosen, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    return old;
}

// A partner that answers each round trip; `pin` puts it on the second
// processor the process may use.
class OursPartner {
public:
    explicit OursPartner(bool pin)
        : me_(zt::current::current()), partner_(zt::spawn([this, pin] { serve(pin); })) {}
    ~OursPartner() {
        stop_ = true;
        partner_.thread().unpark();
        (void)std::move(partner_).join();
    }
    void round_trip() {
        turn_.store(1, std::memory_order_release);
        partner_.thread().unpark();
        while (turn_.load(std::memory_order_acquire) != 0) zt::park();
    }

private:
    void serve(bool pin) {
        if (pin) (void)pin_to(1);
        for (;;) {
            while (turn_.load(std::memory_order_acquire) != 1) {
                if (stop_.load(std::memory_order_relaxed)) return;
                zt::park();
            }
            turn_.store(0, std::memory_order_release);
            me_.unpark();
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<int> turn_{0};  // 0: main's, 1: the partner's
    zt::Thread me_;
    zt::JoinHandle<void> partner_;
};

long futex(std::atomic<int>* w, int op, int v) {
    return syscall(SYS_futex, reinterpret_cast<int*>(w), op | FUTEX_PRIVATE_FLAG, v, nullptr,
                   nullptr, 0);
}

// The same protocol on one futex word per side: 0 idle, 1 signalled.
class FutexPartner {
public:
    explicit FutexPartner(bool pin) : partner_([this, pin] { serve(pin); }) {}
    ~FutexPartner() {
        stop_ = true;
        to_partner_.store(2);
        futex(&to_partner_, FUTEX_WAKE, 1);
        partner_.join();
    }
    void round_trip() {
        to_partner_.store(1, std::memory_order_release);
        futex(&to_partner_, FUTEX_WAKE, 1);
        while (to_main_.exchange(0, std::memory_order_acquire) != 1)
            futex(&to_main_, FUTEX_WAIT, 0);
    }

private:
    void serve(bool pin) {
        if (pin) (void)pin_to(1);
        for (;;) {
            while (to_partner_.exchange(0, std::memory_order_acquire) != 1) {
                if (stop_.load(std::memory_order_relaxed)) return;
                futex(&to_partner_, FUTEX_WAIT, 0);
            }
            to_main_.store(1, std::memory_order_release);
            futex(&to_main_, FUTEX_WAKE, 1);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<int> to_partner_{0}, to_main_{0};
    std::thread partner_;
};

template <class Partner>
void BM_park_pingpong(benchmark::State& st) {
    Partner p(false);
    for (auto _ : st) p.round_trip();
}
BENCHMARK(BM_park_pingpong<OursPartner>)->Name("BM_park_pingpong_ours")->UseRealTime();
BENCHMARK(BM_park_pingpong<FutexPartner>)->Name("BM_park_pingpong_futex")->UseRealTime();

// The partners share one processor and the main thread has another, so that
// both protocols cross alike.
void BM_park_pingpong_alternating(benchmark::State& st) {
    cpu_set_t all = pin_to(0);
    {
        OursPartner ours(true);
        FutexPartner peer(true);
        alternate(
            st, [&] { ours.round_trip(); }, [&] { peer.round_trip(); }, "futex_ns");
    }
    sched_setaffinity(0, sizeof all, &all);
}
BENCHMARK(BM_park_pingpong_alternating)->UseRealTime();

// ---- per-thread state and the clock: 1024 calls per timed call ------------

constexpr int BATCH = 1024;

// thread::current() hands out a counted handle (an atomic increment and,
// when it is dropped, a decrement) where pthread_self reads a register: the
// Part adds that work.
void BM_thread_current_vs_pthread_self(benchmark::State& st) {
    (void)zt::current::current();
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(
        st,
        [] {
            for (int i = 0; i < BATCH; ++i) {
                auto t = zt::current::current();
                benchmark::DoNotOptimize(t);
            }
        },
        [] {
            for (int i = 0; i < BATCH; ++i) {
                pthread_t t = pthread_self();
                benchmark::DoNotOptimize(t);
            }
        },
        BATCH, "pthread_self_ns");
}
BENCHMARK(BM_thread_current_vs_pthread_self);

// A thread-local counter with a destructor (registered on first use) through
// its key, against a C++ thread_local with one.
struct Counter {
    long n;
};
void drop_counter(Counter& c) { benchmark::DoNotOptimize(c.n); }
constinit thread_local zelk::std::sys::thread_local_::native::eager::Storage<Counter, drop_counter>
    OURS_TLS{Counter{0}};
constexpr zt::local::LocalKey<Counter> OURS_KEY{[] { return OURS_TLS.get(); }};
struct PeerCounter {
    long n = 0;
    ~PeerCounter() { benchmark::DoNotOptimize(n); }
};
thread_local PeerCounter PEER_TLS;

void BM_thread_local_vs_cxx_thread_local(benchmark::State& st) {
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(
        st,
        [] {
            for (int i = 0; i < BATCH; ++i) {
                OURS_KEY.with([](Counter& c) { ++c.n; });
                benchmark::ClobberMemory();
            }
        },
        [] {
            for (int i = 0; i < BATCH; ++i) {
                ++PEER_TLS.n;
                benchmark::ClobberMemory();
            }
        },
        BATCH, "thread_local_ns");
}
BENCHMARK(BM_thread_local_vs_cxx_thread_local);

void BM_instant_now_vs_clock_gettime(benchmark::State& st) {
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(
        st,
        [] {
            for (int i = 0; i < BATCH; ++i) {
                auto t = zelk::std::time::Instant::now();
                benchmark::DoNotOptimize(t);
            }
        },
        [] {
            for (int i = 0; i < BATCH; ++i) {
                timespec ts;
                clock_gettime(CLOCK_MONOTONIC, &ts);
                benchmark::DoNotOptimize(ts);
            }
        },
        BATCH, "clock_gettime_ns");
}
BENCHMARK(BM_instant_now_vs_clock_gettime);

}  // namespace

int main(int argc, char** argv) {
    auto body = [argc, argv]() -> int {
        return zelk_bench::run_and_print_ratios(
            argc, argv,
            {{"spawn_join_vs_pthread", "BM_spawn_join_ours/real_time",
              "BM_spawn_join_pthread/real_time"},
             {"spawn_join_alternating_vs_pthread", "BM_spawn_join_alternating/real_time", "",
              "ratio"},
             {"spawn_join_vs_std_thread", "BM_spawn_join_ours/real_time",
              "BM_spawn_join_std_thread/real_time"},
             {"park_pingpong_vs_futex", "BM_park_pingpong_ours/real_time",
              "BM_park_pingpong_futex/real_time"},
             {"park_pingpong_alternating_vs_futex", "BM_park_pingpong_alternating/real_time", "",
              "ratio"},
             zelk_bench::counter_pair("thread_current_vs_pthread_self"),
             zelk_bench::counter_pair("thread_local_vs_cxx_thread_local"),
             zelk_bench::counter_pair("instant_now_vs_clock_gettime")});
    };
    zelk::std::rt::Main m{&body, &zelk::std::rt::MAIN_VTABLE_FOR<decltype(body)>};
    return static_cast<int>(zelk::std::rt::lang_start_internal(m, argc, argv, 0));
}
