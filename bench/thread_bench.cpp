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
#include <chrono>
#include <thread>

#include "std/src/rt.hpp"
#include "std/src/thread/mod.hpp"
#include "support/ratio.hpp"

namespace {

namespace zt = zelk::std::thread;

// Per-iteration times of both sides, and their ratio, of a benchmark that
// runs both in every iteration.
void set_ratio_counters(benchmark::State& st, std::chrono::steady_clock::duration ours,
                        std::chrono::steady_clock::duration peer, const char* peer_name) {
    double n = static_cast<double>(st.iterations());
    st.counters["ours_ns"] = std::chrono::duration<double, std::nano>(ours).count() / n;
    st.counters[peer_name] = std::chrono::duration<double, std::nano>(peer).count() / n;
    st.counters["ratio"] =
        peer.count() > 0 ? static_cast<double>(ours.count()) / static_cast<double>(peer.count())
                         : 0;
}

// ---- spawn + join of an empty closure -------------------------------------

void BM_spawn_join_ours(benchmark::State& st) {
    for (auto _ : st) {
        auto r = zt::spawn([] {}).join();
        benchmark::DoNotOptimize(r.is_ok());
    }
}
void BM_spawn_join_pthread(benchmark::State& st) {
    for (auto _ : st) {
        pthread_t t;
        pthread_create(
            &t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
        pthread_join(t, nullptr);
    }
}
void BM_spawn_join_std_thread(benchmark::State& st) {
    for (auto _ : st) {
        std::thread t([] {});
        t.join();
    }
}
BENCHMARK(BM_spawn_join_ours)->UseRealTime();
BENCHMARK(BM_spawn_join_pthread)->UseRealTime();
BENCHMARK(BM_spawn_join_std_thread)->UseRealTime();

// Both in every iteration, in turns, so that the machine's drift over a run
// (other load, frequency, where the scheduler puts the child) falls on both
// alike; the ratio comes from the same iterations. A virtual machine's wake-up
// costs move the separate runs above by tens of percent.
void BM_spawn_join_alternating(benchmark::State& st) {
    using clock = std::chrono::steady_clock;
    clock::duration ours{}, peer{};
    bool ours_first = true;
    for (auto _ : st) {
        auto spawn_ours = [&] {
            auto t0 = clock::now();
            auto r = zt::spawn([] {}).join();
            ours += clock::now() - t0;
            benchmark::DoNotOptimize(r.is_ok());
        };
        auto spawn_peer = [&] {
            auto t0 = clock::now();
            pthread_t t;
            pthread_create(
                &t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
            pthread_join(t, nullptr);
            peer += clock::now() - t0;
        };
        if (ours_first) {
            spawn_ours();
            spawn_peer();
        } else {
            spawn_peer();
            spawn_ours();
        }
        ours_first = !ours_first;
    }
    set_ratio_counters(st, ours, peer, "pthread_ns");
}
BENCHMARK(BM_spawn_join_alternating)->UseRealTime();

// ---- park/unpark round trip between two threads ----------------------------

void BM_park_pingpong_ours(benchmark::State& st) {
    std::atomic<bool> stop{false};
    std::atomic<int> turn{0};  // 0: main's, 1: the partner's
    zt::Thread me = zt::current::current();
    auto partner = zt::spawn([&] {
        for (;;) {
            while (turn.load(std::memory_order_acquire) != 1) {
                if (stop.load(std::memory_order_relaxed)) return;
                zt::park();
            }
            turn.store(0, std::memory_order_release);
            me.unpark();
        }
    });
    const zt::Thread& other = partner.thread();
    for (auto _ : st) {
        turn.store(1, std::memory_order_release);
        other.unpark();
        while (turn.load(std::memory_order_acquire) != 0) zt::park();
    }
    stop = true;
    other.unpark();
    (void)std::move(partner).join();
}

long futex(std::atomic<int>* w, int op, int v) {
    return syscall(SYS_futex, reinterpret_cast<int*>(w), op | FUTEX_PRIVATE_FLAG, v, nullptr,
                   nullptr, 0);
}

// The same protocol on one futex word per side: 0 idle, 1 signalled.
void BM_park_pingpong_futex(benchmark::State& st) {
    std::atomic<int> to_partner{0}, to_main{0};
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            while (to_partner.exchange(0, std::memory_order_acquire) != 1) {
                if (stop.load(std::memory_order_relaxed)) return;
                futex(&to_partner, FUTEX_WAIT, 0);
            }
            to_main.store(1, std::memory_order_release);
            futex(&to_main, FUTEX_WAKE, 1);
        }
    });
    for (auto _ : st) {
        to_partner.store(1, std::memory_order_release);
        futex(&to_partner, FUTEX_WAKE, 1);
        while (to_main.exchange(0, std::memory_order_acquire) != 1) futex(&to_main, FUTEX_WAIT, 0);
    }
    stop = true;
    to_partner.store(2);
    futex(&to_partner, FUTEX_WAKE, 1);
    partner.join();
}
BENCHMARK(BM_park_pingpong_ours)->UseRealTime();
BENCHMARK(BM_park_pingpong_futex)->UseRealTime();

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

// One round trip of each protocol per iteration, in turns, against two
// partners, as for spawning above. The partners share one processor and the
// main thread has another, so that both protocols cross the same way.
void BM_park_pingpong_alternating(benchmark::State& st) {
    using clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    std::atomic<int> turn{0};
    cpu_set_t all = pin_to(0);
    zt::Thread me = zt::current::current();
    auto ours_partner = zt::spawn([&] {
        (void)pin_to(1);
        for (;;) {
            while (turn.load(std::memory_order_acquire) != 1) {
                if (stop.load(std::memory_order_relaxed)) return;
                zt::park();
            }
            turn.store(0, std::memory_order_release);
            me.unpark();
        }
    });
    const zt::Thread& other = ours_partner.thread();
    std::atomic<int> to_partner{0}, to_main{0};
    std::thread futex_partner([&] {
        (void)pin_to(1);
        for (;;) {
            while (to_partner.exchange(0, std::memory_order_acquire) != 1) {
                if (stop.load(std::memory_order_relaxed)) return;
                futex(&to_partner, FUTEX_WAIT, 0);
            }
            to_main.store(1, std::memory_order_release);
            futex(&to_main, FUTEX_WAKE, 1);
        }
    });
    clock::duration ours{}, peer{};
    bool ours_first = true;
    for (auto _ : st) {
        auto round_ours = [&] {
            auto t0 = clock::now();
            turn.store(1, std::memory_order_release);
            other.unpark();
            while (turn.load(std::memory_order_acquire) != 0) zt::park();
            ours += clock::now() - t0;
        };
        auto round_peer = [&] {
            auto t0 = clock::now();
            to_partner.store(1, std::memory_order_release);
            futex(&to_partner, FUTEX_WAKE, 1);
            while (to_main.exchange(0, std::memory_order_acquire) != 1)
                futex(&to_main, FUTEX_WAIT, 0);
            peer += clock::now() - t0;
        };
        if (ours_first) {
            round_ours();
            round_peer();
        } else {
            round_peer();
            round_ours();
        }
        ours_first = !ours_first;
    }
    stop = true;
    other.unpark();
    to_partner.store(2);
    futex(&to_partner, FUTEX_WAKE, 1);
    (void)std::move(ours_partner).join();
    futex_partner.join();
    sched_setaffinity(0, sizeof all, &all);
    set_ratio_counters(st, ours, peer, "futex_ns");
}
BENCHMARK(BM_park_pingpong_alternating)->UseRealTime();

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
              "ratio"}});
    };
    zelk::std::rt::Main m{&body, &zelk::std::rt::MAIN_VTABLE_FOR<decltype(body)>};
    return static_cast<int>(zelk::std::rt::lang_start_internal(m, argc, argv, 0));
}
